// The clipping-colours monitor.

#include <vantelor_filters.h>

/// A pixel with any colour channel at or above `high` turns red (1, 0, 0): a clipped highlight. A pixel
/// whose colour channels are all at or below `low` turns blue (0, 0, 1): a crushed shadow. Every other
/// pixel, and alpha, stay as they are. Only the own pixel is read.
extern "C" __global__ void kernel_clipping_colors(Texture2DArg source, Texture2DArg destination, float low,
                                                  float high)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    float4 c = read_matching(source, destination, x, y);
    if (c.x >= high || c.y >= high || c.z >= high)
        c = make_float4(1.0f, 0.0f, 0.0f, c.w);
    else if (c.x <= low && c.y <= low && c.z <= low)
        c = make_float4(0.0f, 0.0f, 1.0f, c.w);
    write_texel(destination, x, y, c);
}
VANTELOR_KERNEL(kernel_clipping_colors);
