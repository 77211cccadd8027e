/*
 * Keeps the CUDA flag and stream from the render arguments, and runs processing between its pre
 * and post steps.
 */
#include "ofxsProcessing.h"

namespace OFX {

void ImageProcessor::setGPURenderArgs(const RenderArguments& args)
{
    _isEnabledCudaRender = args.isEnabledCudaRender;
    _pCudaStream = args.pCudaStream;
}

void ImageProcessor::process()
{
    preProcess();
    processImagesCUDA();
    postProcess();
}

}  // namespace OFX
