/*
 * Declares the C-linkage runtime calls through which callers select a device, order work on
 * streams and events, and move data between linear memory, arrays and texture or surface objects.
 * Inline helpers fill the extent, position and pitched-pointer structures used to describe 3D
 * copies. A compile-time table maps an element type to its channel width, count and kind, and the
 * template cudaCreateChannelDesc turns that entry into the description an array is created with.
 */
#pragma once
// CUDA runtime API: the calls the GPU layer and the OpenFX host make, with the runtime's names, types and
// error codes.

#include <driver_types.h>
#include <vector_functions.h>
#include <vector_types.h>

#define CUDART_VERSION 12000

extern "C" {

// Returns the calling thread's last error and resets it to success; cudaPeekAtLastError leaves it
// in place, so a check that must not hide the error from later code uses the peek.
cudaError_t cudaGetLastError(void);
cudaError_t cudaPeekAtLastError(void);
const char* cudaGetErrorName(cudaError_t error);
const char* cudaGetErrorString(cudaError_t error);
cudaError_t cudaDriverGetVersion(int* driverVersion);
cudaError_t cudaRuntimeGetVersion(int* runtimeVersion);

cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaDeviceSynchronize(void);
cudaError_t cudaMemGetInfo(size_t* free, size_t* total);

cudaError_t cudaStreamCreate(cudaStream_t* pStream);
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);

cudaError_t cudaEventCreate(cudaEvent_t* event);
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = 0);
// cudaErrorNotReady here means that recorded work is still pending, not that the call failed, so a
// polling loop has to tell it from real errors.
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
cudaError_t cudaEventDestroy(cudaEvent_t event);

cudaError_t cudaMalloc(void** devPtr, size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind);
// Both memory ranges must stay valid until the stream has passed the copy; a successful return
// alone does not show that it finished.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                            cudaStream_t stream = 0);
cudaError_t cudaMemset(void* devPtr, int value, size_t count);
cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream = 0);
cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device);
cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, size_t minBytesToKeep);

struct cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, enum cudaChannelFormatKind f);
// A height of 0, the default, asks for a one-dimensional array; width counts elements, not bytes.
cudaError_t cudaMallocArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, size_t width,
                            size_t height = 0, unsigned int flags = 0);
cudaError_t cudaMalloc3DArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, struct cudaExtent extent,
                              unsigned int flags = 0);
cudaError_t cudaFreeArray(cudaArray_t array);
cudaError_t cudaArrayGetInfo(struct cudaChannelFormatDesc* desc, struct cudaExtent* extent, unsigned int* flags,
                             cudaArray_t array);

// wOffset, spitch and width are in bytes while hOffset and height are in rows: a full row of 1920
// float4 texels is a width of 1920 * 16 = 30720.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                     size_t width, size_t height, enum cudaMemcpyKind kind, cudaStream_t stream = 0);
cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                  size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                       size_t width, size_t height, enum cudaMemcpyKind kind, cudaStream_t stream = 0);
cudaError_t cudaMemcpy3D(const struct cudaMemcpy3DParms* p);
cudaError_t cudaMemcpy3DAsync(const struct cudaMemcpy3DParms* p, cudaStream_t stream = 0);

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const struct cudaResourceDesc* pResDesc,
                                    const struct cudaTextureDesc* pTexDesc,
                                    const struct cudaResourceViewDesc* pResViewDesc);
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject);
cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const struct cudaResourceDesc* pResDesc);
cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject);

}  // extern "C"

// For a copy, the width is in elements when an array takes part and in bytes when both sides are
// linear memory.
inline struct cudaExtent make_cudaExtent(size_t w, size_t h, size_t d)
{
    return cudaExtent{w, h, d};
}
inline struct cudaPos make_cudaPos(size_t x, size_t y, size_t z)
{
    return cudaPos{x, y, z};
}
inline struct cudaPitchedPtr make_cudaPitchedPtr(void* d, size_t p, size_t xsz, size_t ysz)
{
    return cudaPitchedPtr{d, p, xsz, ysz};
}

namespace cudacpu::detail {
// Declared without a definition, so an element type with no entry below fails to compile instead
// of yielding a wrong description.
template <typename T>
struct channel_of;
template <typename T, int N, cudaChannelFormatKind K>
struct channel_traits {
    static constexpr int bits = 8 * static_cast<int>(sizeof(T));
    static constexpr int count = N;
    static constexpr cudaChannelFormatKind kind = K;
};
// The width comes from the channel type E, not from the vector V: float4 gives 8 * 4 = 32 bits and
// a count of 4, where sizeof(V) would lead to 128.
#define CUDACPU_CHANNEL(V, E, N, K)                                                                                    \
    template <>                                                                                                        \
    struct channel_of<V> : channel_traits<E, N, K> {};
// Registers the scalar and its vectors of 1, 2 and 4 components; with no entry for 3, float3 is
// rejected at compile time.
#define CUDACPU_CHANNELS(P, E, K)                                                                                      \
    CUDACPU_CHANNEL(E, E, 1, K)                                                                                        \
    CUDACPU_CHANNEL(P##1, E, 1, K) CUDACPU_CHANNEL(P##2, E, 2, K) CUDACPU_CHANNEL(P##4, E, 4, K)
CUDACPU_CHANNELS(uchar, unsigned char, cudaChannelFormatKindUnsigned)
CUDACPU_CHANNELS(ushort, unsigned short, cudaChannelFormatKindUnsigned)
CUDACPU_CHANNELS(uint, unsigned int, cudaChannelFormatKindUnsigned)
CUDACPU_CHANNELS(char, signed char, cudaChannelFormatKindSigned)
CUDACPU_CHANNELS(short, short, cudaChannelFormatKindSigned)
CUDACPU_CHANNELS(int, int, cudaChannelFormatKindSigned)
CUDACPU_CHANNELS(float, float, cudaChannelFormatKindFloat)
#undef CUDACPU_CHANNELS
#undef CUDACPU_CHANNEL
}  // namespace cudacpu::detail

/// The channel description of a vector or scalar element type, as CUDA's template gives it.
template <typename T>
struct cudaChannelFormatDesc cudaCreateChannelDesc()
{
    using traits = cudacpu::detail::channel_of<T>;
    const int b = traits::bits;
    // Channels past the count get 0 bits: float2 becomes 32, 32, 0, 0 and ushort1 becomes 16, 0,
    // 0, 0. The five arguments select the C function declared above, since this template takes
    // none, so the call does not recurse.
    return cudaCreateChannelDesc(b, traits::count > 1 ? b : 0, traits::count > 2 ? b : 0, traits::count > 3 ? b : 0,
                                 traits::kind);
}
