#ifndef OFX_GPU_RENDER_H
#define OFX_GPU_RENDER_H
/* CUDA rendering: the effect's capability properties and the render arguments that carry the stream. */

#include "ofxImageEffect.h"

/* String "false", "true" or "needed", on the effect descriptor and the host. */
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
/* Int 0 or 1 in the render arguments: the images are CUDA device memory. */
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
/* String "false" or "true", on the effect descriptor and the host. */
#define kOfxImageEffectPropCudaStreamSupported "OfxImageEffectPropCudaStreamSupported"
/* Pointer in the render arguments: the cudaStream_t to issue the frame's work on. */
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"

/* String "false", "true" or "needed", on the effect descriptor, its instances and the host. */
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxImageEffectPropCPURenderSupported "OfxImageEffectPropCPURenderSupported"

/* The other GPU APIs: this host offers none of them and says so in every render and sequence argument. */
#define kOfxImageEffectPropOpenGLEnabled "OfxImageEffectPropOpenGLEnabled"
#define kOfxImageEffectPropOpenGLTextureIndex "OfxImageEffectPropOpenGLTextureIndex"
#define kOfxImageEffectPropOpenGLTextureTarget "OfxImageEffectPropOpenGLTextureTarget"
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
#define kOfxImageEffectPropOpenCLSupported "OfxImageEffectPropOpenCLSupported"
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"
#define kOfxImageEffectPropOpenCLImage "OfxImageEffectPropOpenCLImage"

#define kOfxStatGPUOutOfMemory ((int)1001)
#define kOfxStatGPURenderFailed ((int)1002)

#endif
