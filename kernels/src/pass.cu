// The texture-to-texture copy.

#include <vantelor_texture.h>

/// destination(x, y) = source(x, y) when the sizes agree, converted between storage kinds. When they
/// differ the source is resampled bilinearly at the destination's texel centres: destination pixel x
/// takes the source at (x + 0.5) * source width / destination width, mirrored at the edges. Only the
/// copy of equal sizes may run in place.
extern "C" __global__ void kernel_vantelor_pass(Texture2DArg source, Texture2DArg destination)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    float4 v;
    if (source.width == destination.width && source.height == destination.height) {
        v = read_texel(source, x, y);
    } else {
        const float sx = float(source.width) / float(destination.width);
        const float sy = float(source.height) / float(destination.height);
        v = sample_linear(source, (float(x) + 0.5f) * sx, (float(y) + 0.5f) * sy);
    }
    write_texel(destination, x, y, v);
}
VANTELOR_KERNEL(kernel_vantelor_pass);
