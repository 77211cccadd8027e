#pragma once
// The base of an effect's per-frame processor: the destination image, the render window and the CUDA
// render arguments, and the three steps of a frame.

#include "ofxsImageEffect.h"

namespace OFX {

class ImageProcessor {
public:
    explicit ImageProcessor(ImageEffect& effect) : _effect(effect) {}
    virtual ~ImageProcessor() = default;
    ImageProcessor(const ImageProcessor&) = delete;
    ImageProcessor& operator=(const ImageProcessor&) = delete;

    void setDstImg(Image* image) { _dstImg = image; }
    void setRenderWindow(const OfxRectI& window) { _renderWindow = window; }
    void setGPURenderArgs(const RenderArguments& args);

    virtual void preProcess() {}
    // The frame's work. It runs whether or not the host enabled CUDA rendering: _isEnabledCudaRender tells
    // whether the images are device memory, and _pCudaStream is the host's stream (or null).
    virtual void processImagesCUDA() {}
    virtual void postProcess() {}
    // preProcess, processImagesCUDA and postProcess, in this order.
    virtual void process();

protected:
    ImageEffect& _effect;
    Image* _dstImg = nullptr;
    OfxRectI _renderWindow{};
    bool _isEnabledCudaRender = false;
    void* _pCudaStream = nullptr;
};

}  // namespace OFX
