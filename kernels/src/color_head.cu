// The colour head of the printer: yellow, magenta and cyan filtration, with split toning by tonal range.

#include <vantelor_matching.h>

/// Weights of the shadows, mid-tones and highlights at luma l (clamped to [0, 1]): (1 - l)^2, 2 l (1 - l)
/// and l^2, which sum to 1.
__device__ __forceinline__ float3 color_head_ranges(float l)
{
    const float t = fminf(fmaxf(l, 0.0f), 1.0f);
    return make_float3((1.0f - t) * (1.0f - t), 2.0f * t * (1.0f - t), t * t);
}

/// Filtration: yellow y, magenta m and cyan c (-1..1, times `strength`) are the stops the print gains in
/// those colours, so the channel gains are red 2^-c, green 2^-m, blue 2^-y. With preserve-exposure p the
/// gains are divided by (1 - p) + p x their Rec. 709 luma, so at p = 1 the filtration changes colour, not
/// brightness. Toning: t = shadows, mid-tones and highlights weighted at the pixel's luma (positive warm,
/// negative cool) scales red by 2^(t / 2) and blue by 2^(-t / 2). Density mode 2 rescales the result so
/// that its largest channel is the source's (the print's density kept); mode 0 does not. The result is
/// mixed with the source by opacity x the gate mask's first channel; alpha kept. All filtration and
/// toning at 0 give the source exactly. Only the own pixel is read.
extern "C" __global__ void kernel_color_head(Texture2DArg source, Texture2DArg destination, Texture2DArg mask,
                                             float yellow, float magenta, float cyan, float strength,
                                             float preserve_exposure, float shadows, float midtones, float highlights,
                                             float opacity, int density_mode)
{
    float3 gain = make_float3(exp2f(-cyan * strength), exp2f(-magenta * strength), exp2f(-yellow * strength));
    const float norm =
        1.0f - preserve_exposure + preserve_exposure * (0.2126f * gain.x + 0.7152f * gain.y + 0.0722f * gain.z);
    gain = make_float3(gain.x / norm, gain.y / norm, gain.z / norm);
    map_pixel_pairs(source, mask, destination, [&](float4 c, float4 gate) {
        const float3 w = color_head_ranges(luma(c));
        const float tone = shadows * w.x + midtones * w.y + highlights * w.z;
        const float warm = exp2f(0.5f * tone), cool = exp2f(-0.5f * tone);
        float r = c.x * gain.x * warm, g = c.y * gain.y, b = c.z * gain.z * cool;
        if (density_mode == 2) {
            const float before = fmaxf(c.x, fmaxf(c.y, c.z)), after = fmaxf(r, fmaxf(g, b));
            const float k = after > 0.0f && before > 0.0f ? before / after : 1.0f;
            r *= k;
            g *= k;
            b *= k;
        }
        const float a = opacity * gate.x;
        return make_float4(c.x + a * (r - c.x), c.y + a * (g - c.y), c.z + a * (b - c.z), c.w);
    });
}
VANTELOR_ROW_KERNEL(kernel_color_head);
