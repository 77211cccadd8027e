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
/// exposure 0 gives the source exactly. The four integers are unused. Only the own pixel is read; the gains
/// of a run are computed on lanes, then applied.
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
            float gain[VANTELOR_RUN + LANES];
            for (int i = 0; i < n + LANES - 1; ++i)  // whole groups of lanes
                gain[i] = float(x0 + i);
            for (int i = 0; i < n; i += LANES) {
                const Lanes u = ((lanes_load(gain + i) + 0.5f) / float(destination.width) - frame_origin.x) / frame_w;
                const Lanes dx = (u - centre.x) * sx;
                const Lanes w = vignette_step(lo, outer, lanes_sqrt(dx * dx + dy * dy) / corner);
                lanes_store(gain + i, 1.0f + opacity * (lanes_exp2(exposure * w) - 1.0f));
            }
            float4 s[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            for (int i = 0; i < n; ++i)
                s[i] = make_float4(s[i].x * gain[i], s[i].y * gain[i], s[i].z * gain[i], s[i].w);
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vignette);
