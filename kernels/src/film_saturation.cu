// The print's saturation.

#include <vantelor_matching.h>

/// The chroma (colour minus Rec. 709 luma) scaled by saturation x (1 + vibrance (1 - s)), s = (max - min)
/// / max of the pixel in 0..1, so that vibrance acts most on muted colours; luma and alpha kept.
/// Saturation 1 with vibrance 0 gives the source exactly, 0 gives grey. Only the own pixel is read.
extern "C" __global__ void kernel_film_saturation(Texture2DArg source, Texture2DArg destination, float vibrance,
                                                  float saturation)
{
    map_pixels(source, destination, [&](float4 c, int, int) {
        const float l = luma(c);
        const float hi = fmaxf(c.x, fmaxf(c.y, c.z)), lo = fminf(c.x, fminf(c.y, c.z));
        const float sat = hi > 0.0f ? fminf(fmaxf((hi - lo) / hi, 0.0f), 1.0f) : 0.0f;
        const float k = saturation * (1.0f + vibrance * (1.0f - sat));
        return make_float4(l + (c.x - l) * k, l + (c.y - l) * k, l + (c.z - l) * k, c.w);
    });
}
VANTELOR_ROW_KERNEL(kernel_film_saturation);
