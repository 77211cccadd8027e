/* A stand-in for a CUDA library that a host process loaded before the plug-in (a real runtime, say): it
   defines every name of the CUDA API the CPU layer serves and counts the calls it receives. Preloaded into
   a test, it shows whether the plug-in's CUDA calls can be taken from it. Every function answers with a
   pointer to a text, which reads as a failure status too. */

static int gCalls;
static const char kStandIn[] = "cuda stand-in";

int cuda_stand_in_calls(void)
{
    return gCalls;
}

#define STAND_IN(name)                                                                                                 \
    const char* name(void)                                                                                             \
    {                                                                                                                  \
        ++gCalls;                                                                                                      \
        return kStandIn;                                                                                               \
    }

STAND_IN(cuCtxCreate)
STAND_IN(cuCtxDestroy)
STAND_IN(cuCtxGetCurrent)
STAND_IN(cuCtxGetDevice)
STAND_IN(cuCtxPopCurrent)
STAND_IN(cuCtxPushCurrent)
STAND_IN(cuCtxSetCurrent)
STAND_IN(cuCtxSynchronize)
STAND_IN(cuDeviceGet)
STAND_IN(cuDeviceGetCount)
STAND_IN(cuDriverGetVersion)
STAND_IN(cuFuncGetAttribute)
STAND_IN(cuFuncGetParamInfo)
STAND_IN(cuGetErrorName)
STAND_IN(cuGetErrorString)
STAND_IN(cuInit)
STAND_IN(cuLaunchKernel)
STAND_IN(cuMemGetAddressRange)
STAND_IN(cuModuleGetFunction)
STAND_IN(cuModuleLoad)
STAND_IN(cuModuleLoadData)
STAND_IN(cuModuleUnload)
STAND_IN(cuStreamDestroy)
STAND_IN(cuStreamGetCtx)
STAND_IN(cuStreamSynchronize)
STAND_IN(cuSurfObjectDestroy)
STAND_IN(cuTexObjectDestroy)
STAND_IN(cudaArrayGetInfo)
STAND_IN(cudaCreateChannelDesc)
STAND_IN(cudaCreateSurfaceObject)
STAND_IN(cudaCreateTextureObject)
STAND_IN(cudaDestroySurfaceObject)
STAND_IN(cudaDestroyTextureObject)
STAND_IN(cudaDeviceGetDefaultMemPool)
STAND_IN(cudaDeviceSynchronize)
STAND_IN(cudaDriverGetVersion)
STAND_IN(cudaEventCreate)
STAND_IN(cudaEventCreateWithFlags)
STAND_IN(cudaEventDestroy)
STAND_IN(cudaEventElapsedTime)
STAND_IN(cudaEventQuery)
STAND_IN(cudaEventRecord)
STAND_IN(cudaEventSynchronize)
STAND_IN(cudaFree)
STAND_IN(cudaFreeArray)
STAND_IN(cudaGetDevice)
STAND_IN(cudaGetDeviceCount)
STAND_IN(cudaGetDeviceProperties)
STAND_IN(cudaGetErrorName)
STAND_IN(cudaGetErrorString)
STAND_IN(cudaGetLastError)
STAND_IN(cudaMalloc)
STAND_IN(cudaMalloc3DArray)
STAND_IN(cudaMallocArray)
STAND_IN(cudaMemGetInfo)
STAND_IN(cudaMemPoolTrimTo)
STAND_IN(cudaMemcpy)
STAND_IN(cudaMemcpy2DFromArray)
STAND_IN(cudaMemcpy2DFromArrayAsync)
STAND_IN(cudaMemcpy2DToArray)
STAND_IN(cudaMemcpy2DToArrayAsync)
STAND_IN(cudaMemcpy3D)
STAND_IN(cudaMemcpy3DAsync)
STAND_IN(cudaMemcpyAsync)
STAND_IN(cudaMemset)
STAND_IN(cudaMemsetAsync)
STAND_IN(cudaPeekAtLastError)
STAND_IN(cudaRuntimeGetVersion)
STAND_IN(cudaSetDevice)
STAND_IN(cudaStreamCreate)
STAND_IN(cudaStreamCreateWithFlags)
STAND_IN(cudaStreamDestroy)
STAND_IN(cudaStreamSynchronize)
