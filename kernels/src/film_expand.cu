// The expand tool: new black and white points.

#include <vantelor_matching.h>

/// Levels from black point b to white point w: v' = (v - b) / (w - b), so b becomes 0 and w becomes 1 and
/// values beyond either keep going (nothing is clipped). Mode 0 applies it to each channel; mode 1 to the
/// Rec. 709 luma, the colour scaled by Y' / Y (hue and saturation kept; a pixel with Y <= 0 is left). The
/// result is mixed with the source by impact; alpha kept. b = 0, w = 1 or impact 0 give the source. A
/// white point at or below the black point is taken as b + 1e-4. Only the own pixel is read.
extern "C" __global__ void kernel_film_expand(Texture2DArg source, Texture2DArg destination, float blacks, float whites,
                                              float impact, int mode)
{
    const float gain = 1.0f / fmaxf(whites - blacks, 1e-4f);
    map_pixels(source, destination, [&](float4 c, int, int) {
        float4 e;
        if (mode == 1) {
            const float l = luma(c);
            const float k = l > 0.0f ? (l - blacks) * gain / l : 1.0f;
            e = make_float4(c.x * k, c.y * k, c.z * k, c.w);
        } else {
            e = make_float4((c.x - blacks) * gain, (c.y - blacks) * gain, (c.z - blacks) * gain, c.w);
        }
        return make_float4(c.x + impact * (e.x - c.x), c.y + impact * (e.y - c.y), c.z + impact * (e.z - c.z), c.w);
    });
}
VANTELOR_ROW_KERNEL(kernel_film_expand);
