// The vignette tool: the frame darkened (or lightened) towards its edges around a movable centre.

#include <vantelor_lanes.h>
#include <vantelor_matching.h>

/// Hermite smoothstep of x between edges a < b, 0 below a and 1 above b; a step at a when b <= a.
__device__ __forceinline__ Lanes vignette_step(float a, float b, Lanes x)
{
    if (!(b > a))
        return x >= a ? lanes_splat(1.0f) : lanes_splat(0.0f);
    const Lanes t = lanes_saturate((x - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}

/// Pixel centres are placed in the frame [origin, end] (fractions of the image, the whole image by default)
/// and measured from `centre` in picture units: x scaled by the frame's aspect (width = the frame's width
/// in pixels over the destination height), then x by 2^-ratio and y by 2^ratio (ratio > 0 widens the
/// shape), the distance d divided by that of a frame corner from the frame's middle, so d = 1 at the
/// corners of a centred vignette. The weight w = smoothstep(max(inner, 0), outer, d) leaves the centre
/// untouched; destination.rgb = mix(source, source x 2^(exposure w), opacity), alpha kept. Opacity 0 or
/// exposure 0 gives the source exactly. The four integers are unused. Only the own pixel is read; a run's
/// pixels are computed on lanes.
extern "C" __global__ void kernel_vignette(Texture2DArg source, Texture2DArg destination, float2 centre, float inner,
                                           float outer, float exposure, float ratio, float opacity, int /*unused0*/,
                                           int /*unused1*/, int /*unused2*/, int /*unused3*/, int width,
                                           float2 frame_origin, float2 frame_end)
{
    const float frame_w = frame_end.x - frame_origin.x, frame_h = frame_end.y - frame_origin.y;
    const float aspect = float(width) * frame_w / fmaxf(float(destination.height) * frame_h, 1.0f);
    const float sx = aspect * exp2f(-ratio), sy = exp2f(ratio);
    const float corner = sqrtf(0.25f * sx * sx + 0.25f * sy * sy);
    const float lo = fmaxf(inner, 0.0f);
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        const float v = ((float(y) + 0.5f) / float(destination.height) - frame_origin.y) / frame_h;
        const float dy = (v - centre.y) * sy;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            // The run's exposures, then its gains, then its pixels: three short loops over the run's groups of
            // lanes, whose groups a CPU overlaps where one long loop would wait on each group's chain.
            float column[VANTELOR_RUN + LANES];
            for (int i = 0; i < n + LANES - 1; ++i)  // whole groups of lanes
                column[i] = float(x0 + i);
            float exposures[VANTELOR_RUN], gains[VANTELOR_RUN];
            for (int i = 0; i < n; i += LANES) {
                const Lanes u = ((lanes_load(column + i) + 0.5f) / float(destination.width) - frame_origin.x) / frame_w;
                const Lanes dx = (u - centre.x) * sx;
                lanes_store(exposures + i, exposure * vignette_step(lo, outer, lanes_sqrt(dx * dx + dy * dy) / corner));
            }
            for (int i = 0; i < n; i += LANES) {
                const Lanes e = lanes_load(exposures + i);
                // 2^0 is exactly 1: a group inside the untouched centre skips the polynomial.
                const Lanes scale = lanes_any(e != 0.0f) ? lanes_exp2(e) : lanes_splat(1.0f);
                lanes_store(gains + i, 1.0f + opacity * (scale - 1.0f));
            }
            float4 s[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            pad_run(s, n, LANES);
            for (int i = 0; i < n; i += LANES) {
                const Lanes gain = lanes_load(gains + i);
                Lanes r, g, b, a;
                lanes_channels(s + i, r, g, b, a);
                lanes_pixels(r * gain, g * gain, b * gain, a, s + i);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vignette);
