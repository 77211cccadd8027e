// The false-colour monitor.

#include <vantelor_matching.h>

/// Level = floor(Y x n) of the Rec. 709 luma Y, clamped to 0..n-1 (n the palette size; a NaN luma is
/// level 0); rgb = palette[level] (three floats per level, darkest first), alpha kept. Reads only its own
/// pixel, so source and destination may be the same texture (they are in the chain).
extern "C" __global__ void kernel_falseColor(Texture2DArg source, Texture2DArg destination, const float* palette,
                                             int palette_size)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 s = read_matching(in, x);
            const float level = floorf(luma(s) * float(palette_size));
            const int i = level >= 0.0f ? int(fminf(level, float(palette_size - 1))) : 0;
            write_texel(out, x, make_float4(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], s.w));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_falseColor);
