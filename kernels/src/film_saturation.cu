// The print's saturation.

#include <vantelor_matching.h>

/// The chroma (colour minus Rec. 709 luma) scaled by saturation x (1 + vibrance (1 - s)), s = (max - min)
/// / max of the pixel in 0..1, so that vibrance acts most on muted colours; luma and alpha kept.
/// Saturation 1 with vibrance 0 gives the source exactly, 0 gives grey. Only the own pixel is read; a
/// run's pixels are computed on lanes.
extern "C" __global__ void kernel_film_saturation(Texture2DArg source, Texture2DArg destination, float vibrance,
                                                  float saturation)
{
    map_pixel_lanes(source, destination, [&](Lanes& r, Lanes& g, Lanes& b) {
        const Lanes l = 0.2126f * r + 0.7152f * g + 0.0722f * b;  // luma
        const Lanes hi = lanes_max(r, lanes_max(g, b)), lo = lanes_min(r, lanes_min(g, b));
        const Lanes sat =
            hi > 0.0f ? lanes_min(lanes_max((hi - lo) / hi, lanes_splat(0.0f)), lanes_splat(1.0f)) : lanes_splat(0.0f);
        const Lanes k = saturation * (1.0f + vibrance * (1.0f - sat));
        r = l + (r - l) * k;
        g = l + (g - l) * k;
        b = l + (b - l) * k;
    });
}
VANTELOR_ROW_KERNEL(kernel_film_saturation);
