// The clipping-colours monitor.

#include <vantelor_matching.h>

/// A pixel with any colour channel at or above `high` turns red (1, 0, 0): a clipped highlight. A pixel
/// whose colour channels are all at or below `low` turns blue (0, 0, 1): a crushed shadow. Every other
/// pixel, and alpha, stay as they are. Only the own pixel is read.
extern "C" __global__ void kernel_clipping_colors(Texture2DArg source, Texture2DArg destination, float low, float high)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            float4 c = read_matching(in, x);
            if (c.x >= high || c.y >= high || c.z >= high)
                c = make_float4(1.0f, 0.0f, 0.0f, c.w);
            else if (c.x <= low && c.y <= low && c.z <= low)
                c = make_float4(0.0f, 0.0f, 1.0f, c.w);
            write_texel(out, x, c);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_clipping_colors);
