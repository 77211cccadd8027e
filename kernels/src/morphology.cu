// Neighbourhood operators run as two one-dimensional passes, (1, 0) then (0, 1), each from one texture into
// another: together they cover the square of side 2 radius + 1 around the pixel. Their output never is
// their input.

#include <vantelor_filters.h>

/// Where the taps of output row y lie in the input: the row of the centre tap (the output's row, or the
/// matching position on an input of another size) and, when the direction stays in one row, that row
/// resolved once for every tap of the row.
struct AlongRow {
    bool same_size;
    bool one_row;
    int y;
    TexelRow row;
};

__device__ __forceinline__ AlongRow along_row(const Texture2DArg& input, const Texture2DArg& output, int y,
                                              int2 direction)
{
    AlongRow r{};
    r.same_size = input.width == output.width && input.height == output.height;
    r.y = r.same_size ? y : int(source_position(input, output, 0, y).y);
    r.one_row = direction.y == 0;
    if (r.one_row)
        r.row = texel_row(input, min(max(r.y, 0), int(input.height) - 1));
    return r;
}

/// The input column of the centre tap of output column x.
__device__ __forceinline__ int along_column(const AlongRow& r, const Texture2DArg& input, const Texture2DArg& output,
                                            int x)
{
    return r.same_size ? x : int(source_position(input, output, x, 0).x);
}

/// The input texel k steps along `direction` from the centre tap at column sx of the row, clamped to the
/// input.
__device__ __forceinline__ float4 read_along(const AlongRow& r, const Texture2DArg& input, int sx, int k,
                                             int2 direction)
{
    const int tx = min(max(sx + k * direction.x, 0), int(input.width) - 1);
    if (r.one_row)
        return read_texel(r.row, tx);
    return read_texel(texel_row(input, min(max(r.y + k * direction.y, 0), int(input.height) - 1)), tx);
}

/// A texel's four channels as the neighbourhood operators combine them: the float4 itself on a GPU, one
/// vector register on the CPU, so that a running result stays in a register.
#ifdef __CUDACC__
typedef float4 MorphLanes;
#else
typedef ::cudacpu::device::lanes4 MorphLanes;
#endif

__device__ __forceinline__ MorphLanes morph_lanes(float4 v)
{
    MorphLanes r;
    memcpy(&r, &v, sizeof r);
    return r;
}

__device__ __forceinline__ float4 morph_texel(MorphLanes v)
{
    float4 r;
    memcpy(&r, &v, sizeof r);
    return r;
}

/// fmaxf (Max) or fminf channel by channel: a where a > b (a < b for the minimum) or b is NaN, else b. The
/// CPU compares the four channels at once.
template <bool Max>
__device__ __forceinline__ MorphLanes extreme4(MorphLanes a, MorphLanes b)
{
#ifdef __CUDACC__
    if (Max)
        return make_float4(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z), fmaxf(a.w, b.w));
    return make_float4(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z), fminf(a.w, b.w));
#else
    return ((Max ? a > b : a < b) | (b != b)) ? a : b;
#endif
}

/// The extreme of the 2 radius + 1 texels along the direction from input column sx of the row (see
/// rank_filter), taken pixel by pixel.
template <bool Max>
__device__ __forceinline__ float4 rank_at(const AlongRow& along, const Texture2DArg& input, int sx, int radius,
                                          int2 direction)
{
    MorphLanes v = morph_lanes(read_along(along, input, sx, 0, direction));
    for (int k = 1; k <= radius; ++k)
        v = extreme4<Max>(v, extreme4<Max>(morph_lanes(read_along(along, input, sx, k, direction)),
                                           morph_lanes(read_along(along, input, sx, -k, direction))));
    return morph_texel(v);
}

/// A texel's chroma: its colour minus its Rec. 709 luma, alpha 0; on the CPU in vector lanes throughout, the
/// luma summed in luma()'s order, (0.2126 r + 0.7152 g) + 0.0722 b.
__device__ __forceinline__ MorphLanes chroma_of_texel(float4 c)
{
#ifdef __CUDACC__
    const float l = luma(c);
    return make_float4(c.x - l, c.y - l, c.z - l, 0.0f);
#else
    typedef int Bits __attribute__((vector_size(16)));
    const MorphLanes v = morph_lanes(c), p = v * MorphLanes{0.2126f, 0.7152f, 0.0722f, 0.0f};
    const MorphLanes l = __builtin_shuffle(p, Bits{0, 0, 0, 0}) + __builtin_shuffle(p, Bits{1, 1, 1, 1}) +
                         __builtin_shuffle(p, Bits{2, 2, 2, 2});
    return MorphLanes(Bits(v - l) & Bits{-1, -1, -1, 0});
#endif
}

/// a + b channel by channel.
__device__ __forceinline__ MorphLanes add_lanes(MorphLanes a, MorphLanes b)
{
#ifdef __CUDACC__
    return add4(a, b);
#else
    return a + b;
#endif
}

/// The pixel's own luma and alpha with the mean chroma `share` x sum.
__device__ __forceinline__ float4 with_mean_chroma(float4 own, MorphLanes sum, float share)
{
    const float4 chroma = scale4(morph_texel(sum), share);
    const float l = luma(own);
    return make_float4(l + chroma.x, l + chroma.y, l + chroma.z, own.w);
}

/// The edge values of the central differences gx and gy: saturate(strength * |g|) for red, green and blue,
/// alpha the largest of the three; on the CPU the three channels at once.
__device__ __forceinline__ float4 edge_values(float4 gx, float4 gy, float strength)
{
#ifdef __CUDACC__
    const float r = __saturatef(strength * sqrtf(gx.x * gx.x + gy.x * gy.x));
    const float g = __saturatef(strength * sqrtf(gx.y * gx.y + gy.y * gy.y));
    const float b = __saturatef(strength * sqrtf(gx.z * gx.z + gy.z * gy.z));
    return make_float4(r, g, b, fmaxf(r, fmaxf(g, b)));
#else
    const MorphLanes x = morph_lanes(gx), y = morph_lanes(gy), zero = {}, one = zero + 1.0f;
    const MorphLanes m = strength * MorphLanes(_mm_sqrt_ps(__m128(x * x + y * y)));
    const float4 e = morph_texel(m > zero ? (m < one ? m : one) : zero);  // __saturatef: NaN becomes 0
    return make_float4(e.x, e.y, e.z, fmaxf(e.x, fmaxf(e.y, e.z)));
#endif
}

/// The three column coordinates of an edge pixel's samples: after (+ width), before (- width) and at it.
struct EdgeColumns {
    LinearAxis after, before, at;
};

/// The edge value of pixel x from its samples along the rows of its row coordinate (level: after and
/// before), below and above it.
__device__ __forceinline__ float4 edge_at(const LinearRows& level, const LinearRows& below, const LinearRows& above,
                                          const EdgeColumns& c, float strength)
{
    const float4 gx = scale4(add4(sample_linear(level, c.after), scale4(sample_linear(level, c.before), -1.0f)), 0.5f);
    const float4 gy = scale4(add4(sample_linear(below, c.at), scale4(sample_linear(above, c.at), -1.0f)), 0.5f);
    return edge_values(gx, gy, strength);
}

/// The column coordinates of edge pixel x's samples.
__device__ __forceinline__ EdgeColumns edge_columns(const Texture2DArg& blurred, const Texture2DArg& edges, int x,
                                                    float width)
{
    const float px = source_position(blurred, edges, x, 0).x;
    const int w = int(blurred.width);
    return EdgeColumns{linear_axis(px + width, w), linear_axis(px - width, w), linear_axis(px, w)};
}

#ifndef __CUDACC__
#include <cpu/morphology.h>  // the CPU's run forms of the passes below
#endif

/// The extreme (Max: the maximum, else the minimum) of the 2 radius + 1 texels along the direction,
/// combined outwards from the centre: v = t(0), then v = extreme(v, extreme(t(k), t(-k))) for k = 1..radius.
/// On the CPU a row along an axis at equal sizes is folded tap by tap over whole runs of texels
/// (cpu::rank_row).
template <bool Max>
__device__ __forceinline__ void rank_filter(const Texture2DArg& input, const Texture2DArg& output, int radius,
                                            int2 direction)
{
    VANTELOR_ROW(y, output.height)
    {
        const TexelRow out = texel_row(output, y);
        const AlongRow along = along_row(input, output, y, direction);
#ifndef __CUDACC__
        if (cpu::rank_row<Max>(input, output, out, along, y, radius, direction))
            continue;
#endif
        VANTELOR_COLUMNS(x, output.width)
        {
            write_texel(out, x, rank_at<Max>(along, input, along_column(along, input, output, x), radius, direction));
        }
    }
}

/// Dilation: the channel-wise maximum along the direction. Bright spots grow into squares.
extern "C" __global__ void kernel_dilate(Texture2DArg input, Texture2DArg output, int radius, int2 direction)
{
    rank_filter<true>(input, output, radius, direction);
}
VANTELOR_ROW_KERNEL(kernel_dilate);

/// Erosion: the channel-wise minimum along the direction. Bright details narrower than the square vanish.
extern "C" __global__ void kernel_erode(Texture2DArg input, Texture2DArg output, int radius, int2 direction)
{
    rank_filter<false>(input, output, radius, direction);
}
VANTELOR_ROW_KERNEL(kernel_erode);

/// Saturation average: the pixel keeps its own Rec. 709 luma and alpha and takes the mean chroma (colour
/// minus its luma) of the texels along the direction. Chroma is linear and has no luma, so the two passes
/// give the box mean of the chroma over the square while brightness detail stays sharp: colour fringes
/// are spread into their surroundings and lose their saturation. The chroma is summed from k = -r to r;
/// on the CPU a row along an axis at equal sizes adds it tap by tap in that order over runs of columns, a
/// vertical pass from input rows whose chroma a thread keeps from one row to the next (cpu::saturation_row).
extern "C" __global__ void kernel_saturation_average(Texture2DArg input, Texture2DArg output, int radius,
                                                     int2 direction)
{
    const int r = max(radius, 0);
    const float share = 1.0f / float(2 * r + 1);
    VANTELOR_ROW(y, output.height)
    {
        const TexelRow out = texel_row(output, y);
#ifndef __CUDACC__
        if (cpu::saturation_row(input, output, out, y, r, share, direction))
            continue;
#endif
        const AlongRow along = along_row(input, output, y, direction);
        VANTELOR_COLUMNS(x, output.width)
        {
            const int sx = along_column(along, input, output, x);
            MorphLanes chroma = morph_lanes(make_float4(0.0f, 0.0f, 0.0f, 0.0f));
            for (int k = -r; k <= r; ++k)
                chroma = add_lanes(chroma, chroma_of_texel(read_along(along, input, sx, k, direction)));
            write_texel(out, x, with_mean_chroma(read_along(along, input, sx, 0, direction), chroma, share));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_saturation_average);

/// Edges of a (blurred) image: per colour channel the central differences over a span of 2 `width` pixels,
/// g = (S(p + width e) - S(p - width e)) / 2 along x and y with bilinear samples, and the edge value
/// saturate(strength * |g|); alpha holds the strongest of the three. A flat image has no edges. The
/// samples' rows are resolved once per row; on the CPU a run of columns shares the blends of neighbouring
/// samples (cpu::edges_row).
extern "C" __global__ void kernel_derivative_edges(Texture2DArg blurred, Texture2DArg edges, float width,
                                                   float strength)
{
    VANTELOR_ROW(y, edges.height)
    {
        const float py = source_position(blurred, edges, 0, y).y;
        const TexelRow out = texel_row(edges, y);
        const LinearRows level = linear_rows(blurred, py), below = linear_rows(blurred, py + width),
                         above = linear_rows(blurred, py - width);
#ifndef __CUDACC__
        cpu::edges_row(blurred, edges, out, level, below, above, y, width, strength);
        continue;
#endif
        VANTELOR_COLUMNS(x, edges.width)
        {
            write_texel(out, x, edge_at(level, below, above, edge_columns(blurred, edges, x, width), strength));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_derivative_edges);
