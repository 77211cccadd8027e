// Film halation: light that crossed the emulsion, reflected off the film base and exposed the red-sensitive
// layer again on its way back. The glow therefore comes from the brightest parts of the frame, from red
// light most and blue light hardly at all, spreads widest in red, less in green and not in blue, and adds
// to the image around its sources.
//
// The host runs the stage at a working size: the highlight mask ("kernel_halation_mask") and the glow source
// ("kernel_halation_contrast") are made there and blurred per channel (red widest, green by the hue, blue
// not at all), then "kernel_halation_layer" adds the glow to the full-size frame.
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
#include <vantelor_matching.h>

constexpr float halation_glow_level = 1.0f / 1024.0f;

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

/// e(c) above: what the red-sensitive layer sees of a light, white at 1.
__device__ __forceinline__ HalationLanes halation_exposure(HalationLanes r, HalationLanes g)
{
    const HalationLanes zero = halation_splat(0.0f);
    return (halation_max(r, zero) + 0.1f * halation_max(g, zero)) * (1.0f / 1.1f);
}

/// k(e) above, lane by lane; NaN feeds nothing.
__device__ __forceinline__ HalationLanes halation_key(HalationLanes e, float low, float high)
{
    const HalationLanes x = (e - 0.6f) * 2.5f;
    if (!(high > low))
        return x >= low ? halation_splat(1.0f) : halation_splat(0.0f);
    const HalationLanes t = halation_saturate((x - low) / (high - low));
    return t * t * (3.0f - 2.0f * t);
}

/// Whether any pixel of a run of n, padded with zeros to whole groups of lanes, has glow in red or green.
/// On the CPU two pixels per comparison, the lanes gathered once at the end.
__device__ __forceinline__ bool halation_run_lit(const float4* g, int n)
{
#ifdef __CUDACC__
    bool lit = false;
    for (int i = 0; i < n; ++i)
        lit |= (g[i].x > 0.0f) | (g[i].y > 0.0f);
    return lit;
#else
    const __m256 zero = _mm256_setzero_ps();
    __m256 glow = zero;
    for (int i = 0; i < n; i += 2)
        glow = _mm256_or_ps(glow, _mm256_cmp_ps(_mm256_loadu_ps(&g[i].x), zero, _CMP_GT_OQ));
    return (_mm256_movemask_ps(glow) & 0x33) != 0;
#endif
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
                for (int i = 0; i < n; ++i)
                    run[i] = box_average_of_pixel(source, mask_width, mask_height, x0 + i, y);
            pad_run(run, n, HALATION_LANES);
            for (int i = 0; i < n; i += HALATION_LANES) {
                HalationLanes r, g, b, a;
                halation_channels(run + i, r, g, b, a);
                const HalationLanes k = halation_key(halation_exposure(r, g), low, high);
                halation_pixels(k, k, k, k, run + i);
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
            pad_run(run, n, HALATION_LANES);
            for (int i = 0; i < n; i += HALATION_LANES) {
                HalationLanes r, g, b, a;
                halation_channels(run + i, r, g, b, a);
                const HalationLanes e = halation_exposure(r, g);
                const HalationLanes k = halation_key(e, low, high);
                const HalationLanes source = e * k * halation_glow_level;
                halation_pixels(source, source, source, k, run + i);
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_contrast);

/// Composes the glow onto the full-size source s. At each pixel, with G the blurred glow read at the
/// pixel's position (red and green spread, blue the working pixel's own S E, alpha its key):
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
                                                 Texture2DArg gate)
{
    (void)working;
    (void)global_diffusion;
    (void)power;
    const bool one_gate = gate.width == 1 && gate.height == 1;
    const float single_gate = one_gate ? __saturatef(read_texel(gate, 0, 0).x) : 0.0f;
    const float n0 = fminf(fmaxf(normalisation, 1e-3f), 1.0f);
    const float shoulder = 2.0f * (1.0f - n0 * sqrtf(n0));
    const float gain = 0.8f / halation_glow_level;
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
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            // Without glow a pixel gains nothing and is written as read: a run without any is copied and
            // reads neither the source's channels nor the gate.
            float4 s[VANTELOR_RUN], g[VANTELOR_RUN];
            read_matching_run(blurred, x0, n, g);
            pad_run(g, n, HALATION_LANES);
            if (!halation_run_lit(g, n)) {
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
            pad_run(s, n, HALATION_LANES);
            for (int i = n; i % HALATION_LANES != 0; ++i)
                gate_level[i] = 0.0f;
            for (int i = 0; i < n; i += HALATION_LANES) {
                HalationLanes gr, gg, own, own_key;
                halation_channels(g + i, gr, gg, own, own_key);
                const HalationMask lit = (gr > 0.0f) | (gg > 0.0f);
                if (!halation_any(lit))
                    continue;
                const HalationLanes zero = halation_splat(0.0f);
                const HalationLanes hr = gain * halation_max(gr - own, zero), hg = gain * halation_max(gg - own, zero);
                const HalationLanes tr = hr * hr / (hr + tau), tg = hg * hg / (hg + tau);
                const HalationLanes ar = tr / (1.0f + shoulder * tr);
                const HalationLanes ag = halation_min(tg / (1.0f + shoulder * tg), ar);
                HalationLanes pr, pg, pb, pa;
                halation_channels(s + i, pr, pg, pb, pa);
                const HalationLanes u = halation_saturate((halation_luma(pr, pg, pb) - 1.0f) * (1.0f / 3.0f));
                const HalationLanes k = opacity * halation_load(gate_level + i) * (1.0f - u * u * (3.0f - 2.0f * u));
                const HalationLanes add_r = k * ar, add_g = k * 0.3f * ag;
                const HalationLanes light = halation_key(halation_max(halation_max(pr, pg), pb), low, high);
                const HalationLanes bc = blue_compensation * halation_saturate(20.0f * add_r) * (1.0f - light);
                const HalationLanes rz = pb + (halation_min(halation_min(pr, pg), pb) - pb) * bc;
                halation_pixels(lit ? pr + add_r : pr, lit ? pg + add_g : pg, lit ? rz : pb, pa, s + i);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_halation_layer, 512);  // over 64 registers a thread (ptxas)
