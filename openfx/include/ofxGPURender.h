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

#define kOfxStatGPUOutOfMemory ((int)1001)
#define kOfxStatGPURenderFailed ((int)1002)

#endif
