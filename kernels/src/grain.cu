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

#include <vantelor_matching.h>

/// sqrt(3): a uniform value in [-1, 1] times it has unit variance.
#define GRAIN_UNIT 1.7320508f
/// Standard deviation of the added grain per unit of strength at full tone weight.
#define GRAIN_STRENGTH 0.2f
/// The 8-bit grain texture stores g as 0.5 + g x GRAIN_8BIT (clamped to [0, 1] by the storage).
#define GRAIN_8BIT 0.125f

/// A 32-bit integer hash (two rounds of multiply-xorshift) of a cell and a seed.
__device__ __forceinline__ unsigned int grain_hash(int x, int y, unsigned int seed)
{
    unsigned int h = unsigned(x) * 0x8da6b343u ^ unsigned(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

/// The four unit-variance values of cell (x, y) mixed into one grain texel (alpha 1) by the weights of
/// the shared and the own values.
__device__ __forceinline__ float4 grain_cell(int x, int y, unsigned int seed, float shared_weight, float own_weight)
{
    const unsigned int h = grain_hash(x, y, seed);
    const unsigned int h2 = grain_hash(x, y, seed ^ 0x5bd1e995u);
    const float scale = GRAIN_UNIT / 32767.5f;
    const float shared = (float(h & 0xffffu) - 32767.5f) * scale;
    const float r = (float(h >> 16) - 32767.5f) * scale;
    const float g = (float(h2 & 0xffffu) - 32767.5f) * scale;
    const float b = (float(h2 >> 16) - 32767.5f) * scale;
    const float s = shared_weight * shared;
    return make_float4(s + own_weight * r, s + own_weight * g, s + own_weight * b, 1.0f);
}

/// The seed of a launch from its random draw in [0, 1).
__device__ __forceinline__ unsigned int grain_seed(float draw)
{
    return unsigned(fminf(fmaxf(draw, 0.0f), 1.0f) * 4294967040.0f);
}

/// Weight of the tones at luma l (clamped to [0, 1]) between the shadows, mid-tone and highlight
/// strengths: (1 - l)^2 s + 2 l (1 - l) m + l^2 h.
__device__ __forceinline__ float grain_tone_weight(float l, float shadows, float midtones, float highlights)
{
    const float t = fminf(fmaxf(l, 0.0f), 1.0f);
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
        VANTELOR_COLUMN_RUNS(x0, n, grain.width)
        {
            float4 g[VANTELOR_RUN];
            for (int i = 0; i < n; ++i) {
                const float fx = float(x0 + i) + 0.5f;
                const int cx = int(floorf(c * fx - s * fy)), cy = int(floorf(s * fx + c * fy));
                g[i] = grain_cell(cx, cy, seed, shared_weight, own_weight);
                if (eight_bit)
                    g[i] = make_float4(0.5f + g[i].x * GRAIN_8BIT, 0.5f + g[i].y * GRAIN_8BIT,
                                       0.5f + g[i].z * GRAIN_8BIT, 1.0f);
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

/// Adds grain g (unit variance) to the colour: destination.rgb = source + g x GRAIN_STRENGTH x amount x
/// tone weight x max(luma, 1) x gate, so lights above white keep their share of grain; alpha kept.
__device__ __forceinline__ float4 grain_add(float4 s, float4 g, float amount, float shadows, float midtones,
                                            float highlights, float gate)
{
    const float l = luma(s);
    const float k =
        GRAIN_STRENGTH * amount * grain_tone_weight(l, shadows, midtones, highlights) * fmaxf(l, 1.0f) * gate;
    return make_float4(s.x + g.x * k, s.y + g.y * k, s.z + g.z * k, s.w);
}

/// The canvas grain on the frame, in place: each pixel averages the grain texture over its footprint
/// (four bilinear samples at the quarter points of the footprint, which is the canvas's texels per pixel
/// divided by `scale`, so a larger scale shows larger grain) and adds it by grain_add. The grain texture
/// is read, the frame only at the own pixel.
__device__ __forceinline__ void grain_resample(const Texture2DArg& source, const Texture2DArg& destination,
                                               const Texture2DArg& grain, float scale, float amount, float shadows,
                                               float midtones, float highlights, const Texture2DArg& mask,
                                               bool eight_bit)
{
    const float zoom = 1.0f / fmaxf(scale, 1e-3f);
    const float fx = float(grain.width) / float(destination.width) * zoom;
    const float fy = float(grain.height) / float(destination.height) * zoom;
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const MatchingRow gate = matching_row(mask, destination, y);
        const TexelRow out = texel_row(destination, y);
        const float v = (float(y) + 0.5f) * fy;
        const LinearRows top = linear_rows(grain, v - 0.25f * fy), bottom = linear_rows(grain, v + 0.25f * fy);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 s[VANTELOR_RUN];
            float4 m[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            read_matching_run(gate, x0, n, m);
            for (int i = 0; i < n; ++i) {
                const float u = (float(x0 + i) + 0.5f) * fx;
                const LinearAxis left = linear_axis(u - 0.25f * fx, int(grain.width));
                const LinearAxis right = linear_axis(u + 0.25f * fx, int(grain.width));
                float4 g = scale4(add4(add4(sample_linear(top, left), sample_linear(top, right)),
                                       add4(sample_linear(bottom, left), sample_linear(bottom, right))),
                                  0.25f);
                if (eight_bit)
                    g = make_float4((g.x - 0.5f) / GRAIN_8BIT, (g.y - 0.5f) / GRAIN_8BIT, (g.z - 0.5f) / GRAIN_8BIT,
                                    1.0f);
                s[i] = grain_add(s[i], g, amount, shadows, midtones, highlights, m[i].x);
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
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 p[VANTELOR_RUN];
            read_matching_run(in, x0, n, p);
            for (int i = 0; i < n; ++i) {
                const float fx = float(x0 + i) + 0.5f;
                const float qx = c * fx - s * fy - 0.5f, qy = s * fx + c * fy - 0.5f;
                const float bx = floorf(qx), by = floorf(qy);
                const float tx = qx - bx, ty = qy - by;
                const int ix = int(bx), iy = int(by);
                const float w00 = (1.0f - tx) * (1.0f - ty), w10 = tx * (1.0f - ty), w01 = (1.0f - tx) * ty,
                            w11 = tx * ty;
                float4 g = scale4(grain_cell(ix, iy, seed, shared_weight, own_weight), w00);
                g = madd4(g, grain_cell(ix + 1, iy, seed, shared_weight, own_weight), w10);
                g = madd4(g, grain_cell(ix, iy + 1, seed, shared_weight, own_weight), w01);
                g = madd4(g, grain_cell(ix + 1, iy + 1, seed, shared_weight, own_weight), w11);
                g = scale4(g, rsqrtf(w00 * w00 + w10 * w10 + w01 * w01 + w11 * w11));
                p[i] = grain_add(p[i], g, amount, shadows, midtones, highlights, 1.0f);
            }
            write_texel_span(out, x0, n, p);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_scan_grain);
