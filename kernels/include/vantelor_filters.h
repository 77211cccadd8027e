#pragma once
// Reconstruction filters over two-dimensional texture arguments, read texel by texel so that every storage
// kind (half storage included) filters the same way. Positions are in texel units, texel centres at i + 0.5.

#include <vantelor_texture.h>

__device__ __forceinline__ float4 add4(float4 a, float4 b)
{
    return make_float4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

__device__ __forceinline__ float4 scale4(float4 a, float s)
{
    return make_float4(a.x * s, a.y * s, a.z * s, a.w * s);
}

/// a + b * s, channel by channel.
__device__ __forceinline__ float4 madd4(float4 a, float4 b, float s)
{
    return make_float4(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s);
}

/// Most texels of a row that a run's samples read through a window (each texel converted once): the run and
/// up to a run's width of reach on either side, which covers the widest fast-blur pair table.
#define LINE_WINDOW (3 * VANTELOR_RUN)

/// The texels of two rows over columns [first, first + count), converted once for the samples of a run.
struct RunWindow {
    int first, count;  // count 0: nothing held
    float4 top[LINE_WINDOW], bottom[LINE_WINDOW];
};

/// Fills the top row of `w` alone (see fill_window).
__device__ __forceinline__ void fill_window_top(RunWindow& w, const LinearRows& rows, int first, int last)
{
    w.first = first;
    w.count = VANTELOR_RUN > 1 && last - first < LINE_WINDOW ? last - first + 1 : 0;
    read_texel_span(rows.a, first, w.count, w.top);
}

/// Fills `w` with the columns [first, last] of `rows`, when they fit (and a run is more than one pixel).
__device__ __forceinline__ void fill_window(RunWindow& w, const LinearRows& rows, int first, int last)
{
    fill_window_top(w, rows, first, last);
    read_texel_span(rows.b, first, w.count, w.bottom);
}

/// The columns of axes[0 .. n) that a sample reads, lowest and highest.
__device__ __forceinline__ void axes_span(const LinearAxis* axes, int n, int& first, int& last)
{
    first = 0x7fffffff;
    last = -1;
    for (int i = 0; i < n; ++i) {
        first = min(first, min(axes[i].a, axes[i].b));
        last = max(last, max(axes[i].a, axes[i].b));
    }
}

/// samples[i] = sample_linear(rows, axes[i]) for the n columns of a run: from the texels of these `rows`
/// that `held` (if any) holds when they cover the samples; else from `scratch` filled with the samples'
/// span when the samples read no more texels than they are (a shifted run or an enlargement), so that each
/// texel is converted once; else (a reduction, and under nvcc, where a run is one pixel) each sample reads
/// its own. Every sample blends the texels as sample_linear does.
__device__ __forceinline__ void run_samples(const RunWindow* held, RunWindow& scratch, const LinearRows& rows,
                                            const LinearAxis* axes, int n, float4* samples)
{
    int first, last;
    axes_span(axes, n, first, last);
    const RunWindow* w = held;
    if (!held || first < held->first || last >= held->first + held->count) {
        scratch.count = 0;
        if (last - first <= n)
            fill_window(scratch, rows, first, last);
        w = &scratch;
    }
    if (w->count == 0) {
        for (int i = 0; i < n; ++i)
            samples[i] = sample_linear(rows, axes[i]);
        return;
    }
    // Inside the image the samples' texels usually follow the run's columns at one shift: then they are read
    // in order, which the compiler turns into packed loads instead of gathers.
    bool steady = true;
    for (int i = 0; i < n; ++i)
        steady &= axes[i].a == axes[0].a + i && axes[i].b == axes[i].a + 1;
    if (steady) {
        const float4* top = w->top + (axes[0].a - w->first);
        const float4* bottom = w->bottom + (axes[0].a - w->first);
        for (int i = 0; i < n; ++i)
            samples[i] = mix4(mix4(top[i], top[i + 1], axes[i].w), mix4(bottom[i], bottom[i + 1], axes[i].w), rows.w);
    } else {
        for (int i = 0; i < n; ++i) {
            const int a = axes[i].a - w->first, b = axes[i].b - w->first;
            samples[i] =
                mix4(mix4(w->top[a], w->top[b], axes[i].w), mix4(w->bottom[a], w->bottom[b], axes[i].w), rows.w);
        }
    }
}

/// The bilinear axes of a run of n column coordinates, one array per field so that the loops over the run
/// stay in vector lanes: a[i], b[i] and w[i] are linear_axis(c[i], size)'s.
struct AxisRun {
    int a[VANTELOR_RUN], b[VANTELOR_RUN];
    float w[VANTELOR_RUN];
    int first, last;  // the lowest and the highest column that the run reads
    bool steady;      // a[i] = first + i and b[i] = a[i] + 1: the run reads [first, first + n] in order
};

/// The boxes of the n destination columns from x0 along a source row of `width` texels, each sx texels wide:
/// box i spans [left[i], right[i]) in texel units and covers the texel columns [first[i], end[i]).
__device__ __forceinline__ void box_columns(int x0, int n, float sx, int width, float* left, float* right, int* first,
                                            int* end)
{
    for (int i = 0; i < n; ++i) {
        left[i] = float(x0 + i) * sx;
        right[i] = float(x0 + i + 1) * sx;
        first[i] = max(int(floorf(left[i])), 0);
        end[i] = min(int(ceilf(right[i])), width);
    }
}

#ifndef __CUDACC__
#include <cpu/filters.h>  // the CPU's run forms of the filters below
#endif

__device__ __forceinline__ void axis_run(const float* __restrict__ c, int n, int size, AxisRun& r)
{
    if (n < 1) {  // not a run: nothing is read
        r.first = 0;
        r.last = -1;
        r.steady = false;
        return;
    }
    int* __restrict__ a = r.a;
    float* __restrict__ w = r.w;
    int k = 0;
#ifndef __CUDACC__
    if (cpu::axis_run_inside(c, n, size, r))
        return;
    k = cpu::axis_floors(c, n, a, w);
#endif
    for (; k < n; ++k) {
        const float base = c[k] - 0.5f;
        const float f = floorf(base);
        a[k] = static_cast<int>(f);
        w[k] = base - f;
    }
    // Inside the image, where mirroring changes nothing: the usual case, without the mirror's branches.
    int lo = a[0], hi = a[0];
    for (int i = 0; i < n; ++i) {
        lo = min(lo, a[i]);
        hi = max(hi, a[i]);
    }
    if (lo >= 0 && hi < size - 1) {
        // One column apart: read in order. The differences are unsigned, as they may overflow.
        int steady = 1;
        for (int i = 0; i < n; ++i) {
            steady &= unsigned(a[i]) - unsigned(i) == unsigned(a[0]);
            r.b[i] = a[i] + 1;
        }
        r.steady = steady != 0;
        r.first = lo;
        r.last = hi + 1;
        return;
    }
    r.steady = false;
    r.first = 0x7fffffff;
    r.last = -1;
    for (int i = 0; i < n; ++i) {
        const int j = a[i];
        a[i] = mirror_index(j, size);
        r.b[i] = mirror_index(j + 1, size);
        r.first = min(r.first, min(a[i], r.b[i]));
        r.last = max(r.last, max(a[i], r.b[i]));
    }
}

/// Fills `w` with the columns [first, last] of `rows` when a run reads them through a window (see
/// fill_window); false when they do not fit or a run is one pixel (under nvcc).
__device__ __forceinline__ bool hold_columns(RunWindow& w, const LinearRows& rows, int first, int last)
{
    fill_window(w, rows, first, last);
    return w.count > 0;
}

/// Whether texels are all tame: finite and at most 1e38 in magnitude, so that any blend of two of them,
/// a + (b - a) u with u in [0, 1], is finite, and a blend at weight 0 is a itself (but for the sign of a
/// zero: -0 may come out +0).
__device__ __forceinline__ bool texels_tame(const float4* t, int count)
{
    const float limit = 1e38f;
    bool tame = true;
    int i = 0;
#ifndef __CUDACC__
    i = cpu::tame_texel_pairs(t, count, limit, tame);
#endif
    for (; i < count; ++i)
        tame &=
            (fabsf(t[i].x) <= limit) & (fabsf(t[i].y) <= limit) & (fabsf(t[i].z) <= limit) & (fabsf(t[i].w) <= limit);
    return tame;
}

/// Whether the held texels of both rows are tame (see texels_tame). Stored unsigned values always are.
__device__ __forceinline__ bool window_is_tame(const RunWindow& w, const LinearRows& rows)
{
    if (!rows.a.is_half && rows.a.pixel_size != 16 && !rows.b.is_half && rows.b.pixel_size != 16)
        return true;
    return texels_tame(w.top, w.count) && texels_tame(w.bottom, w.count);
}

/// Whether the texels [first, first + count) of a row are tame (see texels_tame), without converting them
/// where the storage allows: a half is tame unless its exponent is all ones, an unsigned value always.
__device__ __forceinline__ bool row_span_tame(const TexelRow& r, int first, int count)
{
    if (!r.is_half && r.pixel_size != 16)
        return true;
#ifndef __CUDACC__
    bool tame_span;
    if (cpu::row_span_tame(r, first, count, tame_span))
        return tame_span;
#endif
    bool tame = true;
    for (int i = 0; i < count; ++i) {
        const float4 t = read_texel(r, first + i);
        tame &= texels_tame(&t, 1);
    }
    return tame;
}

/// mix4, with each texel kept in one vector register on the CPU: left to itself, the compiler spreads a
/// run's texels over vector lanes one channel at a time, which costs more shuffles than arithmetic.
__device__ __forceinline__ float4 texel_mix4(const float4& a, const float4& b, float w)
{
#ifndef __CUDACC__
    return cpu::texel_mix4(a, b, w);
#else
    return mix4(a, b, w);
#endif
}

/// samples[i] = sample_linear(rows, axis i) for a run whose columns `w` holds (rows.w the rows' weight).
__device__ __forceinline__ void window_samples(const RunWindow& w, float row_weight, const AxisRun& x, int n,
                                               float4* samples)
{
    int i = 0;
#ifndef __CUDACC__
    i = cpu::window_sample_pairs(w, row_weight, x, n, samples);
#endif
    if (x.steady) {
        const float4* top = w.top + (x.first - w.first);
        const float4* bottom = w.bottom + (x.first - w.first);
        for (; i < n; ++i)
            samples[i] = texel_mix4(texel_mix4(top[i], top[i + 1], x.w[i]),
                                    texel_mix4(bottom[i], bottom[i + 1], x.w[i]), row_weight);
        return;
    }
    for (; i < n; ++i) {
        const int a = x.a[i] - w.first, b = x.b[i] - w.first;
        samples[i] = texel_mix4(texel_mix4(w.top[a], w.top[b], x.w[i]), texel_mix4(w.bottom[a], w.bottom[b], x.w[i]),
                                row_weight);
    }
}

/// samples[i] = sample_linear(rows, axis i) for the n columns of a run: through `scratch` filled with the
/// run's span when it fits (each texel converted once), else sample by sample.
__device__ __forceinline__ void bilinear_run(RunWindow& scratch, const LinearRows& rows, const AxisRun& x, int n,
                                             float4* samples)
{
    if (hold_columns(scratch, rows, x.first, x.last)) {
        window_samples(scratch, rows.w, x, n, samples);
        return;
    }
    for (int i = 0; i < n; ++i)
        samples[i] = sample_linear(rows, LinearAxis{x.a[i], x.b[i], x.w[i]});
}

/// Whether every column of a run is blended at weight 0 (its texel centres: the rows of a line pass at
/// equal sizes).
__device__ __forceinline__ bool axes_whole(const AxisRun& x, int n)
{
    int whole = 1;
    for (int i = 0; i < n; ++i)
        whole &= x.w[i] == 0.0f;
    return whole != 0;
}

/// Whether the texels [first, first + count) of a row are plain where the storage tells without converting
/// them: tame (see texels_tame) and none is -0 or subnormal, so that a blend a + (b - a) 0 of one of them with
/// any tame b gives back its bits (a -0 would take the sign of that product; a subnormal would be taken for a
/// zero where the floating-point unit treats subnormal operands as zero). Unsigned values always are; a half
/// is unless its exponent is all ones or it is -0 (subnormal halves are normal floats); float rows are not
/// looked at (false).
__device__ __forceinline__ bool row_span_plain(const TexelRow& r, int first, int count)
{
    if (!r.is_half)
        return r.pixel_size != 16;
#ifndef __CUDACC__
    return cpu::half_span_plain(r, first, count);
#else
    return false;
#endif
}

/// Bilinear samples of a run at texel centres (the rows and every column blended at weight 0, as at equal
/// sizes), written at columns [x0, x0 + n) of `out` when the texels allow: a blend at weight 0 of a plain
/// texel a with a tame one is a (see row_span_plain), so when the run's texels of the second row are tame
/// and those of the first row plain, each sample is its first-row texel, read once, and half texels go to
/// half storage as they are. False (nothing written) otherwise, for float rows, and where a run is one pixel
/// (under nvcc).
__device__ __forceinline__ bool bilinear_centres(const LinearRows& rows, const AxisRun& x, int n, const TexelRow& out,
                                                 int x0)
{
    if (VANTELOR_RUN == 1 || n < 1 || rows.w != 0.0f)
        return false;
    int whole = 1;
    for (int i = 0; i < n; ++i)
        whole &= (x.w[i] == 0.0f) & (x.a[i] - i == x.a[0]);
    const int count = x.last - x.first + 1;
    if (!whole || !row_span_plain(rows.a, x.first, count) || !row_span_tame(rows.b, x.first, count))
        return false;
#ifndef __CUDACC__
    if (cpu::copy_half_span(rows.a, x.a[0], out, x0, n))
        return true;
#endif
    float4 samples[VANTELOR_RUN];
    read_texel_span(rows.a, x.a[0], n, samples);
    write_texel_span(out, x0, n, samples);
    return true;
}

// The line pass of the fast blur sums its samples into sums that start at +0, so that a sample's zero sign
// never shows in them (+0 + -0 is +0, s + -0 is s) and every NaN is stored as 0: where the rows or the
// columns of a sample are blended at weight 0, a sample of tame texels (see window_is_tame) may leave out
// that blend, which gives back its first operand but for the sign of a zero.

/// Line-pass samples along the pixel's own rows at the run's columns `x`: through `held` when it holds them,
/// from its top row alone when `top_only` (rows blended at weight 0, tame texels); else as bilinear_run.
__device__ __forceinline__ void line_row_samples(const RunWindow& held, bool top_only, RunWindow& scratch,
                                                 const LinearRows& rows, const AxisRun& x, int n, float4* samples)
{
    if (held.count == 0 || x.first < held.first || x.last >= held.first + held.count) {
        bilinear_run(scratch, rows, x, n, samples);
        return;
    }
    if (!top_only) {
        window_samples(held, rows.w, x, n, samples);
        return;
    }
    if (x.steady) {
        const float4* top = held.top + (x.first - held.first);
        int i = 0;
#ifndef __CUDACC__
        i = cpu::row_sample_pairs(top, x, n, samples);
#endif
        for (; i < n; ++i)
            samples[i] = texel_mix4(top[i], top[i + 1], x.w[i]);
        return;
    }
    for (int i = 0; i < n; ++i)
        samples[i] = texel_mix4(held.top[x.a[i] - held.first], held.top[x.b[i] - held.first], x.w[i]);
}

/// Line-pass samples of other `rows` at the pixel's own columns `x`: when `whole` (columns blended at
/// weight 0) and the texels are tame, each column's two rows blended without the blend along the row; else
/// as bilinear_run.
__device__ __forceinline__ void line_column_samples(RunWindow& scratch, const LinearRows& rows, const AxisRun& x,
                                                    bool whole, int n, float4* samples)
{
    if (!hold_columns(scratch, rows, x.first, x.last)) {
        bilinear_run(scratch, rows, x, n, samples);
        return;
    }
    if (!whole || !window_is_tame(scratch, rows)) {
        window_samples(scratch, rows.w, x, n, samples);
        return;
    }
    int i = 0;
#ifndef __CUDACC__
    i = cpu::column_sample_pairs(scratch, rows.w, x, n, samples);
#endif
    for (; i < n; ++i) {
        const int a = x.a[i] - scratch.first;
        samples[i] = texel_mix4(scratch.top[a], scratch.bottom[a], rows.w);
    }
}

/// The line pass's sums of one pair along the row added to a run's `sums`, where line_row_samples takes
/// both of its samples from the held top row alone at steady columns (`top_only`): sums[i] +
/// (blend of the columns `after` + blend of the columns `before`) * weight, the same operations in the same
/// order as the generic form. False (nothing done) otherwise, and where a run is one pixel (under nvcc).
__device__ __forceinline__ bool line_row_pair(const RunWindow& held, bool top_only, const AxisRun& after,
                                              const AxisRun& before, int n, float weight, float4* sums)
{
#ifndef __CUDACC__
    return cpu::line_row_pair(held, top_only, after, before, n, weight, sums);
#else
    return false;
#endif
}

/// The centre of destination index i along an axis, in the texel units of a source of another size.
__device__ __forceinline__ float source_coordinate(int i, unsigned long long source_size,
                                                   unsigned long long destination_size)
{
    return (float(i) + 0.5f) * float(source_size) / float(destination_size);
}

/// The centre of destination pixel (x, y) in the texel units of a source of another size.
__device__ __forceinline__ float2 source_position(const Texture2DArg& source, const Texture2DArg& destination, int x,
                                                  int y)
{
    return make_float2(source_coordinate(x, source.width, destination.width),
                       source_coordinate(y, source.height, destination.height));
}

/// Reads `t` at the centre of destination pixel (x, y): the texel itself when the sizes agree, else a
/// bilinear sample at the matching position. A 1 x 1 texture's sample is the same everywhere, its texel
/// c blended with itself, which one blend gives as every weight would: c + (c - c) w is c + 0.
__device__ __forceinline__ float4 read_matching(const Texture2DArg& t, const Texture2DArg& destination, int x, int y)
{
    if (t.width == destination.width && t.height == destination.height)
        return read_texel(t, x, y);
    if (t.width == 1 && t.height == 1) {
        const float4 c = read_texel(t, 0, 0);
        return mix4(c, c, 0.0f);
    }
    const float2 p = source_position(t, destination, x, y);
    return sample_linear(t, p.x, p.y);
}

/// Catmull-Rom weights (Keys' cubic with a = -0.5) of the four taps around a fraction f: interpolating,
/// sharp, and summing to 1.
__device__ __forceinline__ void catmull_rom_weights(float f, float w[4])
{
    const float f2 = f * f, f3 = f2 * f;
    w[0] = -0.5f * f3 + f2 - 0.5f * f;
    w[1] = 1.5f * f3 - 2.5f * f2 + 1.0f;
    w[2] = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
    w[3] = 0.5f * f3 - 0.5f * f2;
}

/// Uniform cubic B-spline weights: smooth (C2), never negative, so no ringing, summing to 1. Of one fraction,
/// or of the fractions of a group of lanes (vantelor_lanes.h) in the same operations.
template <class Fraction>
__device__ __forceinline__ void bspline_weights(Fraction f, Fraction w[4])
{
    const Fraction g = 1.0f - f;
    w[0] = g * g * g / 6.0f;
    w[1] = (4.0f - 6.0f * f * f + 3.0f * f * f * f) / 6.0f;
    w[2] = (4.0f - 6.0f * g * g + 3.0f * g * g * g) / 6.0f;
    w[3] = f * f * f / 6.0f;
}

/// One axis of a cubic sample at coordinate c over n texels: the mirrored indices of the four taps around
/// c and their weights; `smooth` picks the B-spline over Catmull-Rom.
struct CubicAxis {
    int i[4];
    float w[4];
};

__device__ __forceinline__ CubicAxis cubic_axis(float c, int n, bool smooth)
{
    const float base = c - 0.5f;
    const float f = floorf(base);
    const int first = int(f) - 1;
    CubicAxis a;
    if (smooth)
        bspline_weights(base - f, a.w);
    else
        catmull_rom_weights(base - f, a.w);
    VANTELOR_UNROLL
    for (int k = 0; k < 4; ++k)
        a.i[k] = mirror_index(first + k, n);
    return a;
}

/// The four source rows of a cubic sample at row coordinate v, resolved once for samples along them.
struct CubicRows {
    TexelRow row[4];
    float w[4];
};

__device__ __forceinline__ CubicRows cubic_rows(const Texture2DArg& t, float v, bool smooth)
{
    const CubicAxis y = cubic_axis(v, int(t.height), smooth);
    CubicRows rows;
    VANTELOR_UNROLL
    for (int j = 0; j < 4; ++j) {
        rows.row[j] = texel_row(t, y.i[j]);
        rows.w[j] = y.w[j];
    }
    return rows;
}

/// A cubic sample at column coordinate u of the rows of a row coordinate (see sample_cubic).
__device__ __forceinline__ float4 sample_cubic(const Texture2DArg& t, const CubicRows& rows, float u, bool smooth)
{
    const CubicAxis x = cubic_axis(u, int(t.width), smooth);
    float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    VANTELOR_UNROLL
    for (int j = 0; j < 4; ++j) {
        float4 row = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        VANTELOR_UNROLL
        for (int i = 0; i < 4; ++i)
            row = madd4(row, read_texel(rows.row[j], x.i[i]), x.w[i]);
        sum = madd4(sum, row, rows.w[j]);
    }
    return sum;
}

/// A separable 4 x 4 cubic sample at (u, v), mirrored at the edges; `smooth` picks the B-spline over
/// Catmull-Rom.
__device__ __forceinline__ float4 sample_cubic(const Texture2DArg& t, float u, float v, bool smooth)
{
    return sample_cubic(t, cubic_rows(t, v, smooth), u, smooth);
}

/// The area average of `t` over [x0, x1) x [y0, y1) in texel units: each texel weighs the part of it that
/// the box covers, so a box of one whole texel reads that texel and a constant image stays constant.
__device__ __forceinline__ float4 box_average(const Texture2DArg& t, float x0, float x1, float y0, float y1)
{
    const int w = int(t.width), h = int(t.height);
    const int i0 = max(int(floorf(x0)), 0), i1 = min(int(ceilf(x1)), w);
    const int j0 = max(int(floorf(y0)), 0), j1 = min(int(ceilf(y1)), h);
    float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (int j = j0; j < j1; ++j) {
        const float wy = fminf(y1, float(j + 1)) - fmaxf(y0, float(j));
        if (wy <= 0.0f)
            continue;
        const TexelRow row = texel_row(t, j);
        for (int i = i0; i < i1; ++i) {
            const float wx = fminf(x1, float(i + 1)) - fmaxf(x0, float(i));
            if (wx <= 0.0f)
                continue;
            sum = madd4(sum, read_texel(row, i), wx * wy);
            total += wx * wy;
        }
    }
    return total > 0.0f ? scale4(sum, 1.0f / total) : sum;
}

/// The source box that destination pixel (x, y) covers, averaged: the texel itself at equal sizes.
__device__ __forceinline__ float4 box_average_of_pixel(const Texture2DArg& source, int destination_width,
                                                       int destination_height, int x, int y)
{
    if (int(source.width) == destination_width && int(source.height) == destination_height)
        return read_texel(source, x, y);
    const float sx = float(source.width) / float(destination_width);
    const float sy = float(source.height) / float(destination_height);
    return box_average(source, float(x) * sx, float(x + 1) * sx, float(y) * sy, float(y + 1) * sy);
}

/// box_average_of_pixel of destination pixels [x0, x0 + n) of row y.
__device__ __forceinline__ void box_average_run(const Texture2DArg& source, int destination_width,
                                                int destination_height, int x0, int y, int n, float4* values)
{
#ifndef __CUDACC__
    if (cpu::box_average_run(source, destination_width, destination_height, x0, y, n, values))
        return;
#endif
    for (int i = 0; i < n; ++i)
        values[i] = box_average_of_pixel(source, destination_width, destination_height, x0 + i, y);
}

/// Rec. 709 luma of a colour.
__device__ __forceinline__ float luma(float4 v)
{
    return 0.2126f * v.x + 0.7152f * v.y + 0.0722f * v.z;
}
