// The expand tool: new black and white points.

#include <vantelor_matching.h>

/// Levels from black point b to white point w: v' = (v - b) / (w - b), so b becomes 0 and w becomes 1 and
/// values beyond either keep going (nothing is clipped). Mode 0 applies it to each channel; mode 1 to the
/// Rec. 709 luma, the colour scaled by Y' / Y (hue and saturation kept; a pixel with Y <= 0 is left). The
/// result is mixed with the source by impact; alpha kept. b = 0, w = 1 or impact 0 give the source. A
/// white point at or below the black point is taken as b + 1e-4. Only the own pixel is read; a run's
/// pixels are computed on lanes.
extern "C" __global__ void kernel_film_expand(Texture2DArg source, Texture2DArg destination, float blacks, float whites,
                                              float impact, int mode)
{
    const float gain = 1.0f / fmaxf(whites - blacks, 1e-4f);
    map_pixel_lanes(source, destination, [&](Lanes& r, Lanes& g, Lanes& b) {
        Lanes er, eg, eb;
        if (mode == 1) {
            const Lanes l = 0.2126f * r + 0.7152f * g + 0.0722f * b;  // luma
            const Lanes k = l > 0.0f ? (l - blacks) * gain / l : lanes_splat(1.0f);
            er = r * k;
            eg = g * k;
            eb = b * k;
        } else {
            er = (r - blacks) * gain;
            eg = (g - blacks) * gain;
            eb = (b - blacks) * gain;
        }
        r = r + impact * (er - r);
        g = g + impact * (eg - g);
        b = b + impact * (eb - b);
    });
}
VANTELOR_ROW_KERNEL(kernel_film_expand);
