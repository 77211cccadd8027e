// Film halation: light that crossed the emulsion, reflected off the film base and exposed the red-sensitive
// layer again on its way back. The glow therefore comes from the brightest parts of the frame only, spreads
// widest in red, less in green and not in blue, and adds to the image around its sources.
//
// The host runs the stage at a working size: the highlight mask ("kernel_halation_mask") and the glow source
// ("kernel_halation_contrast") are made there and blurred per channel (red widest, green by the hue, blue
// not at all), then "kernel_halation_layer" adds the glow to the full-size frame.
//
// Shared terms, scene-linear RGB:
//   L(c)     Rec. 709 luma
//   k(L)     smoothstep(low, high, log2(L) / 4): how much a pixel feeds the glow. The limits are fractions
//            of the four stops above diffuse white (L = 1): with the defaults (0, 0.81) skin, mid-tones and
//            diffuse white feed nothing, a light two stops over feeds two thirds and one over 9.4 fully;
//            a step at `low` when high <= low.
//   S        1/128: the glow source is blurred at this fraction of its level, where the blurs' log curves
//            are nearly straight for lamps, so the blurs spread their light linearly (as the film base
//            does) and only lights tens of times over white are compressed, as film compresses them.

#include <vantelor_filters.h>
#include <vantelor_matching.h>

constexpr float halation_glow_level = 1.0f / 128.0f;

/// The highlight selection k(L) above.
__device__ __forceinline__ float halation_key(float l, float low, float high)
{
    const float x = l > 1.0f ? log2f(l) * 0.25f : 0.0f;
    if (!(high > low))
        return x >= low && l > 1.0f ? 1.0f : 0.0f;
    const float t = __saturatef((x - low) / (high - low));
    return t * t * (3.0f - 2.0f * t);
}

/// The glow source of a pixel of colour c and luma l: its colour weighted by k(l), negative components
/// dropped; alpha k.
__device__ __forceinline__ float4 halation_source(float4 c, float l, float low, float high)
{
    const float k = halation_key(l, low, high);
    return make_float4(fmaxf(c.x, 0.0f) * k, fmaxf(c.y, 0.0f) * k, fmaxf(c.z, 0.0f) * k, k);
}

/// Highlight mask at the working size: with L the luma of the source averaged over the area the mask pixel
/// covers (so a small light of a large frame still counts), m = k(L) L / (L + 4) in every channel: how
/// strongly a light shows through its glow, growing with its brightness towards 1. The host dilates it
/// (by 4 to 6 pixels) and blurs red and green by the glow radii, so afterwards red is the wide, soft part
/// of the red glow (the light the base spreads furthest) and says where the glow lands.
extern "C" __global__ void kernel_halation_mask(Texture2DArg source, Texture2DArg mask, float low, float high)
{
    const int mask_width = int(mask.width), mask_height = int(mask.height);
    const bool same_size = int(source.width) == mask_width && int(source.height) == mask_height;
    VANTELOR_ROW(y, mask.height)
    {
        const TexelRow out = texel_row(mask, y);
        VANTELOR_COLUMN_RUNS(x0, n, mask.width)
        {
            float4 run[VANTELOR_RUN];
            if (same_size)  // the box of a pixel is its own texel
                read_texel_span(texel_row(source, y), x0, n, run);
            else
                for (int i = 0; i < n; ++i)
                    run[i] = box_average_of_pixel(source, mask_width, mask_height, x0 + i, y);
            for (int i = 0; i < n; ++i) {
                const float l = luma(run[i]);
                const float m = halation_key(l, low, high) * l / (l + 4.0f);
                run[i] = make_float4(m, m, m, m);
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_mask);

/// Glow source at the working size: S E with E = c k(L(c)) for the colour channels, alpha k. Red and green
/// are blurred next; blue is not, and the layer adds none.
extern "C" __global__ void kernel_halation_contrast(Texture2DArg working, Texture2DArg glow, float low, float high)
{
    VANTELOR_ROW(y, glow.height)
    {
        const MatchingRow in = matching_row(working, glow, y);
        const TexelRow out = texel_row(glow, y);
        VANTELOR_COLUMN_RUNS(x0, n, glow.width)
        {
            float4 run[VANTELOR_RUN];
            read_matching_run(in, x0, n, run);
            for (int i = 0; i < n; ++i) {
                const float4 e = halation_source(run[i], luma(run[i]), low, high);
                run[i] =
                    make_float4(e.x * halation_glow_level, e.y * halation_glow_level, e.z * halation_glow_level, e.w);
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_contrast);

/// Composes the glow onto the full-size source s. At each pixel, with W, G, M the working image, the
/// blurred glow and the blurred highlight mask read at the pixel's position:
///   E  = W k(L(W))                  the light that stays where it is
///   h_r = 0.15 (G_r / S - E_r) + 0.2 (M_r - m)^2, h_g = 0.15 (G_g / S - E_g), differences at least 0
///                                   the light the base reflected back around its source: a part of the
///                                   light spread by the blurs and, in red only, the wide glow of the
///                                   dilated mask, each without the pixel's own light (E and its mask
///                                   value m), so a broad light gains nothing inside and its glow starts
///                                   at its edge
///   h' = h^2 / (h + tau)            the exposure threshold t: halation exposure well below
///                                   tau = 0.04 2^(15 (t - 1)) does not register, above it all of it does
///                                   (tau 0.005 at the default 0.8); a soft knee, so the halo has no edge
///   a  = h'^(n^1.5)                 "Amplify": n = 1 / (p - p_min + 1) (1 at amplify 0, 0.5 at the
///                                   default) lifts the faint tail of the halo (a Gaussian tail widens by
///                                   n^-0.75), tames it next to strong lights and keeps 1 at 1 (its own
///                                   normalisation)
///   a_g = min(a_g, a_r)             green joins the red, never leads it
///   q  = 1 - smoothstep(1, 4, L(s)) surroundings up to diffuse white take the whole glow, lights two
///                                   stops over none, so the glow shows against the dark and the lights
///                                   keep their colour
///   out = s + opacity gate q (a_r, 0.4 a_g, 0)    red to orange, never yellow; blue gains nothing
/// Added, never painted over. "Blue Comp." then pulls blue down towards min(r, g, b) of the source by
/// `blue_compensation` x opacity x saturate(4 M_r) (where the red glow lands), so that a blue or purple
/// surface does not turn the red halo magenta. Mask mode shows k(L(W)) in grey instead. Alpha is the
/// source's. The global diffusion and p act through the blur radii. A 1 x 1 gate is read once. The
/// source is read at the pixel alone, so the destination may be the source.
extern "C" __global__ void kernel_halation_layer(Texture2DArg source, Texture2DArg destination, Texture2DArg working,
                                                 Texture2DArg glow, Texture2DArg mask, bool mask_mode, float opacity,
                                                 float threshold, float low, float high, float global_diffusion,
                                                 float normalisation, float blue_compensation, float power,
                                                 Texture2DArg gate)
{
    (void)global_diffusion;
    (void)power;
    const bool one_gate = gate.width == 1 && gate.height == 1;
    const float single_gate = one_gate ? __saturatef(read_texel(gate, 0, 0).x) : 0.0f;
    const float n0 = fminf(fmaxf(normalisation, 1e-3f), 1.0f), n_power = n0 * sqrtf(n0);
    const float gain = 0.15f / halation_glow_level;
    const float tau = 0.04f * exp2f(15.0f * (fminf(fmaxf(threshold, 0.0f), 1.0f) - 1.0f));
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow in = texel_row(source, y), out = texel_row(destination, y);
        const MatchingRow work = matching_row(working, destination, y);
        if (mask_mode) {
            VANTELOR_COLUMN_RUNS(x0, n, destination.width)
            {
                float4 s[VANTELOR_RUN], c[VANTELOR_RUN];
                read_texel_span(in, x0, n, s);
                read_matching_run(work, x0, n, c);
                for (int i = 0; i < n; ++i) {
                    const float k = halation_key(luma(c[i]), low, high);
                    s[i] = make_float4(k, k, k, s[i].w);
                }
                write_texel_span(out, x0, n, s);
            }
            continue;
        }
        const MatchingRow blurred = matching_row(glow, destination, y), spread = matching_row(mask, destination, y);
        const MatchingRow gates = matching_row(gate, destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            // The working, glow and mask textures share one size and so the pixel's taps.
            float4 s[VANTELOR_RUN], g[VANTELOR_RUN], m[VANTELOR_RUN], c[VANTELOR_RUN];
            float gate_level[VANTELOR_RUN];
            read_texel_span(in, x0, n, s);
            read_matching_run(blurred, x0, n, g);
            read_matching_run(spread, x0, n, m);
            read_matching_run(work, x0, n, c);
            for (int i = 0; i < n; ++i)
                gate_level[i] = one_gate ? single_gate : __saturatef(read_matching(gates, x0 + i).x);
            for (int i = 0; i < n; ++i) {
                if (!(g[i].x > 0.0f || g[i].y > 0.0f || m[i].x > 0.0f))  // no light nearby: nothing to add
                    continue;
                const float lw = luma(c[i]);
                const float4 e = halation_source(c[i], lw, low, high);
                const float wide = fmaxf(m[i].x - e.w * lw / (lw + 4.0f), 0.0f);
                const float hr = fmaxf(g[i].x * gain - 0.15f * e.x, 0.0f) + 0.2f * wide * wide;
                const float hg = fmaxf(g[i].y * gain - 0.15f * e.y, 0.0f);
                const float tr = hr * hr / (hr + tau), tg = hg * hg / (hg + tau);
                const float ar = tr > 0.0f ? __powf(tr, n_power) : 0.0f;
                const float ag = fminf(tg > 0.0f ? __powf(tg, n_power) : 0.0f, ar);
                const float4 p = s[i];
                const float u = __saturatef((luma(p) - 1.0f) * (1.0f / 3.0f));
                const float k = opacity * gate_level[i] * (1.0f - u * u * (3.0f - 2.0f * u));
                float4 r = make_float4(p.x + k * ar, p.y + k * 0.4f * ag, p.z, p.w);
                const float bc = __saturatef(blue_compensation * opacity * __saturatef(4.0f * m[i].x));
                r.z += (fminf(fminf(p.x, p.y), p.z) - p.z) * bc;
                s[i] = r;
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_layer);
