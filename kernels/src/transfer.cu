// Frames between linear float RGBA buffers (width x height pixels, rows without gaps) and textures of any
// storage kind: each thread converts its own pixel (on the CPU, runs of a row at once).

#include <vantelor_texture.h>

/// A host's value as the chain takes it in: NaN is no light (0) and an infinity the largest finite half of
/// its sign, the brightest light that float and half storage hold alike, so that both qualities render it
/// the same; every finite value stays as it is.
__device__ __forceinline__ float finite_input(float v)
{
    return v != v ? 0.0f : fabsf(v) == INFINITY ? copysignf(65504.0f, v) : v;
}

/// texture(x, y) = buffer[y * width + x] with finite_input's rule, converted to the texture's storage kind.
extern "C" __global__ void kernel_buffer_to_texture(const float4* buffer, Texture2DArg destination)
{
    VANTELOR_ROW(y, destination.height)
    {
        const float4* in = buffer + static_cast<size_t>(y) * destination.width;
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 run[VANTELOR_RUN];
            for (int i = 0; i < n; ++i) {
                const float4 v = in[x0 + i];
                run[i] = make_float4(finite_input(v.x), finite_input(v.y), finite_input(v.z), finite_input(v.w));
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_buffer_to_texture);

/// buffer[y * width + x] = texture(x, y) as floats.
extern "C" __global__ void kernel_texture_to_buffer(Texture2DArg source, float4* buffer)
{
#ifndef __CUDACC__
    // The launch's first call, once: a host frame mapped fresh for this render takes huge pages as it is
    // written, instead of a page fault per 4 KiB.
    if (blockIdx.x == 0 && blockIdx.y == 0 && threadIdx.x == 0 && threadIdx.y == 0)
        ::cudacpu::device::advise_whole_write(buffer, size_t(source.width) * source.height * sizeof(float4));
#endif
    VANTELOR_ROW(y, source.height)
    {
        const TexelRow in = texel_row(source, y);
        float4* out = buffer + static_cast<size_t>(y) * source.width;
        VANTELOR_COLUMN_RUNS(x0, n, source.width)
        read_texel_span(in, x0, n, out + x0);
    }
}
VANTELOR_ROW_KERNEL(kernel_texture_to_buffer);
