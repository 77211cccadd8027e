// Film halation: light that crossed the emulsion, reflected off the film base and exposed the red-sensitive
// layer again on its way back. The glow therefore comes from the brightest parts of the frame, from red
// light most and blue light hardly at all, spreads widest in red, less in green and not in blue, and adds
// to the image around its sources.
//
// The host runs the stage at a working size: the glow source ("kernel_halation_contrast") and, for the mask
// view only, the highlight mask ("kernel_halation_mask") are made there and blurred per channel (red widest,
// green by the hue, blue not at all; the glow narrow, then wide), its red is blurred wider still at a reduced
// size (the long tail), then "kernel_halation_layer" adds the glow and a tenth of the tail to the full-size
// frame.
//
// Shared terms, on the working values as they arrive (display-referred: white at 1; float frames may go
// above 1):
//   e(c)     (max(r, 0) + 0.1 max(g, 0)) / 1.1: the light that reaches the film base, what the red layer
//            sees again; white at 1 gives 1, a red light nearly as much, cyan a tenth, blue nothing
//   k(e)     smoothstep(low, high, (e - 0.6) / 0.4): how much a pixel feeds the glow. The limits are
//            fractions of the top of the range, mid-tones (0.6) to white (1): with the defaults (0, 0.81)
//            nothing up to 0.6 feeds the glow and everything from 0.92 up fully; a step at `low` when
//            high <= low
//   E        e k: the halation exposure, linear in the light, so ten times the light gives ten times the
//            glow and a thin line a small part of a wide bar's
//   S        1/1024: the glow source is blurred at this fraction of its level, where the blurs' log curves
//            are nearly straight up to lights a hundred times over white, so the blurs spread their light
//            linearly, as the film base does

#include <vantelor_filters.h>
#include <vantelor_lanes.h>
#include <vantelor_matching.h>

constexpr float halation_glow_level = 1.0f / 1024.0f;
/// The long tail's weight against the glow.
constexpr float halation_tail_weight = 0.1f;

// The per-pixel maths below runs on lanes (vantelor_lanes.h): a GPU thread's own pixel, or on the CPU eight
// pixels of a run at once.

__device__ __forceinline__ Lanes halation_luma(Lanes x, Lanes y, Lanes z)
{
    return 0.2126f * x + 0.7152f * y + 0.0722f * z;
}

/// e(c) above: what the red-sensitive layer sees of a light, white at 1. Each channel is weighed before the
/// sum, so that lights up to the largest float do not overflow it (an infinite exposure would make the blurred
/// glow infinite around the light, and its layer NaN, stored as 0).
__device__ __forceinline__ Lanes halation_exposure(Lanes r, Lanes g)
{
    const Lanes zero = lanes_splat(0.0f);
    return lanes_max(r, zero) * (1.0f / 1.1f) + lanes_max(g, zero) * (0.1f / 1.1f);
}

/// k(e) above, lane by lane; NaN feeds nothing.
__device__ __forceinline__ Lanes halation_key(Lanes e, float low, float high)
{
    const Lanes x = (e - 0.6f) * 2.5f;
    if (!(high > low))
        return x >= low ? lanes_splat(1.0f) : lanes_splat(0.0f);
    const Lanes t = lanes_saturate((x - low) / (high - low));
    return t * t * (3.0f - 2.0f * t);
}

/// Whether any pixel of a run of n, padded with zeros to whole groups of lanes, has glow in red or green.
__device__ __forceinline__ bool halation_run_lit(const float4* g, int n)
{
#ifndef __CUDACC__
    return cpu::any_red_or_green(g, n);
#endif
    bool lit = false;
    for (int i = 0; i < n; ++i)
        lit |= (g[i].x > 0.0f) | (g[i].y > 0.0f);
    return lit;
}

/// Highlight mask at the working size: k(e) in every channel, with e of the source averaged over the area
/// the mask pixel covers (so a small light of a large frame still counts). The host dilates it (by 4 to 6
/// pixels) and blurs red and green by the glow radii: its red then shows, in mask mode, which lights feed
/// the glow and about how far around them it lands.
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
                box_average_run(source, mask_width, mask_height, x0, y, n, run);
            pad_run(run, n, LANES);
            for (int i = 0; i < n; i += LANES) {
                Lanes r, g, b, a;
                lanes_channels(run + i, r, g, b, a);
                const Lanes k = halation_key(halation_exposure(r, g), low, high);
                lanes_pixels(k, k, k, k, run + i);
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_mask);

/// Glow source at the working size: S E in red, green and blue, alpha k. Red and green are blurred next
/// (green narrower), blue and alpha are not: the layer reads them as the pixel's own exposure and key.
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
            pad_run(run, n, LANES);
            for (int i = 0; i < n; i += LANES) {
                Lanes r, g, b, a;
                lanes_channels(run + i, r, g, b, a);
                const Lanes e = halation_exposure(r, g);
                const Lanes k = halation_key(e, low, high);
                const Lanes source = e * k * halation_glow_level;
                lanes_pixels(source, source, source, k, run + i);
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_contrast);

/// Composes the glow onto the full-size source s. At each pixel, with G the blurred glow read at the
/// pixel's position (red and green spread, blue the working pixel's own S E, alpha its key) and T the
/// tail's red read bilinearly there, the glow taken as G + 0.1 (T, G_g, G_b) (the tail adds to red; green
/// and the own exposure scale along, so a broad light still gains nothing inside):
///   h  = 0.8 (G / S - E), each of red and green, at least 0
///                                   the light the base reflected back around its source, without the
///                                   pixel's own light, so a broad light gains nothing inside and its
///                                   glow starts at its edge
///   h' = h^2 / (h + tau)            the exposure threshold t: halation exposure well below
///                                   tau = 0.04 2^(15 (t - 1)) does not register, above it all of it does
///                                   (tau 0.005 at the default 0.8); a soft knee, so the glow fades to 0
///                                   without a step, even where G is at the last steps of half storage
///   a  = h' / (1 + w h')            "Amplify": w = 2 (1 - n^1.5), n = 1 / (p - p_min + 1) (1 at amplify
///                                   0: no shoulder; 0.5 at the default), a shoulder that holds back the
///                                   glow next to strong lights, as film compresses them, and leaves the
///                                   faint glow further out linear; the glow still grows with the light
///   a_g = min(a_g, a_r)             green joins the red, never leads it
///   q  = 1 - smoothstep(1, 4, L(s)) surroundings up to white take the whole glow, lights two stops over
///                                   none, so the lights keep their colour
///   out = s + opacity gate q (a_r, 0.3 a_g, 0)    red to orange, never yellow; blue gains nothing
/// Added, never painted over, so it never goes below the source. "Blue Comp." then pulls blue towards
/// min(r, g, b) of the source by `blue_compensation` x saturate(20 x added red) x (1 - k(max(r, g, b))):
/// only where the glow lands and not on lights of any colour, so that a blue or purple surface does not
/// turn the red glow magenta while a sky or a cyan lamp keeps its blue. Mask mode shows the red of the blurred, dilated
/// highlight mask in grey instead. Alpha is the source's. The working image is not read: the glow carries the pixel's
/// own exposure. The global diffusion and p act through the blur radii. A 1 x 1 gate is read once. The source is read
/// at the pixel alone, so the destination may be the source.
extern "C" __global__ void kernel_halation_layer(Texture2DArg source, Texture2DArg destination, Texture2DArg working,
                                                 Texture2DArg glow, Texture2DArg mask, bool mask_mode, float opacity,
                                                 float threshold, float low, float high, float global_diffusion,
                                                 float normalisation, float blue_compensation, float power,
                                                 Texture2DArg gate, Texture2DArg tail)
{
    (void)working;
    (void)global_diffusion;
    (void)power;
    const bool one_gate = gate.width == 1 && gate.height == 1;
    const float single_gate = one_gate ? __saturatef(read_texel(gate, 0, 0).x) : 0.0f;
    const float n0 = fminf(fmaxf(normalisation, 1e-3f), 1.0f);
    const float shoulder = 2.0f * (1.0f - n0 * sqrtf(n0));
    const float gain = 0.8f / halation_glow_level;
    const float tail_own = 1.0f + halation_tail_weight;
    const float tau = 0.04f * exp2f(15.0f * (fminf(fmaxf(threshold, 0.0f), 1.0f) - 1.0f));
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow in = texel_row(source, y), out = texel_row(destination, y);
        if (mask_mode) {
            const MatchingRow spread = matching_row(mask, destination, y);
            VANTELOR_COLUMN_RUNS(x0, n, destination.width)
            {
                float4 s[VANTELOR_RUN], m[VANTELOR_RUN];
                read_texel_span(in, x0, n, s);
                read_matching_run(spread, x0, n, m);
                for (int i = 0; i < n; ++i)
                    s[i] = make_float4(m[i].x, m[i].x, m[i].x, s[i].w);
                write_texel_span(out, x0, n, s);
            }
            continue;
        }
        const MatchingRow blurred = matching_row(glow, destination, y), gates = matching_row(gate, destination, y);
        SmoothRow tails = smooth_row(tail, destination, y);
        // On the CPU the glow's horizontal taps are kept from row to row (cpu::strip_axes).
        const AxisRun* taps = nullptr;
#ifndef __CUDACC__
        taps = cpu::strip_axes(blurred, int(destination.width));
#endif
        int run = 0;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            const AxisRun* columns = taps ? taps + run++ : nullptr;
            // Without glow a pixel gains nothing and is written as read: a run without any is copied and
            // reads neither the source's channels nor the gate.
            float4 s[VANTELOR_RUN], g[VANTELOR_RUN];
            float t[VANTELOR_RUN];
            read_matching_run(blurred, x0, n, g, columns);
            pad_run(g, n, LANES);
            const bool tail_lit = read_smooth_channel_run(tail, tails, destination, x0, n, 0, t, true);
            for (int i = tail_lit ? n : 0; i < VANTELOR_RUN; ++i)
                t[i] = 0.0f;
            if (!tail_lit && !halation_run_lit(g, n)) {
                copy_texel_run(in, out, x0, n);
                continue;
            }
            read_texel_span(in, x0, n, s);
            float gate_level[VANTELOR_RUN];
            if (one_gate) {
                for (int i = 0; i < n; ++i)
                    gate_level[i] = single_gate;
            } else {
                float4 gate_run[VANTELOR_RUN];
                read_matching_run(gates, x0, n, gate_run);
                for (int i = 0; i < n; ++i)
                    gate_level[i] = __saturatef(gate_run[i].x);
            }
            pad_run(s, n, LANES);
            for (int i = n; i % LANES != 0; ++i)
                gate_level[i] = 0.0f;
            for (int i = 0; i < n; i += LANES) {
                Lanes gr, gg, own, own_key;
                lanes_channels(g + i, gr, gg, own, own_key);
                const Lanes tr = lanes_load(t + i);
                const LaneMask lit = (gr > 0.0f) | (gg > 0.0f) | (tr > 0.0f);
                if (!lanes_any(lit))
                    continue;
                const Lanes zero = lanes_splat(0.0f);
                const Lanes hr = gain * lanes_max(gr + halation_tail_weight * tr - tail_own * own, zero);
                const Lanes hg = gain * tail_own * lanes_max(gg - own, zero);
                const Lanes kr = hr * hr / (hr + tau), kg = hg * hg / (hg + tau);
                const Lanes ar = kr / (1.0f + shoulder * kr);
                const Lanes ag = lanes_min(kg / (1.0f + shoulder * kg), ar);
                Lanes pr, pg, pb, pa;
                lanes_channels(s + i, pr, pg, pb, pa);
                const Lanes u = lanes_saturate((halation_luma(pr, pg, pb) - 1.0f) * (1.0f / 3.0f));
                const Lanes k = opacity * lanes_load(gate_level + i) * (1.0f - u * u * (3.0f - 2.0f * u));
                const Lanes add_r = k * ar, add_g = k * 0.3f * ag;
                const Lanes light = halation_key(lanes_max(lanes_max(pr, pg), pb), low, high);
                const Lanes bc = blue_compensation * lanes_saturate(20.0f * add_r) * (1.0f - light);
                // Blue as it was where nothing is compensated: an infinite blue less itself is NaN.
                const Lanes rz = bc > 0.0f ? pb + (lanes_min(lanes_min(pr, pg), pb) - pb) * bc : pb;
                lanes_pixels(lit ? pr + add_r : pr, lit ? pg + add_g : pg, lit ? rz : pb, pa, s + i);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_halation_layer, 512);  // over 64 registers a thread (ptxas)
