// The CUDA driver calls of the host code, reached through the runtime's entry-point lookup instead of a
// link to the driver library: a machine without the driver then still loads the plug-in, and every call
// answers with the runtime's reason (for example cudaErrorInsufficientDriver) instead of failing the load.

#include <cuda.h>
#include <cuda_runtime.h>

namespace {

/// The driver's function of this toolkit's version, or null with `error` set.
void* entry_point(const char* symbol, CUresult& error)
{
    void* function = nullptr;
    cudaDriverEntryPointQueryResult status = cudaDriverEntryPointSymbolNotFound;
    const cudaError_t result =
        cudaGetDriverEntryPointByVersion(symbol, &function, CUDA_VERSION, cudaEnableDefault, &status);
    if (result != cudaSuccess)
        error = static_cast<CUresult>(result);
    else if (status != cudaDriverEntryPointSuccess || !function)
        error = CUDA_ERROR_NOT_FOUND;
    else
        error = CUDA_SUCCESS;
    return error == CUDA_SUCCESS ? function : nullptr;
}

/// The function of `symbol`, looked up once per process.
template <typename Function>
struct Entry {
    explicit Entry(const char* symbol) : function(reinterpret_cast<Function>(entry_point(symbol, error))) {}
    Function function;
    CUresult error;
};

}  // namespace

// `name` expands to the versioned symbol that cuda.h maps it to (cuCtxCreate_v4, ...); `#name` stays the
// base name that the lookup takes.
#define VANTELOR_DRIVER_CALL(name, params, args)                                                                       \
    extern "C" CUresult CUDAAPI name params                                                                            \
    {                                                                                                                  \
        static const Entry<decltype(&name)> entry(#name);                                                              \
        return entry.function ? entry.function args : entry.error;                                                     \
    }

VANTELOR_DRIVER_CALL(cuCtxCreate, (CUcontext * pctx, CUctxCreateParams* params, unsigned int flags, CUdevice dev),
                     (pctx, params, flags, dev))
VANTELOR_DRIVER_CALL(cuCtxDestroy, (CUcontext ctx), (ctx))
VANTELOR_DRIVER_CALL(cuCtxPushCurrent, (CUcontext ctx), (ctx))
VANTELOR_DRIVER_CALL(cuCtxPopCurrent, (CUcontext * pctx), (pctx))
VANTELOR_DRIVER_CALL(cuCtxGetDevice, (CUdevice * device), (device))
VANTELOR_DRIVER_CALL(cuStreamGetCtx, (CUstream stream, CUcontext* pctx), (stream, pctx))
VANTELOR_DRIVER_CALL(cuStreamDestroy, (CUstream stream), (stream))
VANTELOR_DRIVER_CALL(cuModuleLoad, (CUmodule * module, const char* fname), (module, fname))
VANTELOR_DRIVER_CALL(cuModuleLoadData, (CUmodule * module, const void* image), (module, image))
VANTELOR_DRIVER_CALL(cuModuleUnload, (CUmodule module), (module))
VANTELOR_DRIVER_CALL(cuModuleGetFunction, (CUfunction * function, CUmodule module, const char* name),
                     (function, module, name))
VANTELOR_DRIVER_CALL(cuFuncGetParamInfo, (CUfunction function, size_t index, size_t* offset, size_t* size),
                     (function, index, offset, size))
VANTELOR_DRIVER_CALL(cuFuncGetAttribute, (int* value, CUfunction_attribute attribute, CUfunction function),
                     (value, attribute, function))
VANTELOR_DRIVER_CALL(cuLaunchKernel,
                     (CUfunction f, unsigned int gx, unsigned int gy, unsigned int gz, unsigned int bx, unsigned int by,
                      unsigned int bz, unsigned int shared, CUstream stream, void** params, void** extra),
                     (f, gx, gy, gz, bx, by, bz, shared, stream, params, extra))
VANTELOR_DRIVER_CALL(cuTexObjectDestroy, (CUtexObject object), (object))
VANTELOR_DRIVER_CALL(cuSurfObjectDestroy, (CUsurfObject object), (object))
VANTELOR_DRIVER_CALL(cuMemGetAddressRange, (CUdeviceptr * base, size_t* size, CUdeviceptr address),
                     (base, size, address))
