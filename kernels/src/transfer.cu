// Frames between linear float RGBA buffers (width x height pixels, rows without gaps) and textures of any
// storage kind: each thread converts its own pixel.

#include <vantelor_texture.h>

/// texture(x, y) = buffer[y * width + x], converted to the texture's storage kind.
extern "C" __global__ void kernel_buffer_to_texture(const float4* buffer, Texture2DArg destination)
{
    int x, y;
    if (pixel_of_thread(destination, x, y))
        write_texel(destination, x, y, buffer[static_cast<size_t>(y) * destination.width + x]);
}
VANTELOR_KERNEL(kernel_buffer_to_texture);

/// buffer[y * width + x] = texture(x, y) as floats.
extern "C" __global__ void kernel_texture_to_buffer(Texture2DArg source, float4* buffer)
{
    int x, y;
    if (pixel_of_thread(source, x, y))
        buffer[static_cast<size_t>(y) * source.width + x] = read_texel(source, x, y);
}
VANTELOR_KERNEL(kernel_texture_to_buffer);
