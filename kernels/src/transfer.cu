// Frames between linear float RGBA buffers (width x height pixels, rows without gaps) and textures of any
// storage kind: each thread converts its own pixel.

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
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 v = in[x];
            write_texel(out, x,
                        make_float4(finite_input(v.x), finite_input(v.y), finite_input(v.z), finite_input(v.w)));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_buffer_to_texture);

/// buffer[y * width + x] = texture(x, y) as floats.
extern "C" __global__ void kernel_texture_to_buffer(Texture2DArg source, float4* buffer)
{
    VANTELOR_ROW(y, source.height)
    {
        const TexelRow in = texel_row(source, y);
        float4* out = buffer + static_cast<size_t>(y) * source.width;
        VANTELOR_COLUMNS(x, source.width)
        out[x] = read_texel(in, x);
    }
}
VANTELOR_ROW_KERNEL(kernel_texture_to_buffer);
