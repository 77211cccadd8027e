// Probe kernels: they report what a launch gave them, so the tests of the CPU CUDA layer can check indices,
// parameters, texture sampling and surface writes. The last two are the benchmark's per-pixel kernels.

#include <vantelor_device.h>
#include <vantelor_texture.h>

/// A 236-byte record passed by value, the size of the largest record the plug-in binds.
struct ProbeRecord {
    unsigned char bytes[236];
};

/// Each thread writes 12 words at its own slot: threadIdx, blockIdx, blockDim and gridDim.
extern "C" __global__ void kernel_probe_indices(unsigned int* out)
{
    const unsigned int block = (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
    const unsigned int thread = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    unsigned int* slot = out + 12 * (block * blockDim.x * blockDim.y * blockDim.z + thread);
    const unsigned int words[12] = {threadIdx.x, threadIdx.y, threadIdx.z, blockIdx.x, blockIdx.y, blockIdx.z,
                                    blockDim.x,  blockDim.y,  blockDim.z,  gridDim.x,  gridDim.y,  gridDim.z};
    for (int i = 0; i < 12; ++i)
        slot[i] = words[i];
}
VANTELOR_KERNEL(kernel_probe_indices);

/// The first thread copies the bytes of its parameters, one after another, into `out`.
extern "C" __global__ void kernel_probe_params(bool flag, float3 vector, ProbeRecord record, short word, float4 wide,
                                               unsigned char* out)
{
    if (threadIdx.x != 0 || blockIdx.x != 0)
        return;
    memcpy(out, &flag, sizeof flag);
    memcpy(out + 1, &vector, sizeof vector);
    memcpy(out + 13, &record, sizeof record);
    memcpy(out + 249, &word, sizeof word);
    memcpy(out + 251, &wide, sizeof wide);
}
VANTELOR_KERNEL(kernel_probe_params);

/// Holds its stream until the host sets `*gate` (device memory of the CPU layer is host memory), then copies
/// `value` to `*out`: asynchronous-mode tests see work that has not run yet.
extern "C" __global__ void kernel_probe_gate(const int* gate, int value, int* out)
{
    while (__atomic_load_n(gate, __ATOMIC_ACQUIRE) == 0) {
    }
    *out = value;
}
VANTELOR_KERNEL(kernel_probe_gate);

/// Thread i samples the texture at coordinates[i] (x, y, z used by `dims`) into out[i].
extern "C" __global__ void kernel_probe_sample(cudaTextureObject_t texture, const float4* coordinates, float4* out,
                                               int count, int dims)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= count)
        return;
    const float4 c = coordinates[i];
    out[i] = dims == 1   ? tex1D<float4>(texture, c.x)
             : dims == 2 ? tex2D<float4>(texture, c.x, c.y)
                         : tex3D<float4>(texture, c.x, c.y, c.z);
}
VANTELOR_KERNEL(kernel_probe_sample);

/// As kernel_probe_sample, reading the stored elements.
extern "C" __global__ void kernel_probe_sample_elements(cudaTextureObject_t texture, const float4* coordinates,
                                                        uint4* out, int count)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count)
        out[i] = tex2D<uint4>(texture, coordinates[i].x, coordinates[i].y);
}
VANTELOR_KERNEL(kernel_probe_sample_elements);

/// Each thread writes (x, y, z, 1) at its own texel of a float4 surface, with the given boundary mode.
extern "C" __global__ void kernel_probe_surface(cudaSurfaceObject_t surface, int boundary)
{
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    const int z = blockIdx.z * blockDim.z + threadIdx.z;
    const float4 value = make_float4(float(x), float(y), float(z), 1.0f);
    surf3Dwrite(value, surface, x * int(sizeof(float4)), y, z, cudaSurfaceBoundaryMode(boundary));
}
VANTELOR_KERNEL(kernel_probe_surface);

/// out[0] = whether a span of `bytes` at byte offset x of surface row y resolved to an address (1) or not (0).
extern "C" __global__ void kernel_probe_row_span(cudaSurfaceObject_t surface, int y, int x, int bytes, int* out)
{
    const ::cudacpu::device::SurfaceRow row = ::cudacpu::device::surface_row(surface, y, 0);
    out[0] = ::cudacpu::device::row_address(row, x, bytes) ? 1 : 0;
}
VANTELOR_KERNEL(kernel_probe_row_span);

/// out[i] = the half bits of in[i], and back[i] = that half read as float.
extern "C" __global__ void kernel_probe_half(const float* in, unsigned short* out, float* back, int count)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= count)
        return;
    const __half h = __float2half(in[i]);
    out[i] = __half_as_ushort(h);
    back[i] = __half2float(h);
}
VANTELOR_KERNEL(kernel_probe_half);

/// out[i] = value + i for i below count.
extern "C" __global__ void kernel_probe_fill(float* out, float value, int count)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count)
        out[i] = value + float(i);
}
VANTELOR_KERNEL(kernel_probe_fill);

/// Allows blocks of at most 96 threads; adds 1 to out[y * width + x] for each pixel of the extent, so that
/// a launch shows both its blocks' size and whether its grid covered every pixel once.
extern "C" __global__ void kernel_probe_bounded(unsigned int* out, int width, int height)
{
    const int x = int(blockIdx.x * blockDim.x + threadIdx.x), y = int(blockIdx.y * blockDim.y + threadIdx.y);
    if (x < width && y < height)
        out[y * width + x] += 1;
}
VANTELOR_KERNEL_THREADS(kernel_probe_bounded, 96);

/// Takes a texture and a buffer as the read-back binds them: the first thread writes the texture's width
/// and height, read from its argument image, into the buffer.
extern "C" __global__ void kernel_probe_texture_size(Texture2DArg texture, float* out)
{
    if (threadIdx.x == 0 && threadIdx.y == 0 && blockIdx.x == 0 && blockIdx.y == 0) {
        out[0] = float(texture.width);
        out[1] = float(texture.height);
    }
}
VANTELOR_KERNEL(kernel_probe_texture_size);

/// The pixel of the calling thread in a two-dimensional launch; false outside width x height.
__device__ bool own_pixel(int width, int height, int& x, int& y)
{
    x = blockIdx.x * blockDim.x + threadIdx.x;
    y = blockIdx.y * blockDim.y + threadIdx.y;
    return x < width && y < height;
}

/// Per-pixel copy as the plug-in's kernels read and write: the own texel through the source's surface,
/// written through the destination's surface.
extern "C" __global__ void kernel_bench_texel_copy(cudaSurfaceObject_t source, cudaSurfaceObject_t destination,
                                                   int width, int height)
{
    int x, y;
    if (own_pixel(width, height, x, y))
        surf2Dwrite(surf2Dread<float4>(source, x * int(sizeof(float4)), y), destination, x * int(sizeof(float4)), y);
}
VANTELOR_KERNEL(kernel_bench_texel_copy);

/// The same copy sampling the own texel through a texture object with normalized coordinates and linear
/// filtering.
extern "C" __global__ void kernel_bench_texel_sample(cudaTextureObject_t source, cudaSurfaceObject_t destination,
                                                     int width, int height)
{
    int x, y;
    if (own_pixel(width, height, x, y)) {
        const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
        surf2Dwrite(tex2D<float4>(source, u, v), destination, x * int(sizeof(float4)), y);
    }
}
VANTELOR_KERNEL(kernel_bench_texel_sample);

/// The texture helpers' half conversions of four elements: floats[i] = halves[i] widened, restored[i] =
/// halves[i] as a copy between half storage leaves them, narrowed[i] = wide[i] stored as half. With `flush`
/// set the thread runs with flush-to-zero and denormals-are-zero on, as some hosts leave their threads, and
/// restores its mode after.
extern "C" __global__ void kernel_probe_half4(const ushort4* halves, float4* floats, ushort4* restored,
                                              const float4* wide, ushort4* narrowed, int count, int flush)
{
    const unsigned int mode = _mm_getcsr();
    if (flush)
        _mm_setcsr(mode | 0x8040u);  // FTZ | DAZ
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < count) {
        floats[i] = half4_to_float4(halves[i]);
        restored[i] = restored_halves(halves[i]);
        narrowed[i] = float4_to_half4(wide[i]);
    }
    _mm_setcsr(mode);
}
VANTELOR_KERNEL(kernel_probe_half4);

/// A row kernel: counts[y * pitch + x] += 1 for each pixel of width x height but (skip_x, skip_y), which
/// the body skips with `continue`.
extern "C" __global__ void kernel_probe_rows(unsigned int* counts, int pitch, int width, int height, int skip_x,
                                             int skip_y)
{
    VANTELOR_ROW(y, height)
    {
        unsigned int* row = counts + y * pitch;
        VANTELOR_COLUMNS(x, width)
        {
            if (x == skip_x && y == skip_y)
                continue;
            row[x] += 1;
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_probe_rows);
