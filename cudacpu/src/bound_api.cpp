// The CUDA calls of a plug-in, bound to the CPU layer it ships with. A plug-in that called the CUDA API
// by its names would be bound by the dynamic linker to whichever library of the process defines them
// first: a host that has loaded a real CUDA runtime would take its calls. These definitions, hidden in the
// plug-in, reach the layer's own functions through the layer's handle, never through the process's global
// symbol scope. The layer is the one the process already holds under its name (a host built on it shares
// it with the plug-in), else the copy in the plug-in's bundle (cudacpu/layer_library.h).

#include <cudacpu/layer_library.h>
#include <vantelor/platform/gpu_layer.h>
#include <vantelor/platform/paths.h>

#include <cuda.h>
#include <cuda_runtime.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

/// The folder the layer is looked for in: that of the plug-in's binary, where the host loaded it by its
/// path, else the binaries' folder of the bundle the host reported (a host that maps a checked copy of the
/// binary loads it under the copy's name).
std::string layer_folder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&layer_folder), &info) && info.dli_fname) {
        const std::string path = info.dli_fname;
        const std::size_t at = path.rfind('/');
        const std::string folder = at == std::string::npos ? "." : path.substr(0, at);
        if (access((folder + "/" + VANTELOR_CUDACPU_LIBRARY).c_str(), F_OK) == 0)
            return folder;
    }
    return vantelor::platform::bundle_folder() + "/Contents/Linux-x86-64";
}

void* layer()
{
    static void* const handle = [] {
        std::string problem;
        void* const library = cudacpu::open_layer_library(layer_folder(), VANTELOR_CUDACPU_LIBRARY, problem);
        if (!library)
            vantelor::platform::set_gpu_layer_problem(problem);
        return library;
    }();
    return handle;
}

/// The layer's function of that name, looked up once per process; null when the layer is missing.
template <typename Function>
Function bound(const char* name)
{
    void* const handle = layer();
    return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

}  // namespace

// Each call answers `failure` when the layer could not be loaded. Its parameters are those of the header's
// declaration (a C function cannot be declared twice with other parameters).
#define VANTELOR_BOUND_CALL(result, failure, name, params, args)                                                       \
    extern "C" __attribute__((visibility("hidden"))) result name params                                                \
    {                                                                                                                  \
        static const auto layer_function = bound<result(*) params>(#name);                                             \
        return layer_function ? layer_function args : failure;                                                         \
    }
#define VANTELOR_DRIVER_CALL(name, params, args)                                                                       \
    VANTELOR_BOUND_CALL(CUresult, CUDA_ERROR_NOT_INITIALIZED, name, params, args)
#define VANTELOR_RUNTIME_CALL(name, params, args)                                                                      \
    VANTELOR_BOUND_CALL(cudaError_t, cudaErrorInitializationError, name, params, args)

VANTELOR_DRIVER_CALL(cuCtxCreate, (CUcontext * pctx, unsigned int flags, CUdevice dev), (pctx, flags, dev))
VANTELOR_DRIVER_CALL(cuCtxDestroy, (CUcontext ctx), (ctx))
VANTELOR_DRIVER_CALL(cuCtxPushCurrent, (CUcontext ctx), (ctx))
VANTELOR_DRIVER_CALL(cuCtxPopCurrent, (CUcontext * pctx), (pctx))
VANTELOR_DRIVER_CALL(cuCtxGetDevice, (CUdevice * device), (device))
VANTELOR_DRIVER_CALL(cuStreamGetCtx, (CUstream stream, CUcontext* pctx), (stream, pctx))
VANTELOR_DRIVER_CALL(cuStreamDestroy, (CUstream stream), (stream))
VANTELOR_DRIVER_CALL(cuModuleLoad, (CUmodule * module, const char* fname), (module, fname))
VANTELOR_DRIVER_CALL(cuModuleLoadData, (CUmodule * module, const void* image), (module, image))
VANTELOR_DRIVER_CALL(cuModuleUnload, (CUmodule module), (module))
VANTELOR_DRIVER_CALL(cuCpuModuleLoadProblem, (const char** text), (text))
VANTELOR_DRIVER_CALL(cuModuleGetFunction, (CUfunction * function, CUmodule module, const char* name),
                     (function, module, name))
VANTELOR_DRIVER_CALL(cuFuncGetAttribute, (int* pi, CUfunction_attribute attrib, CUfunction hfunc), (pi, attrib, hfunc))
VANTELOR_DRIVER_CALL(cuFuncGetParamInfo, (CUfunction function, size_t index, size_t* offset, size_t* size),
                     (function, index, offset, size))
VANTELOR_DRIVER_CALL(cuLaunchKernel,
                     (CUfunction f, unsigned int gx, unsigned int gy, unsigned int gz, unsigned int bx, unsigned int by,
                      unsigned int bz, unsigned int shared, CUstream stream, void** params, void** extra),
                     (f, gx, gy, gz, bx, by, bz, shared, stream, params, extra))
VANTELOR_DRIVER_CALL(cuTexObjectDestroy, (CUtexObject object), (object))
VANTELOR_DRIVER_CALL(cuSurfObjectDestroy, (CUsurfObject object), (object))
VANTELOR_DRIVER_CALL(cuMemGetAddressRange, (CUdeviceptr * base, size_t* size, CUdeviceptr address),
                     (base, size, address))

VANTELOR_RUNTIME_CALL(cudaGetDeviceCount, (int* count), (count))
VANTELOR_RUNTIME_CALL(cudaGetDeviceProperties, (struct cudaDeviceProp * prop, int device), (prop, device))
VANTELOR_RUNTIME_CALL(cudaMemGetInfo, (size_t * free, size_t* total), (free, total))
VANTELOR_RUNTIME_CALL(cudaDeviceGetDefaultMemPool, (cudaMemPool_t * memPool, int device), (memPool, device))
VANTELOR_RUNTIME_CALL(cudaMemPoolTrimTo, (cudaMemPool_t memPool, size_t minBytesToKeep), (memPool, minBytesToKeep))
VANTELOR_RUNTIME_CALL(cudaStreamCreate, (cudaStream_t * stream), (stream))
VANTELOR_RUNTIME_CALL(cudaStreamSynchronize, (cudaStream_t stream), (stream))
VANTELOR_RUNTIME_CALL(cudaEventCreate, (cudaEvent_t * event), (event))
VANTELOR_RUNTIME_CALL(cudaEventRecord, (cudaEvent_t event, cudaStream_t stream), (event, stream))
VANTELOR_RUNTIME_CALL(cudaEventSynchronize, (cudaEvent_t event), (event))
VANTELOR_RUNTIME_CALL(cudaEventDestroy, (cudaEvent_t event), (event))
VANTELOR_RUNTIME_CALL(cudaMalloc, (void** pointer, size_t size), (pointer, size))
VANTELOR_RUNTIME_CALL(cudaFree, (void* pointer), (pointer))
VANTELOR_RUNTIME_CALL(cudaMemcpyAsync,
                      (void* dst, const void* src, size_t count, enum cudaMemcpyKind kind, cudaStream_t stream),
                      (dst, src, count, kind, stream))
VANTELOR_RUNTIME_CALL(cudaMallocArray,
                      (cudaArray_t * array, const struct cudaChannelFormatDesc* desc, size_t width, size_t height,
                       unsigned int flags),
                      (array, desc, width, height, flags))
VANTELOR_RUNTIME_CALL(cudaMalloc3DArray,
                      (cudaArray_t * array, const struct cudaChannelFormatDesc* desc, struct cudaExtent extent,
                       unsigned int flags),
                      (array, desc, extent, flags))
VANTELOR_RUNTIME_CALL(cudaFreeArray, (cudaArray_t array), (array))
VANTELOR_RUNTIME_CALL(cudaMemcpy2DToArrayAsync,
                      (cudaArray_t dst, size_t x, size_t y, const void* src, size_t pitch, size_t width, size_t height,
                       enum cudaMemcpyKind kind, cudaStream_t stream),
                      (dst, x, y, src, pitch, width, height, kind, stream))
VANTELOR_RUNTIME_CALL(cudaMemcpy2DFromArrayAsync,
                      (void* dst, size_t pitch, cudaArray_const_t src, size_t x, size_t y, size_t width, size_t height,
                       enum cudaMemcpyKind kind, cudaStream_t stream),
                      (dst, pitch, src, x, y, width, height, kind, stream))
VANTELOR_RUNTIME_CALL(cudaMemcpy3DAsync, (const struct cudaMemcpy3DParms* parms, cudaStream_t stream), (parms, stream))
VANTELOR_RUNTIME_CALL(cudaCreateTextureObject,
                      (cudaTextureObject_t * object, const struct cudaResourceDesc* resource,
                       const struct cudaTextureDesc* texture, const struct cudaResourceViewDesc* view),
                      (object, resource, texture, view))
VANTELOR_RUNTIME_CALL(cudaCreateSurfaceObject, (cudaSurfaceObject_t * object, const struct cudaResourceDesc* resource),
                      (object, resource))

VANTELOR_BOUND_CALL(const char*, "cudaErrorInitializationError", cudaGetErrorName, (cudaError_t error), (error))
VANTELOR_BOUND_CALL(struct cudaChannelFormatDesc, cudaChannelFormatDesc{}, cudaCreateChannelDesc,
                    (int x, int y, int z, int w, enum cudaChannelFormatKind kind), (x, y, z, w, kind))
