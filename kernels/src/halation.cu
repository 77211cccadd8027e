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

// The per-pixel maths below runs on "lanes": on the CPU eight pixels of a run at once, one channel per
// 256-bit register, each lane doing the operations of the one-pixel form in the same order; on a GPU one
// float, the thread's own pixel.
#ifdef __CUDACC__
typedef float HalationLanes;
typedef bool HalationMask;
#define HALATION_LANES 1
#else
typedef float HalationLanes __attribute__((vector_size(32)));
typedef int HalationMask __attribute__((vector_size(32)));
#define HALATION_LANES 8
#endif

__device__ __forceinline__ HalationLanes halation_splat(float v)
{
#ifdef __CUDACC__
    return v;
#else
    return HalationLanes{v, v, v, v, v, v, v, v};
#endif
}

__device__ __forceinline__ HalationLanes halation_load(const float* p)
{
#ifdef __CUDACC__
    return *p;
#else
    HalationLanes v;
    memcpy(&v, p, sizeof v);
    return v;
#endif
}

__device__ __forceinline__ void halation_store(float* p, HalationLanes v)
{
#ifdef __CUDACC__
    *p = v;
#else
    memcpy(p, &v, sizeof v);
#endif
}

/// Whether any lane of a mask is set.
__device__ __forceinline__ bool halation_any(HalationMask m)
{
#ifdef __CUDACC__
    return m;
#else
    return _mm256_movemask_ps(_mm256_castsi256_ps(__m256i(m))) != 0;
#endif
}

/// The channels of pixels run[0 .. HALATION_LANES), one register each.
__device__ __forceinline__ void halation_channels(const float4* run, HalationLanes& x, HalationLanes& y,
                                                  HalationLanes& z, HalationLanes& w)
{
#ifdef __CUDACC__
    x = run->x;
    y = run->y;
    z = run->z;
    w = run->w;
#else
    const float* p = &run->x;
    const auto pair = [p](int a) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4 * a)), _mm_loadu_ps(p + 4 * a + 16), 1);
    };
    const __m256 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);  // pixels (a, a + 4)
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    x = HalationLanes(_mm256_shuffle_ps(t0, t2, 0x44));
    y = HalationLanes(_mm256_shuffle_ps(t0, t2, 0xee));
    z = HalationLanes(_mm256_shuffle_ps(t1, t3, 0x44));
    w = HalationLanes(_mm256_shuffle_ps(t1, t3, 0xee));
#endif
}

/// Pixels run[0 .. HALATION_LANES) from their channels (see halation_channels).
__device__ __forceinline__ void halation_pixels(HalationLanes x, HalationLanes y, HalationLanes z, HalationLanes w,
                                                float4* run)
{
#ifdef __CUDACC__
    *run = make_float4(x, y, z, w);
#else
    const __m256 t0 = _mm256_unpacklo_ps(__m256(x), __m256(y)), t1 = _mm256_unpackhi_ps(__m256(x), __m256(y));
    const __m256 t2 = _mm256_unpacklo_ps(__m256(z), __m256(w)), t3 = _mm256_unpackhi_ps(__m256(z), __m256(w));
    const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                         _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
    float* p = &run->x;
    for (int a = 0; a < 4; ++a) {
        _mm_storeu_ps(p + 4 * a, _mm256_castps256_ps128(r[a]));
        _mm_storeu_ps(p + 4 * a + 16, _mm256_extractf128_ps(r[a], 1));
    }
#endif
}

/// fmaxf and fminf lane by lane: a where a > b (a < b) or b is NaN, else b.
__device__ __forceinline__ HalationLanes halation_max(HalationLanes a, HalationLanes b)
{
    return ((a > b) | (b != b)) ? a : b;
}

__device__ __forceinline__ HalationLanes halation_min(HalationLanes a, HalationLanes b)
{
    return ((a < b) | (b != b)) ? a : b;
}

/// __saturatef lane by lane: x clamped to [0, 1], NaN to 0.
__device__ __forceinline__ HalationLanes halation_saturate(HalationLanes x)
{
    const HalationLanes zero = halation_splat(0.0f), one = halation_splat(1.0f);
    return x > 0.0f ? (x < 1.0f ? x : one) : zero;
}

__device__ __forceinline__ HalationLanes halation_luma(HalationLanes x, HalationLanes y, HalationLanes z)
{
    return 0.2126f * x + 0.7152f * y + 0.0722f * z;
}

/// The highlight selection k(L) above lane by lane, given x = log2(L) / 4 for L > 1 and 0 otherwise.
__device__ __forceinline__ HalationLanes halation_key_of(HalationLanes x, HalationLanes l, float low, float high)
{
    if (!(high > low))
        return ((x >= low) & (l > 1.0f)) ? halation_splat(1.0f) : halation_splat(0.0f);
    const HalationLanes t = halation_saturate((x - low) / (high - low));
    return t * t * (3.0f - 2.0f * t);
}

/// The limits of k(L), and k of every luma up to 1 (x = 0), which most pixels have.
struct HalationLimits {
    float low, high;
    HalationLanes dark;
};

__device__ __forceinline__ HalationLimits halation_limits(float low, float high)
{
    const HalationLanes zero = halation_splat(0.0f);
    return HalationLimits{low, high, halation_key_of(zero, zero, low, high)};
}

/// k(L) of the lumas l: the logarithm taken lane by lane only where a luma is above 1 (rare away from
/// lights); lanes that are all up to 1 take the dark key.
__device__ __forceinline__ HalationLanes halation_key(HalationLanes l, const HalationLimits& limits)
{
    if (!halation_any(l > 1.0f))
        return limits.dark;
    float lf[HALATION_LANES], xf[HALATION_LANES];
    halation_store(lf, l);
    for (int j = 0; j < HALATION_LANES; ++j)
        xf[j] = lf[j] > 1.0f ? log2f(lf[j]) * 0.25f : 0.0f;
    return halation_key_of(halation_load(xf), l, limits.low, limits.high);
}

/// m = k(L) L / (L + 4) of luma L (see kernel_halation_mask).
__device__ __forceinline__ HalationLanes halation_mask_value(HalationLanes l, HalationLanes k)
{
    return k * l / (l + 4.0f);
}

/// Whether any pixel of a run of n, padded with zeros to whole groups of lanes, has light nearby: glow in red
/// or green, or mask in red. On the CPU two pixels per comparison, the lanes gathered once at the end.
__device__ __forceinline__ bool halation_run_lit(const float4* g, const float4* m, int n)
{
#ifdef __CUDACC__
    bool lit = false;
    for (int i = 0; i < n; ++i)
        lit |= (g[i].x > 0.0f) | (g[i].y > 0.0f) | (m[i].x > 0.0f);
    return lit;
#else
    const __m256 zero = _mm256_setzero_ps();
    __m256 glow = zero, mask = zero;
    for (int i = 0; i < n; i += 2) {
        glow = _mm256_or_ps(glow, _mm256_cmp_ps(_mm256_loadu_ps(&g[i].x), zero, _CMP_GT_OQ));
        mask = _mm256_or_ps(mask, _mm256_cmp_ps(_mm256_loadu_ps(&m[i].x), zero, _CMP_GT_OQ));
    }
    return ((_mm256_movemask_ps(glow) & 0x33) | (_mm256_movemask_ps(mask) & 0x11)) != 0;
#endif
}

/// Highlight mask at the working size: with L the luma of the source averaged over the area the mask pixel
/// covers (so a small light of a large frame still counts), m = k(L) L / (L + 4) in every channel: how
/// strongly a light shows through its glow, growing with its brightness towards 1. The host dilates it
/// (by 4 to 6 pixels) and blurs red and green by the glow radii, so afterwards red is the wide, soft part
/// of the red glow (the light the base spreads furthest) and says where the glow lands.
extern "C" __global__ void kernel_halation_mask(Texture2DArg source, Texture2DArg mask, float low, float high)
{
    const int mask_width = int(mask.width), mask_height = int(mask.height);
    const HalationLimits limits = halation_limits(low, high);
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
            pad_run(run, n, HALATION_LANES);
            for (int i = 0; i < n; i += HALATION_LANES) {
                HalationLanes r, g, b, a;
                halation_channels(run + i, r, g, b, a);
                const HalationLanes l = halation_luma(r, g, b);
                const HalationLanes m = halation_mask_value(l, halation_key(l, limits));
                halation_pixels(m, m, m, m, run + i);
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
    const HalationLimits limits = halation_limits(low, high);
    VANTELOR_ROW(y, glow.height)
    {
        const MatchingRow in = matching_row(working, glow, y);
        const TexelRow out = texel_row(glow, y);
        VANTELOR_COLUMN_RUNS(x0, n, glow.width)
        {
            float4 run[VANTELOR_RUN];
            read_matching_run(in, x0, n, run);
            pad_run(run, n, HALATION_LANES);
            for (int i = 0; i < n; i += HALATION_LANES) {
                HalationLanes r, g, b, a;
                halation_channels(run + i, r, g, b, a);
                const HalationLanes zero = halation_splat(0.0f);
                const HalationLanes k = halation_key(halation_luma(r, g, b), limits);
                // E = max(c, 0) k per colour channel, then at the glow's level; alpha k.
                halation_pixels(halation_max(r, zero) * k * halation_glow_level,
                                halation_max(g, zero) * k * halation_glow_level,
                                halation_max(b, zero) * k * halation_glow_level, k, run + i);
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
    const float blue_opacity = blue_compensation * opacity;
    const HalationLimits limits = halation_limits(low, high);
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
                pad_run(s, n, HALATION_LANES);
                pad_run(c, n, HALATION_LANES);
                for (int i = 0; i < n; i += HALATION_LANES) {
                    HalationLanes r, g, b, a, sr, sg, sb, sa;
                    halation_channels(c + i, r, g, b, a);
                    halation_channels(s + i, sr, sg, sb, sa);
                    const HalationLanes k = halation_key(halation_luma(r, g, b), limits);
                    halation_pixels(k, k, k, sa, s + i);
                }
                write_texel_span(out, x0, n, s);
            }
            continue;
        }
        const MatchingRow blurred = matching_row(glow, destination, y), spread = matching_row(mask, destination, y);
        const MatchingRow gates = matching_row(gate, destination, y);
        // Reduced working, glow and mask textures of one width share their horizontal taps.
        const bool shared_taps = !work.same_size && !work.single && !blurred.same_size && !blurred.single &&
                                 !spread.same_size && !spread.single && glow.width == working.width &&
                                 mask.width == working.width;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            // Without light nearby (no glow, no mask) a pixel gains nothing and is written as read: a run
            // without any is copied and reads neither the working image nor the gate.
            float4 s[VANTELOR_RUN], g[VANTELOR_RUN], m[VANTELOR_RUN];
            AxisRun taps;
            if (shared_taps)
                matching_axes(work, x0, n, taps);
            const AxisRun* columns = shared_taps ? &taps : nullptr;
            read_matching_run(blurred, x0, n, g, columns);
            read_matching_run(spread, x0, n, m, columns);
            pad_run(g, n, HALATION_LANES);
            pad_run(m, n, HALATION_LANES);
            if (!halation_run_lit(g, m, n)) {
                copy_texel_run(in, out, x0, n);
                continue;
            }
            read_texel_span(in, x0, n, s);
            float4 c[VANTELOR_RUN];
            float gate_level[VANTELOR_RUN];
            read_matching_run(work, x0, n, c, columns);
            if (one_gate) {
                for (int i = 0; i < n; ++i)
                    gate_level[i] = single_gate;
            } else {
                float4 gate_run[VANTELOR_RUN];
                read_matching_run(gates, x0, n, gate_run);
                for (int i = 0; i < n; ++i)
                    gate_level[i] = __saturatef(gate_run[i].x);
            }
            pad_run(s, n, HALATION_LANES);
            pad_run(c, n, HALATION_LANES);
            for (int i = n; i % HALATION_LANES != 0; ++i)
                gate_level[i] = 0.0f;
            for (int i = 0; i < n; i += HALATION_LANES) {
                HalationLanes gr, gg, gb, ga, mr, mg, mb, ma;
                halation_channels(g + i, gr, gg, gb, ga);
                halation_channels(m + i, mr, mg, mb, ma);
                const HalationMask lit = (gr > 0.0f) | (gg > 0.0f) | (mr > 0.0f);
                if (!halation_any(lit))
                    continue;
                const HalationLanes zero = halation_splat(0.0f);
                HalationLanes cr, cg, cb, ca;
                halation_channels(c + i, cr, cg, cb, ca);
                const HalationLanes lw = halation_luma(cr, cg, cb);
                const HalationLanes k_w = halation_key(lw, limits);
                const HalationLanes er = halation_max(cr, zero) * k_w, eg = halation_max(cg, zero) * k_w;
                const HalationLanes wide = halation_max(mr - k_w * lw / (lw + 4.0f), zero);
                const HalationLanes hr = halation_max(gr * gain - 0.15f * er, zero) + 0.2f * wide * wide;
                const HalationLanes hg = halation_max(gg * gain - 0.15f * eg, zero);
                const HalationLanes tr = hr * hr / (hr + tau), tg = hg * hg / (hg + tau);
                // a = t^(n^1.5) where t > 0, lane by lane (t is 0 for most lit pixels too).
                HalationLanes ar = zero, ag = zero;
                if (halation_any(lit & ((tr > 0.0f) | (tg > 0.0f)))) {
                    float trf[HALATION_LANES], tgf[HALATION_LANES], arf[HALATION_LANES], agf[HALATION_LANES];
                    halation_store(trf, tr);
                    halation_store(tgf, tg);
                    for (int j = 0; j < HALATION_LANES; ++j) {
                        arf[j] = trf[j] > 0.0f ? __powf(trf[j], n_power) : 0.0f;
                        agf[j] = tgf[j] > 0.0f ? __powf(tgf[j], n_power) : 0.0f;
                    }
                    ar = halation_load(arf);
                    ag = halation_min(halation_load(agf), ar);
                }
                HalationLanes pr, pg, pb, pa;
                halation_channels(s + i, pr, pg, pb, pa);
                const HalationLanes u = halation_saturate((halation_luma(pr, pg, pb) - 1.0f) * (1.0f / 3.0f));
                const HalationLanes k = opacity * halation_load(gate_level + i) * (1.0f - u * u * (3.0f - 2.0f * u));
                const HalationLanes bc = halation_saturate(blue_opacity * halation_saturate(4.0f * mr));
                const HalationLanes rz = pb + (halation_min(halation_min(pr, pg), pb) - pb) * bc;
                halation_pixels(lit ? pr + k * ar : pr, lit ? pg + k * 0.4f * ag : pg, lit ? rz : pb, pa, s + i);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_halation_layer, 512);  // over 64 registers a thread (ptxas)
