// The input tool's developer: camera exposure compensation, tone contrast and colour.

#include <vantelor_matching.h>

/// The developer's tone curve on luma Y about the pivot p = 0.18 x 2^(2 m) (midtone point m in -0.5..0.5,
/// so +-1 stop): Y' = p (Y / p)^(2^c) for contrast c in -1..1 (exponent 0.5..2), continuous and monotonic;
/// the colour is scaled by Y' / Y so that hue and saturation stay. Y <= 0 and c = 0 leave the colour as it is.
/// `pivot` and `exponent` 2^c are the curve's constants, computed once for the frame.
__device__ __forceinline__ float3 developer_tone(float3 c, float contrast, float pivot, float exponent)
{
    const float y = 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
    if (contrast == 0.0f || !(y > 0.0f))
        return c;
    const float k = powf(y / pivot, exponent) * pivot / y;
    return make_float3(c.x * k, c.y * k, c.z * k);
}

/// exposure: colour x 2^e (e the camera's exposure compensation in stops). With the developer on, then
/// its tone curve (developer_tone), then the chroma (colour minus luma) scaled by
/// colour_contrast x (1 + b (1 - s)) for colour boost b in -1..1 and saturation s = (max - min) / max in
/// 0..1, so that the boost acts most on muted colours (a vibrance). Nothing is clamped; alpha is kept.
/// Defaults (e = 0, developer off, or contrast 0, colour contrast 1, boost 0) give the identity.
extern "C" __global__ void kernel_vantelor_source_boost(Texture2DArg source, Texture2DArg destination, float exposure,
                                                        float contrast, float midtone_point, float color_contrast,
                                                        float color_boost, bool developer_enabled)
{
    const float gain = exp2f(exposure);
    const float pivot = 0.18f * exp2f(2.0f * midtone_point);
    const float exponent = exp2f(contrast);
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 s = read_matching(in, x);
            float3 c = make_float3(s.x * gain, s.y * gain, s.z * gain);
            if (developer_enabled) {
                c = developer_tone(c, contrast, pivot, exponent);
                const float l = 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
                const float hi = fmaxf(c.x, fmaxf(c.y, c.z)), lo = fminf(c.x, fminf(c.y, c.z));
                const float saturation = hi > 0.0f ? fminf(fmaxf((hi - lo) / hi, 0.0f), 1.0f) : 0.0f;
                const float chroma = color_contrast * (1.0f + color_boost * (1.0f - saturation));
                if (chroma != 1.0f)
                    c = make_float3(l + (c.x - l) * chroma, l + (c.y - l) * chroma, l + (c.z - l) * chroma);
            }
            write_texel(out, x, make_float4(c.x, c.y, c.z, s.w));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_source_boost);
