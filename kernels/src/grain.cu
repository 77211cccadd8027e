// Film grain. The film stage draws grain at the film canvas's resolution ("kernel_film_grain_generator")
// and resamples it onto the frame with a strength that follows the frame's tones
// ("kernel_film_grain_resampler"); the scan stage draws finer grain at the frame's own resolution
// ("kernel_scan_grain").
//
// Grain values are drawn from an integer hash of a cell's position and the launch's random draw, so a
// frame's grain is new on every launch, never repeats across the canvas (no tiling) and costs no memory
// beyond the canvas. Each cell holds four uniform values in [-1, 1] scaled to unit variance: one shared
// by the three channels (the grain's brightness) and one per channel (its colour). Channel c is
//   g_c = sqrt(k) shared + sqrt(1 - k) own_c,  k the correlation of the channels in [0, 1]
// which keeps unit variance: k = 1 grey grain, k = 0 independent grain per channel.

#include <vantelor_lanes.h>
#include <vantelor_matching.h>

/// sqrt(3): a uniform value in [-1, 1] times it has unit variance.
#define GRAIN_UNIT 1.7320508f
/// Standard deviation of the added grain per unit of strength at full tone weight.
#define GRAIN_STRENGTH 0.2f
/// The 8-bit grain texture stores g as 0.5 + g x GRAIN_8BIT (clamped to [0, 1] by the storage).
#define GRAIN_8BIT 0.125f

/// The mean of the four samples of a pixel's footprint in the grain texture (see grain_resample); before
/// cpu/grain.h, whose run form of the samples ends in it.
__device__ __forceinline__ float4 grain_footprint(float4 top_left, float4 top_right, float4 bottom_left,
                                                  float4 bottom_right)
{
    return scale4(add4(add4(top_left, top_right), add4(bottom_left, bottom_right)), 0.25f);
}

// The hash of a lane's cell: on a GPU one 32-bit value; on the CPU eight in a vector (cpu/grain.h), so that
// a run's cells are hashed LANES at a time with the same integer operations.
#ifdef __CUDACC__
typedef unsigned int GrainBits;

/// float(x) + 0.5: the centre of column x.
__device__ __forceinline__ Lanes grain_centres(int x)
{
    return float(x) + 0.5f;
}

/// The bits of int(floorf(v)).
__device__ __forceinline__ GrainBits grain_cell_index(Lanes v)
{
    return unsigned(int(floorf(v)));
}

/// float(b), for b below 2^31.
__device__ __forceinline__ Lanes grain_bits_value(GrainBits b)
{
    return float(b);
}

/// rsqrtf (the CPU's lanes compute it as the CPU layer does: 1 / sqrtf(x)).
__device__ __forceinline__ Lanes grain_rsqrt(Lanes x)
{
    return rsqrtf(x);
}
#else
#include <cpu/grain.h>
#endif

/// A 32-bit integer hash (two rounds of multiply-xorshift) of a cell (x, y), as the bits of its integer
/// coordinates, and a seed.
__device__ __forceinline__ GrainBits grain_hash(GrainBits x, GrainBits y, unsigned int seed)
{
    GrainBits h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

/// The grain of a cell's 16 hash bits: uniform in [-1, 1] scaled to unit variance.
__device__ __forceinline__ Lanes grain_unit(GrainBits bits)
{
    const float scale = GRAIN_UNIT / 32767.5f;
    return (grain_bits_value(bits) - 32767.5f) * scale;
}

/// The three channels of the grain of cell (x, y): its four unit-variance values mixed by the weights of
/// the shared and the own values.
__device__ __forceinline__ void grain_cell(GrainBits x, GrainBits y, unsigned int seed, float shared_weight,
                                           float own_weight, Lanes& r, Lanes& g, Lanes& b)
{
    const GrainBits h = grain_hash(x, y, seed);
    const GrainBits h2 = grain_hash(x, y, seed ^ 0x5bd1e995u);
    const Lanes s = shared_weight * grain_unit(h & 0xffffu);
    r = s + own_weight * grain_unit(h >> 16);
    g = s + own_weight * grain_unit(h2 & 0xffffu);
    b = s + own_weight * grain_unit(h2 >> 16);
}

/// The seed of a launch from its random draw in [0, 1).
__device__ __forceinline__ unsigned int grain_seed(float draw)
{
    return unsigned(fminf(fmaxf(draw, 0.0f), 1.0f) * 4294967040.0f);
}

/// Weight of the tones at luma l (clamped to [0, 1]) between the shadows, mid-tone and highlight
/// strengths: (1 - l)^2 s + 2 l (1 - l) m + l^2 h.
__device__ __forceinline__ Lanes grain_tone_weight(Lanes l, float shadows, float midtones, float highlights)
{
    const Lanes t = lanes_min(lanes_max(l, lanes_splat(0.0f)), lanes_splat(1.0f));
    return (1.0f - t) * (1.0f - t) * shadows + 2.0f * t * (1.0f - t) * midtones + t * t * highlights;
}

/// The grain's cells: square cells of cluster x scale texels (at least half a texel) on a lattice turned by
/// `rotation` radians, so the cells line up with neither axis of the frame. Every texel of `grain` gets
/// the grain of the cell its centre lies in; stored as 0.5 + g / 8 when `eight_bit`. The frame (argument
/// 0) is not read; `option_a` and `option_b` select these cells and are 1.
__device__ __forceinline__ void grain_generate(const Texture2DArg& grain, float cluster, float scale, float color,
                                               float rotation, float draw, bool eight_bit)
{
    const float k = fminf(fmaxf(color, 0.0f), 1.0f);
    const float shared_weight = sqrtf(k), own_weight = sqrtf(1.0f - k);
    const float inv = 1.0f / fmaxf(cluster * scale, 0.5f);
    const float c = cosf(rotation) * inv, s = sinf(rotation) * inv;
    const unsigned int seed = grain_seed(draw);
    VANTELOR_ROW(y, grain.height)
    {
        const TexelRow out = texel_row(grain, y);
        const float fy = float(y) + 0.5f;
        const float sy = s * fy, cy = c * fy;
        VANTELOR_COLUMN_RUNS(x0, n, grain.width)
        {
            float4 g[VANTELOR_RUN];
            for (int i = 0; i < n; i += LANES) {
                const Lanes fx = grain_centres(x0 + i);
                Lanes r, gg, b;
                grain_cell(grain_cell_index(c * fx - sy), grain_cell_index(s * fx + cy), seed, shared_weight,
                           own_weight, r, gg, b);
                if (eight_bit) {
                    r = 0.5f + r * GRAIN_8BIT;
                    gg = 0.5f + gg * GRAIN_8BIT;
                    b = 0.5f + b * GRAIN_8BIT;
                }
                lanes_pixels(r, gg, b, lanes_splat(1.0f), g + i);
            }
            write_texel_span(out, x0, n, g);
        }
    }
}

extern "C" __global__ void kernel_film_grain_generator(Texture2DArg /*frame*/, Texture2DArg grain, int /*option_a*/,
                                                       float cluster, float scale, int /*option_b*/, float color,
                                                       float rotation, float draw)
{
    grain_generate(grain, cluster, scale, color, rotation, draw, false);
}
VANTELOR_ROW_KERNEL(kernel_film_grain_generator);

extern "C" __global__ void kernel_film_grain_generator_8bit(Texture2DArg /*frame*/, Texture2DArg grain,
                                                            int /*option_a*/, float cluster, float scale,
                                                            int /*option_b*/, float color, float rotation, float draw)
{
    grain_generate(grain, cluster, scale, color, rotation, draw, true);
}
VANTELOR_ROW_KERNEL(kernel_film_grain_generator_8bit);

/// A channel v with the grain's deviation d added, never below 0 where v is not: v + d down to half of v,
/// below that e^2 / (2e - (v + d)) with e = v / 2, which meets v + d with the same slope and falls towards
/// 0 without reaching it. Film grain varies density, so it can darken a dark area only towards black;
/// added as it is, the grain of the dark ground drove it below 0, which a later log or power turns into
/// NaN. Where the grain stays above half the channel, on every tone but the darkest, it is added as it is.
/// A negative channel (a colour outside the working gamut) takes the grain as it is.
__device__ __forceinline__ Lanes grain_bounded(Lanes v, Lanes d)
{
    const Lanes x = v + d, e = 0.5f * v;
    return (x < e) & (v >= 0.0f) ? e * e / (2.0f * e - x) : x;
}

/// Adds grain g (unit variance) to the colour (r, g, b): g x GRAIN_STRENGTH x amount x tone weight x
/// max(luma, 1) x gate, so lights above white keep their share of grain, by grain_bounded.
__device__ __forceinline__ void grain_add(Lanes& r, Lanes& g, Lanes& b, Lanes gr, Lanes gg, Lanes gb, float amount,
                                          float shadows, float midtones, float highlights, Lanes gate)
{
    const Lanes l = 0.2126f * r + 0.7152f * g + 0.0722f * b;  // luma
    const Lanes k = GRAIN_STRENGTH * amount * grain_tone_weight(l, shadows, midtones, highlights) *
                    lanes_max(l, lanes_splat(1.0f)) * gate;
    r = grain_bounded(r, gr * k);
    g = grain_bounded(g, gg * k);
    b = grain_bounded(b, gb * k);
}

/// The canvas grain on the frame, in place: each pixel averages the grain texture over its footprint
/// (four bilinear samples at the quarter points of the footprint, which is the canvas's texels per pixel
/// divided by `scale`, so a larger scale shows larger grain) and adds it by grain_add. The grain texture
/// is read, the frame only at the own pixel; a run's pixels are added on lanes.
__device__ __forceinline__ void grain_resample(const Texture2DArg& source, const Texture2DArg& destination,
                                               const Texture2DArg& grain, float scale, float amount, float shadows,
                                               float midtones, float highlights, const Texture2DArg& mask,
                                               bool eight_bit)
{
    const float zoom = 1.0f / fmaxf(scale, 1e-3f);
    const float fx = float(grain.width) / float(destination.width) * zoom;
    const float fy = float(grain.height) / float(destination.height) * zoom;
    const float quarter = 0.25f * fx;
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const MatchingRow gate = matching_row(mask, destination, y);
        const TexelRow out = texel_row(destination, y);
        const float v = (float(y) + 0.5f) * fy;
        const LinearRows top = linear_rows(grain, v - 0.25f * fy), bottom = linear_rows(grain, v + 0.25f * fy);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 s[VANTELOR_RUN], m[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            read_matching_run(gate, x0, n, m);
            // The mean of each pixel's footprint: bilinear samples at its left and right quarter points along
            // the top and the bottom rows.
            float4 g[VANTELOR_RUN];
            bool sampled = false;
#ifndef __CUDACC__
            sampled = cpu::grain_footprints(top, bottom, int(grain.width), x0, n, fx, quarter, g);
#endif
            // One loop over the run, LANES pixels at a time, so that a GPU thread's one pixel flows through
            // it in registers.
            for (int i = 0; i < n; i += LANES) {
                float gates[LANES];
                for (int k = 0; k < LANES; ++k) {
                    const int j = i + k;
                    if (j >= n) {  // lanes past the run
                        s[j] = g[j] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
                        gates[k] = 0.0f;
                        continue;
                    }
                    if (!sampled) {
                        const float u = (float(x0 + j) + 0.5f) * fx;
                        const LinearAxis left = linear_axis(u - quarter, int(grain.width));
                        const LinearAxis right = linear_axis(u + quarter, int(grain.width));
                        g[j] = grain_footprint(sample_linear(top, left), sample_linear(top, right),
                                               sample_linear(bottom, left), sample_linear(bottom, right));
                    }
                    if (eight_bit)
                        g[j] = make_float4((g[j].x - 0.5f) / GRAIN_8BIT, (g[j].y - 0.5f) / GRAIN_8BIT,
                                           (g[j].z - 0.5f) / GRAIN_8BIT, 1.0f);
                    gates[k] = m[j].x;
                }
                Lanes r, gn, b, a, gr, gg, gb, ga;
                lanes_channels(s + i, r, gn, b, a);
                lanes_channels(g + i, gr, gg, gb, ga);
                grain_add(r, gn, b, gr, gg, gb, amount, shadows, midtones, highlights, lanes_load(gates));
                lanes_pixels(r, gn, b, a, s + i);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}

extern "C" __global__ void kernel_film_grain_resampler(Texture2DArg source, Texture2DArg destination,
                                                       Texture2DArg grain, float scale, float amount, float shadows,
                                                       float midtones, float highlights, Texture2DArg mask)
{
    grain_resample(source, destination, grain, scale, amount, shadows, midtones, highlights, mask, false);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_film_grain_resampler, 512);  // over 64 registers a thread (ptxas)

extern "C" __global__ void kernel_film_grain_resampler_8bit(Texture2DArg source, Texture2DArg destination,
                                                            Texture2DArg grain, float scale, float amount,
                                                            float shadows, float midtones, float highlights,
                                                            Texture2DArg mask)
{
    grain_resample(source, destination, grain, scale, amount, shadows, midtones, highlights, mask, true);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_film_grain_resampler_8bit, 512);  // over 64 registers a thread (ptxas)

/// Scan grain, in place at the frame's resolution: cells of size size x cluster / 4 pixels (size follows
/// the frame's resolution; about one pixel at 1920 x 1080 with the defaults, never below half a pixel) on
/// a lattice turned by `rotation`, interpolated bilinearly between cell centres and divided by the root of
/// the sum of the squared weights, so the grain is smooth and of unit variance at every position (no
/// pattern of the lattice). Added by grain_add without a gate. `option_b` is 1. Only the own pixel is read.
extern "C" __global__ void kernel_scan_grain(Texture2DArg source, Texture2DArg destination, float size, float amount,
                                             float shadows, float midtones, float highlights, float cluster,
                                             int /*option_b*/, float color, float rotation, float draw)
{
    const float k = fminf(fmaxf(color, 0.0f), 1.0f);
    const float shared_weight = sqrtf(k), own_weight = sqrtf(1.0f - k);
    const float inv = 1.0f / fmaxf(size * cluster * 0.25f, 0.5f);
    const float c = cosf(rotation) * inv, s = sinf(rotation) * inv;
    const unsigned int seed = grain_seed(draw);
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        const float fy = float(y) + 0.5f;
        const float sy = s * fy, cy = c * fy;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 p[VANTELOR_RUN];
            read_matching_run(in, x0, n, p);
            pad_run(p, n, LANES);
            for (int i = 0; i < n; i += LANES) {
                const Lanes fx = grain_centres(x0 + i);
                const Lanes qx = c * fx - sy - 0.5f, qy = s * fx + cy - 0.5f;
                const Lanes bx = lanes_floor(qx), by = lanes_floor(qy);
                const Lanes tx = qx - bx, ty = qy - by;
                const GrainBits ix = grain_cell_index(bx), iy = grain_cell_index(by);
                const Lanes w[4] = {(1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty, tx * ty};
                // The four cells around the position, each channel weighted and summed in order.
                Lanes g[3];
                for (int k = 0; k < 4; ++k) {
                    Lanes cell[3];
                    grain_cell(ix + unsigned(k & 1), iy + unsigned(k >> 1), seed, shared_weight, own_weight, cell[0],
                               cell[1], cell[2]);
                    for (int j = 0; j < 3; ++j)
                        g[j] = k == 0 ? cell[j] * w[0] : g[j] + cell[j] * w[k];
                }
                const Lanes norm = grain_rsqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
                Lanes r, gg, b, a;
                lanes_channels(p + i, r, gg, b, a);
                grain_add(r, gg, b, g[0] * norm, g[1] * norm, g[2] * norm, amount, shadows, midtones, highlights,
                          lanes_splat(1.0f));
                lanes_pixels(r, gg, b, a, p + i);
            }
            write_texel_span(out, x0, n, p);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_scan_grain);
