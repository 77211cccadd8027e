// The film-compression tool: a film-like shoulder that rolls highlights off towards a white point.

#include <vantelor_matching.h>

/// The shoulder of white point w and width d: identity up to the knee k = w - d, above it
/// k + d (1 - exp(-(v - k) / d)), which leaves the knee with slope 1 (no kink) and approaches w without
/// reaching it (no clipping).
__device__ __forceinline__ float film_shoulder(float v, float w, float d)
{
    const float k = w - d;
    return v <= k ? v : k + d * (1.0f - expf(-(v - k) / d));
}

/// a (1 - t) + b t.
__device__ __forceinline__ float film_mix(float a, float b, float t)
{
    return a * (1.0f - t) + b * t;
}

/// The shoulder of width d = w r (range r; at least w / 1000, nearly a hard roll-off at r = 0) applied
/// per channel desaturates highlights towards white as film does; applied to the largest channel m, with
/// the colour scaled by shoulder(m) / m, it keeps their colour. Colour density q in 0..1 mixes the two
/// (q = 1 keeps all colour), and impact i mixes the result with the source: destination.rgb =
/// mix(source, mix(per_channel, hue_kept, q), i), alpha kept. Impact 0, or a colour at or below the
/// knee, gives the source exactly. Only the own pixel is read.
extern "C" __global__ void kernel_vantelor_film_compression(Texture2DArg source, Texture2DArg destination, float impact,
                                                            float range, float white_point, float color_density)
{
    const float w = fmaxf(white_point, 1e-3f);
    const float d = fmaxf(w * range, 1e-3f * w);
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 s = read_matching(in, x);
            const float m = fmaxf(s.x, fmaxf(s.y, s.z));
            if (impact == 0.0f || !(m > w - d)) {
                write_texel(out, x, s);
                continue;
            }
            const float kept = film_shoulder(m, w, d) / m;
            float4 r = s;
            r.x = film_mix(s.x, film_mix(film_shoulder(s.x, w, d), s.x * kept, color_density), impact);
            r.y = film_mix(s.y, film_mix(film_shoulder(s.y, w, d), s.y * kept, color_density), impact);
            r.z = film_mix(s.z, film_mix(film_shoulder(s.z, w, d), s.z * kept, color_density), impact);
            write_texel(out, x, r);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_film_compression);
