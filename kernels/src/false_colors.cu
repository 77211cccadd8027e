// The false-colour monitor.

#include <vantelor_filters.h>

/// Level = floor(Y x n) of the Rec. 709 luma Y, clamped to 0..n-1 (n the palette size; a NaN luma is
/// level 0); rgb = palette[level] (three floats per level, darkest first), alpha kept. Reads only its own
/// pixel, so source and destination may be the same texture (they are in the chain).
extern "C" __global__ void kernel_falseColor(Texture2DArg source, Texture2DArg destination, const float* palette,
                                             int palette_size)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    const float4 s = read_matching(source, destination, x, y);
    const float level = floorf(luma(s) * float(palette_size));
    const int i = level >= 0.0f ? int(fminf(level, float(palette_size - 1))) : 0;
    write_texel(destination, x, y, make_float4(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], s.w));
}
VANTELOR_KERNEL(kernel_falseColor);
