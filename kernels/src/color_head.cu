// The colour head of the printer: yellow, magenta and cyan filtration, with split toning by tonal range.

#include <vantelor_lanes.h>
#include <vantelor_matching.h>

/// Weights of the shadows, mid-tones and highlights at luma l (clamped to [0, 1]): (1 - l)^2, 2 l (1 - l)
/// and l^2, which sum to 1; the toning at l is their sum weighted by the shadows', mid-tones' and
/// highlights' values.
__device__ __forceinline__ Lanes color_head_tone(Lanes l, float shadows, float midtones, float highlights)
{
    const Lanes t = lanes_min(lanes_max(l, lanes_splat(0.0f)), lanes_splat(1.0f));
    return shadows * ((1.0f - t) * (1.0f - t)) + midtones * (2.0f * t * (1.0f - t)) + highlights * (t * t);
}

/// Filtration: yellow y, magenta m and cyan c (-1..1, times `strength`) are the stops the print gains in
/// those colours, so the channel gains are red 2^-c, green 2^-m, blue 2^-y. With preserve-exposure p the
/// gains are divided by (1 - p) + p x their Rec. 709 luma, so at p = 1 the filtration changes colour, not
/// brightness. Toning: t = shadows, mid-tones and highlights weighted at the pixel's luma (positive warm,
/// negative cool) scales red by 2^(t / 2) and blue by 2^(-t / 2). Density mode 2 rescales the result so
/// that its largest channel is the source's (the print's density kept); mode 0 does not. The result is
/// mixed with the source by opacity x the gate mask's first channel; alpha kept. All filtration and
/// toning at 0 give the source exactly. Only the own pixel is read; a run's pixels are computed on lanes.
extern "C" __global__ void kernel_color_head(Texture2DArg source, Texture2DArg destination, Texture2DArg mask,
                                             float yellow, float magenta, float cyan, float strength,
                                             float preserve_exposure, float shadows, float midtones, float highlights,
                                             float opacity, int density_mode)
{
    float3 gain = make_float3(exp2f(-cyan * strength), exp2f(-magenta * strength), exp2f(-yellow * strength));
    const float norm =
        1.0f - preserve_exposure + preserve_exposure * (0.2126f * gain.x + 0.7152f * gain.y + 0.0722f * gain.z);
    gain = make_float3(gain.x / norm, gain.y / norm, gain.z / norm);
    // Toning at 0 scales red and blue by 2^0 = 1 exactly, whatever the pixel: skipped then.
    const bool toned = shadows != 0.0f || midtones != 0.0f || highlights != 0.0f;
    map_pixel_runs(source, destination, [&](float4* s, int n, int x0, int y) {
        float m[VANTELOR_RUN + LANES - 1] = {};  // whole groups of lanes
        read_matching_channel_run(matching_row(mask, destination, y), x0, n, 0, m);
        pad_run(s, n, LANES);
        for (int i = 0; i < n; i += LANES) {
            Lanes cr, cg, cb, ca;
            lanes_channels(s + i, cr, cg, cb, ca);
            Lanes r = cr * gain.x, g = cg * gain.y, b = cb * gain.z;
            if (toned) {
                const Lanes tone =
                    color_head_tone(0.2126f * cr + 0.7152f * cg + 0.0722f * cb, shadows, midtones, highlights);
                r *= lanes_exp2(0.5f * tone);
                b *= lanes_exp2(-0.5f * tone);
            }
            if (density_mode == 2) {
                const Lanes before = lanes_max(cr, lanes_max(cg, cb)), after = lanes_max(r, lanes_max(g, b));
                const Lanes k = (after > 0.0f) & (before > 0.0f) ? before / after : lanes_splat(1.0f);
                r *= k;
                g *= k;
                b *= k;
            }
            const Lanes a = opacity * lanes_load(m + i);
            lanes_pixels(cr + a * (r - cr), cg + a * (g - cg), cb + a * (b - cb), ca, s + i);
        }
    });
}
VANTELOR_ROW_KERNEL(kernel_color_head);
