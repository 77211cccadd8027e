// The film profile's input range: its tables cover colours in [0, 1].

#include <vantelor_matching.h>

/// Brings the frame into the film profile's range, alpha kept. Negative channels become 0. Above white:
/// with `per_channel` false the colour is divided by its largest channel when that exceeds 1, so a light
/// keeps its hue at full brightness; with it true each channel is clamped at 1. A frame inside [0, 1] is
/// left as it is. Only the own pixel is read.
extern "C" __global__ void kernel_vantelor_clut_normalize(Texture2DArg source, Texture2DArg destination,
                                                          bool per_channel)
{
    map_pixels(source, destination, [&](float4 c, int, int) {
        float r = fmaxf(c.x, 0.0f), g = fmaxf(c.y, 0.0f), b = fmaxf(c.z, 0.0f);
        const float m = fmaxf(r, fmaxf(g, b));
        if (per_channel) {
            r = fminf(r, 1.0f);
            g = fminf(g, 1.0f);
            b = fminf(b, 1.0f);
        } else if (m > 1.0f) {
            r /= m;
            g /= m;
            b /= m;
        }
        return make_float4(r, g, b, c.w);
    });
}
VANTELOR_ROW_KERNEL(kernel_vantelor_clut_normalize);
