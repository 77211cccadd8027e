#pragma once
// Reading a texture at the pixels of one destination row, for row kernels, as read_matching of
// vantelor_filters.h reads it pixel by pixel: at equal sizes the own texel row; else a bilinear sample at the
// matching position, its two source rows and vertical weight resolved once per row, so that each pixel
// costs only its horizontal taps (which textures of one size can share); a 1 x 1 texture as its one value,
// which every bilinear sample of it gives.

#include <vantelor_filters.h>
#include <vantelor_lanes.h>

struct MatchingRow {
    TexelRow top, bottom;
    float weight;  // of the bottom row
    float width;   // of the source
    float destination_width;
    bool same_size;
    bool single;  // a 1 x 1 texture: `only` is every read
    float4 only;
};

/// The rows of `t` that destination row y reads.
__device__ __forceinline__ MatchingRow matching_row(const Texture2DArg& t, const Texture2DArg& destination, int y)
{
    if (t.width == destination.width && t.height == destination.height) {
        const TexelRow row = texel_row(t, y);
        return MatchingRow{row, row, 0.0f, float(t.width), float(destination.width), true, false, {}};
    }
    if (t.width == 1 && t.height == 1) {
        const TexelRow row = texel_row(t, 0);
        return MatchingRow{
            row, row, 0.0f, 1.0f, float(destination.width), false, true, read_matching(t, destination, 0, 0)};
    }
    const int h = int(t.height);
    const float by = source_position(t, destination, 0, y).y - 0.5f;
    const float fy = floorf(by);
    const int y0 = int(fy);
    return MatchingRow{texel_row(t, mirror_index(y0, h)),
                       texel_row(t, mirror_index(y0 + 1, h)),
                       by - fy,
                       float(t.width),
                       float(destination.width),
                       false,
                       false,
                       {}};
}

/// The horizontal taps of destination pixel x in a row: shared by the rows of all textures of one size.
struct MatchingColumn {
    int x, left, right;
    float weight;  // of the right tap
};

__device__ __forceinline__ MatchingColumn matching_column(const MatchingRow& r, int x)
{
    if (r.same_size)
        return MatchingColumn{x, x, x, 0.0f};
    // The position exactly as source_position computes it, so that the sample equals sample_linear's.
    const float bx = (float(x) + 0.5f) * r.width / r.destination_width - 0.5f;
    const float fx = floorf(bx);
    const int x0 = int(fx), w = int(r.width);
    return MatchingColumn{x, mirror_index(x0, w), mirror_index(x0 + 1, w), bx - fx};
}

/// `t` at the centre of a destination pixel: the texel itself at equal sizes, else bilinear. The column
/// must come from a row of a texture of the same size.
__device__ __forceinline__ float4 read_matching(const MatchingRow& r, const MatchingColumn& c)
{
    if (r.same_size)
        return read_texel(r.top, c.x);
    if (r.single)
        return r.only;
    const float4 top = mix4(read_texel(r.top, c.left), read_texel(r.top, c.right), c.weight);
    const float4 bottom = mix4(read_texel(r.bottom, c.left), read_texel(r.bottom, c.right), c.weight);
    return mix4(top, bottom, r.weight);
}

/// `t` at the centre of destination pixel x of the row.
__device__ __forceinline__ float4 read_matching(const MatchingRow& r, int x)
{
    return read_matching(r, matching_column(r, x));
}

/// The horizontal taps of destination pixels [x0, x0 + n), n <= VANTELOR_RUN, of a row of a texture of
/// another size, as matching_column computes each: shared by the rows of all textures of the same width.
__device__ __forceinline__ void matching_axes(const MatchingRow& r, int x0, int n, AxisRun& x)
{
    float c[VANTELOR_RUN];
    for (int i = 0; i < n; ++i)
        c[i] = (float(x0 + i) + 0.5f) * r.width / r.destination_width;
    axis_run(c, n, int(r.width), x);
}

/// `t` at the centres of destination pixels [x0, x0 + n) of the row, as read_matching reads each: at equal
/// sizes the texel span with the storage kind resolved once, a 1 x 1 texture's one value, else bilinear
/// samples at `columns` (from matching_axes of a row of the same width, or null to take the row's own)
/// that convert each texel of the run once where they fit a window (see bilinear_run).
__device__ __forceinline__ void read_matching_run(const MatchingRow& r, int x0, int n, float4* values,
                                                  const AxisRun* columns = nullptr)
{
    if (r.same_size) {
        read_texel_span(r.top, x0, n, values);
    } else if (r.single) {
        for (int i = 0; i < n; ++i)
            values[i] = r.only;
    } else {
        AxisRun own;
        if (!columns) {
            matching_axes(r, x0, n, own);
            columns = &own;
        }
        RunWindow scratch;
        bilinear_run(scratch, LinearRows{r.top, r.bottom, r.weight}, *columns, n, values);
    }
}

/// Channel `channel` of `t` at the centres of destination pixels [x0, x0 + n) of the row, n <= VANTELOR_RUN,
/// as component(read_matching(r, x), channel) reads each: the other channels are neither converted nor
/// blended. A bilinear row converts that channel of each texel once per run. With `positive_only` the
/// reader needs only values above 0: a bilinear run whose texels are all at most 0 is not blended (values
/// are left unset), since every blend of such texels is at most 0 or NaN. Returns whether any value of
/// the run is above 0. `columns` as read_matching_run takes them.
__device__ __forceinline__ bool read_matching_channel_run(const MatchingRow& r, int x0, int n, int channel,
                                                          float* values, bool positive_only = false,
                                                          const AxisRun* columns = nullptr)
{
    if (r.same_size) {
        read_component_run(r.top, x0, n, channel, values);
    } else if (r.single) {
        for (int i = 0; i < n; ++i)
            values[i] = component(r.only, channel);
    } else {
        AxisRun own;
        if (!columns) {
            matching_axes(r, x0, n, own);
            columns = &own;
        }
        const AxisRun& x = *columns;
        // The channel of the run's texels converted once (a GPU thread reads its own four).
        const int count = x.last - x.first + 1;
        const bool windowed = VANTELOR_RUN > 1 && count <= 2 * VANTELOR_RUN;
        float top[2 * VANTELOR_RUN], bottom[2 * VANTELOR_RUN];
        for (int k = 0; windowed && k < count; k += VANTELOR_RUN) {
            read_component_run(r.top, x.first + k, min(VANTELOR_RUN, count - k), channel, top + k);
            read_component_run(r.bottom, x.first + k, min(VANTELOR_RUN, count - k), channel, bottom + k);
        }
        if (windowed && positive_only) {
            int above = 0;  // or NaN
            for (int k = 0; k < count; ++k)
                above |= !(top[k] <= 0.0f) | !(bottom[k] <= 0.0f);
            if (!above)
                return false;
        }
        for (int i = 0; i < n; ++i) {
            if (!windowed) {
                values[i] = component(read_matching(r, x0 + i), channel);
                continue;
            }
            const int a = x.a[i] - x.first, b = x.b[i] - x.first;
            const float upper = top[a] + (top[b] - top[a]) * x.w[i];
            const float lower = bottom[a] + (bottom[b] - bottom[a]) * x.w[i];
            values[i] = upper + (lower - upper) * r.weight;
        }
    }
    int above = 0;
    for (int i = 0; i < n; ++i)
        above |= values[i] > 0.0f;
    return above != 0;
}

#ifndef __CUDACC__
#include <cpu/matching.h>  // the CPU's run form of read_smooth_channel_run
#endif

/// The rows of `t` that destination row y reads smoothly (see read_smooth_channel_run): at equal sizes its
/// own texel row, else the four rows of a cubic B-spline at the row's coordinate; on the CPU with their
/// column sums, which the row's runs share.
struct SmoothRow {
    CubicRows rows;
    bool same_size;
#ifndef __CUDACC__
    cpu::ColumnSums columns;
#endif
};

__device__ __forceinline__ SmoothRow smooth_row(const Texture2DArg& t, const Texture2DArg& destination, int y)
{
    SmoothRow r;
    r.same_size = t.width == destination.width && t.height == destination.height;
    if (r.same_size)
        r.rows.row[0] = texel_row(t, y);
    else
        r.rows = cubic_rows(t, source_coordinate(y, t.height, destination.height), true);
    return r;
}

/// Channel `channel` of `t` at the centres of destination pixels [x0, x0 + n) of a row, n <= VANTELOR_RUN:
/// at equal sizes the texels themselves, else the cubic B-spline of the 4 x 4 texels around each. A reduced
/// image enlarged this way is smooth and keeps no trace of its texels wherever a pixel sits among them,
/// where a bilinear enlargement kinks at every texel and narrows a blur at texel centres only. Each texel
/// column is summed over the four rows, then the columns along each pixel's row, in the same order for
/// every pixel; on the CPU each column once for the row's runs when `t` is no wider than the destination
/// (see cpu::smooth_channel_run). With `positive_only`, as read_matching_channel_run: a run whose column sums
/// are all at most 0 may be left unset. Returns whether any value of the run is above 0.
__device__ __forceinline__ bool read_smooth_channel_run(const Texture2DArg& t, SmoothRow& r,
                                                        const Texture2DArg& destination, int x0, int n, int channel,
                                                        float* values, bool positive_only = false)
{
    if (r.same_size) {
        read_component_run(r.rows.row[0], x0, n, channel, values);
        int above = 0;
        for (int i = 0; i < n; ++i)
            above |= values[i] > 0.0f;
        return above != 0;
    }
    const CubicRows& rows = r.rows;
#ifndef __CUDACC__
    bool lit;
    if (cpu::smooth_channel_run(t, rows, r.columns, destination, x0, n, channel, values, positive_only, lit))
        return lit;
#endif
    int above = 0;
    for (int i = 0; i < n; ++i) {
        const CubicAxis columns = cubic_axis(source_coordinate(x0 + i, t.width, destination.width), int(t.width), true);
        float value = 0.0f;
        VANTELOR_UNROLL
        for (int k = 0; k < 4; ++k) {
            float column = 0.0f;
            VANTELOR_UNROLL
            for (int j = 0; j < 4; ++j)
                column += rows.w[j] * component(read_texel(rows.row[j], columns.i[k]), channel);
            value += columns.w[k] * column;
        }
        values[i] = value;
        above |= value > 0.0f;
    }
    return above != 0;
}

/// Whole texels computed at once by the run loops that work on texels: two in a 256-bit register on the CPU,
/// one on a GPU.
#ifdef __CUDACC__
#define MATCHING_PIXELS 1
#else
#define MATCHING_PIXELS 2
#endif

/// Zeros after the n texels of a run up to a whole number of groups of `group` texels, so that a loop over
/// whole groups reads only set values.
__device__ __forceinline__ void pad_run(float4* run, int n, int group)
{
    for (int i = n; i % group != 0; ++i)
        run[i] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
}

/// The loops of a kernel that reads its inputs only at its own pixel, run by run: f(s, n, x0, y) turns the
/// n source texels of the run of pixels (x0 .. x0 + n - 1, y), read at the pixels' centres
/// (read_matching_run), into its destination texels in place.
template <class RunFunction>
__device__ __forceinline__ void map_pixel_runs(const Texture2DArg& source, const Texture2DArg& destination,
                                               RunFunction f)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 s[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            f(s, n, x0, y);
            write_texel_span(out, x0, n, s);
        }
    }
}

/// map_pixel_runs pixel by pixel: destination = f(s, x, y) for every destination pixel (x, y), s the source
/// at the pixel's centre.
template <class PixelFunction>
__device__ __forceinline__ void map_pixels(const Texture2DArg& source, const Texture2DArg& destination, PixelFunction f)
{
    map_pixel_runs(source, destination, [&](float4* s, int n, int x0, int y) {
        for (int i = 0; i < n; ++i)
            s[i] = f(s[i], x0 + i, y);
    });
}

/// map_pixel_runs on lanes: f(r, g, b) turns the colour channels of LANES pixels into the destination's in
/// place; alpha kept. A run is padded to whole groups of lanes (pad_run).
template <class LanesFunction>
__device__ __forceinline__ void map_pixel_lanes(const Texture2DArg& source, const Texture2DArg& destination,
                                                LanesFunction f)
{
    map_pixel_runs(source, destination, [&](float4* s, int n, int, int) {
        pad_run(s, n, LANES);
        for (int i = 0; i < n; i += LANES) {
            Lanes r, g, b, a;
            lanes_channels(s + i, r, g, b, a);
            f(r, g, b);
            lanes_pixels(r, g, b, a, s + i);
        }
    });
}

/// The loops of a kernel that reads a second input the same way as its source, run by run: f(s, t, n)
/// turns the n source texels of a run into its destination texels in place, t the other texture's texels at
/// the same pixels (both arrays hold VANTELOR_RUN texels, so f may pad them).
template <class RunFunction>
__device__ __forceinline__ void map_pixel_pair_runs(const Texture2DArg& source, const Texture2DArg& other,
                                                    const Texture2DArg& destination, RunFunction f)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const MatchingRow second = matching_row(other, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 s[VANTELOR_RUN];
            float4 t[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            read_matching_run(second, x0, n, t);
            f(s, t, n);
            write_texel_span(out, x0, n, s);
        }
    }
}

/// map_pixels with a second input read the same way: destination = f(s, t) with t the other texture at the
/// pixel's centre.
template <class PixelFunction>
__device__ __forceinline__ void map_pixel_pairs(const Texture2DArg& source, const Texture2DArg& other,
                                                const Texture2DArg& destination, PixelFunction f)
{
    map_pixel_pair_runs(source, other, destination, [&](float4* s, float4* t, int n) {
        for (int i = 0; i < n; ++i)
            s[i] = f(s[i], t[i]);
    });
}
