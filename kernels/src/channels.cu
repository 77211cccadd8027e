// One colour channel of an image as a linear float buffer (width x height, rows without gaps), possibly at
// a lower resolution than the image, and the per-channel separable convolution over such buffers.
//
// Transfer curve of the split and merge: when a channel's flag is set, the split can store the channel
// through the log curve E(v) = log(1 + a v) / log(1 + a) (a = values_a of the channel; linear with the same
// slope below 0; the identity for a <= 0) and the merge can undo it, so that a blur in between averages
// compressed values and bright highlights do not swamp their surroundings. `direction` says which way the
// kernel goes: 0 applies E, 1 its inverse, any other value neither. The merge multiplies the channel by
// values_b. `kind` is not used by these kernels.
//
// The kernels are row kernels that work on runs of columns (VANTELOR_COLUMN_RUNS): the transfer curve and
// the convolution sums of a run are short arrays the compiler keeps in vector lanes.

#include <vantelor_filters.h>

/// The transfer curve of one kernel run, its constant log(1 + a) computed once. Both directions have the
/// form y = (v > 0 ? F(v m) : v m) / d: the curve E with F = log1p, m = a, d = log(1 + a); its inverse with
/// F = expm1, m = log(1 + a), d = a.
struct ChannelCurve {
    int direction;  // 0 E, 1 its inverse, -1 none
    float m;
    float d;
};

__device__ __forceinline__ ChannelCurve channel_curve(float a, unsigned char flag, int direction)
{
    if (!flag || !(a > 0.0f) || (direction != 0 && direction != 1))
        return ChannelCurve{-1, 1.0f, 1.0f};
    const float norm = log1pf(a);
    return direction == 0 ? ChannelCurve{0, a, norm} : ChannelCurve{1, norm, a};
}

/// The curve of one value in the device's single-precision maths: F evaluated at 0 for v <= 0 (where it is
/// 0), then the branch chosen, as on the CPU.
__device__ __forceinline__ float channel_curve_value(const ChannelCurve& curve, float v)
{
    const float scaled = v * curve.m;
    const float clipped = scaled > 0.0f ? scaled : 0.0f;
    const float curved = curve.direction == 0 ? log1pf(clipped) : expm1f(clipped);
    return (v > 0.0f ? curved : scaled) / curve.d;
}

#ifndef __CUDACC__
#include <cpu/channels.h>  // the CPU's run forms of the curve and the tap sums below
#endif

/// Applies the curve to a run of n values in place; values holds n rounded up to a multiple of four (the
/// lanes past n are overwritten).
__device__ __forceinline__ void apply_channel_curve(const ChannelCurve& curve, float* values, int n)
{
    if (curve.direction < 0)
        return;
#ifndef __CUDACC__
    cpu::apply_channel_curve(curve, values, n);
    return;
#endif
    for (int i = 0; i < n; ++i)
        values[i] = channel_curve_value(curve, values[i]);
}

/// values[i] = b * the curve of values[i] for i < n, for a write to half storage when to_half; values holds
/// n rounded up to a multiple of eight. On the CPU a run bound for half storage may take a value that stores
/// as the same half in place of the product.
__device__ __forceinline__ void scaled_channel_curve(const ChannelCurve& curve, float* values, int n, float b,
                                                     bool to_half)
{
#ifndef __CUDACC__
    if (to_half && cpu::half_bound_inverse_curve_run(curve, values, n, b))
        return;
#endif
    apply_channel_curve(curve, values, n);
    for (int i = 0; i < n; ++i)
        values[i] *= b;
}

/// values[i] = the curve of channel `channel` of the texel at column x0 + i, i < n <= VANTELOR_RUN:
/// read_component_run, then apply_channel_curve. On the CPU half rows take the curve of their bits from the
/// thread's table.
__device__ __forceinline__ void read_curved_component_run(const ChannelCurve& curve, const TexelRow& r, int x0, int n,
                                                          int channel, float* values)
{
#ifndef __CUDACC__
    if (cpu::read_curved_half_run(curve, r, x0, n, channel, values))
        return;
#endif
    read_component_run(r, x0, n, channel, values);
    apply_channel_curve(curve, values, n);
}

/// sum + term. On the CPU the operands keep this order, that of the vector lanes' sums, so that when both are
/// NaN the sum's NaN (the first operand's) is the one returned in every column, whatever order the compiler
/// would choose.
__device__ __forceinline__ float channel_sum_add(float sum, float term)
{
#ifndef __CUDACC__
    return cpu::ordered_add(sum, term);
#endif
    return sum + term;
}

/// sums[i] = sums[i] + weight * values[i] for i < n, each as channel_sum_add adds; on the CPU in vector lanes.
__device__ __forceinline__ void add_weighted_run(float* sums, const float* values, float weight, int n)
{
    int i = 0;
#ifndef __CUDACC__
    i = cpu::add_weighted_run(sums, values, weight, n);
#endif
    for (; i < n; ++i)
        sums[i] = channel_sum_add(sums[i], weight * values[i]);
}

/// values[i] = in[c] averaged over the columns c of box_columns(x0, n, sx, width)'s box i, for i < n, each
/// column by its overlap with the box, column by column as box_average_of_pixel takes them.
__device__ __forceinline__ void box_averages_of_row(const float* in, int width, int x0, int n, float sx, float* values)
{
    float left[VANTELOR_RUN], right[VANTELOR_RUN];
    int first[VANTELOR_RUN], end[VANTELOR_RUN];
    box_columns(x0, n, sx, width, left, right, first, end);
#ifndef __CUDACC__
    if (cpu::box_averages_of_row(in, n, left, right, first, end, values))
        return;
#endif
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f, total = 0.0f;
        for (int c = first[i]; c < end[i]; ++c) {
            const float wx = fminf(right[i], float(c + 1)) - fmaxf(left[i], float(c));
            if (wx <= 0.0f)
                continue;
            sum = channel_sum_add(sum, wx * in[c]);
            total += wx;
        }
        values[i] = total > 0.0f ? sum * (1.0f / total) : sum;
    }
}

/// buffer[y * width + x] = channel `channel` of the source at column x averaged over the rows that buffer row y
/// covers (the buffer may have fewer rows than the image), passed through the transfer curve. The buffer is as
/// wide as the source (columns past its width are not written): a narrower one takes these rows, without the
/// curve, and averages them along x with narrow_one_channel. Reducing one axis a launch keeps each thread's
/// work to a few texels, so that a small buffer of a large image still spreads over many threads, and keeps
/// the loop along a row of texels.
extern "C" __global__ void image_to_one_channel(Texture2DArg source, float* buffer, int width, int height, int channel,
                                                float values_a, float values_b, unsigned char flag, int direction,
                                                int kind)
{
    const bool same_size = int(source.height) == height;
    const float sy = float(source.height) / float(height);
    const int columns = min(width, int(source.width));
    const ChannelCurve curve = channel_curve(values_a, flag, direction);
    VANTELOR_ROW(y, height)
    {
        const TexelRow in = texel_row(source, same_size ? y : 0);
        // The source rows of buffer row y with their weights, as box_average_of_pixel takes them.
        const float y0 = float(y) * sy, y1 = float(y + 1) * sy;
        const int j0 = max(int(floorf(y0)), 0), j1 = min(int(ceilf(y1)), int(source.height));
        float* out = buffer + size_t(y) * size_t(width);
        VANTELOR_COLUMN_RUNS(x0, n, columns)
        {
            float values[VANTELOR_RUN];
            if (same_size) {
                read_curved_component_run(curve, in, x0, n, channel, values);
            } else {
                float total = 0.0f;
                for (int i = 0; i < n; ++i)
                    values[i] = 0.0f;
                for (int j = j0; j < j1; ++j) {
                    const float wy = fminf(y1, float(j + 1)) - fmaxf(y0, float(j));
                    if (wy <= 0.0f)
                        continue;
                    float texels[VANTELOR_RUN];
                    read_component_run(texel_row(source, j), x0, n, channel, texels);
                    add_weighted_run(values, texels, wy, n);
                    total += wy;
                }
                if (total > 0.0f)
                    for (int i = 0; i < n; ++i)
                        values[i] *= 1.0f / total;
                apply_channel_curve(curve, values, n);
            }
            for (int i = 0; i < n; ++i)
                out[x0 + i] = values[i];
        }
    }
}
VANTELOR_ROW_KERNEL(image_to_one_channel);

/// buffer[y * width + x] = the row y of `rows` (rows_width values a row) averaged over the columns that buffer
/// pixel (x, y) covers, as box_average_of_pixel takes them, passed through the transfer curve: the split's
/// reduction along x, after image_to_one_channel's along y.
extern "C" __global__ void narrow_one_channel(const float* rows, int rows_width, float* buffer, int width, int height,
                                              float values_a, unsigned char flag, int direction)
{
    const float sx = float(rows_width) / float(width);
    const ChannelCurve curve = channel_curve(values_a, flag, direction);
    VANTELOR_ROW(y, height)
    {
        const float* in = rows + size_t(y) * size_t(rows_width);
        float* out = buffer + size_t(y) * size_t(width);
        VANTELOR_COLUMN_RUNS(x0, n, width)
        {
            float values[VANTELOR_RUN];
            box_averages_of_row(in, rows_width, x0, n, sx, values);
            apply_channel_curve(curve, values, n);
            for (int i = 0; i < n; ++i)
                out[x0 + i] = values[i];
        }
    }
}
VANTELOR_ROW_KERNEL(narrow_one_channel);

/// The two rows of a one-channel buffer that bilinear reads at row coordinate v (in its pixel units) take,
/// and the weight of the lower one, clamped at the edges: resolved once for the reads along a row.
struct BufferRows {
    const float* top;
    const float* bottom;
    float weight;
};

__device__ __forceinline__ BufferRows buffer_rows(const float* buffer, int width, int height, float v)
{
    const float by = fminf(fmaxf(v - 0.5f, 0.0f), float(height - 1));
    const int y0 = int(by), y1 = min(y0 + 1, height - 1);
    const size_t w = size_t(width);
    return BufferRows{buffer + y0 * w, buffer + y1 * w, by - float(y0)};
}

/// The two columns of a one-channel buffer row that bilinear reads at column coordinate u (in its pixel
/// units) take, and the weight of the right one, clamped at the edges.
struct BufferColumns {
    int left;
    int right;
    float weight;
};

__device__ __forceinline__ BufferColumns buffer_columns(int width, float u)
{
    const float bx = fminf(fmaxf(u - 0.5f, 0.0f), float(width - 1));
    const int x0 = int(bx);
    return BufferColumns{x0, min(x0 + 1, width - 1), bx - float(x0)};
}

/// Bilinear read of the buffer rows at the columns.
__device__ __forceinline__ float sample_buffer(const BufferRows& rows, const BufferColumns& c)
{
    const float top = rows.top[c.left] + (rows.top[c.right] - rows.top[c.left]) * c.weight;
    const float bottom = rows.bottom[c.left] + (rows.bottom[c.right] - rows.bottom[c.left]) * c.weight;
    return top + (bottom - top) * rows.weight;
}

/// values[i] = sample_buffer(rows, {left[i], right[i], weight[i]}) for i < n; on the CPU in vector lanes.
__device__ __forceinline__ void sample_buffer_run(const BufferRows& rows, const int* left, const int* right,
                                                  const float* weight, int n, float* values)
{
    int i = 0;
#ifndef __CUDACC__
    i = cpu::sample_buffer_run(rows.top, rows.bottom, rows.weight, left, right, weight, n, values);
#endif
    for (; i < n; ++i)
        values[i] = sample_buffer(rows, BufferColumns{left[i], right[i], weight[i]});
}

/// Channel `channel` of the destination pixel = values_b * the transfer curve of the buffer read bilinearly
/// at the pixel's position (upsampling a reduced channel); the other channels keep their values. The
/// destination is both argument 0 (read at its own pixel) and argument 1.
extern "C" __global__ void one_channel_to_image(Texture2DArg image, Texture2DArg destination, const float* buffer,
                                                int width, int height, int channel, float values_a, float values_b,
                                                unsigned char flag, int direction, int kind)
{
    const bool same_size = width == int(destination.width) && height == int(destination.height);
    const ChannelCurve curve = channel_curve(values_a, flag, direction);
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow in = texel_row(image, y), out = texel_row(destination, y);
        const BufferRows rows =
            buffer_rows(buffer, width, height, (float(y) + 0.5f) * float(height) / float(destination.height));
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float values[VANTELOR_RUN];
            if (same_size) {
                const float* row = buffer + size_t(y) * size_t(width);
                for (int i = 0; i < n; ++i)
                    values[i] = row[x0 + i];
            } else {
                // The run's columns and weights first, a loop on vector lanes, then the reads.
                int left[VANTELOR_RUN], right[VANTELOR_RUN];
                float weight[VANTELOR_RUN];
                for (int i = 0; i < n; ++i) {
                    const BufferColumns c =
                        buffer_columns(width, (float(x0 + i) + 0.5f) * float(width) / float(destination.width));
                    left[i] = c.left;
                    right[i] = c.right;
                    weight[i] = c.weight;
                }
                sample_buffer_run(rows, left, right, weight, n, values);
            }
            scaled_channel_curve(curve, values, n, values_b, out.is_half);
            write_component_run(in, out, x0, n, channel, values);
        }
    }
}
VANTELOR_ROW_KERNEL(one_channel_to_image);

/// Index i folded into [0, n): mirrored for mode 0, clamped for any other mode.
__device__ __forceinline__ int edge_index(int i, int n, int mode)
{
    if (unsigned(i) < unsigned(n))
        return i;
    return mode == 0 ? mirror_index(i, n) : min(max(i, 0), n - 1);
}

/// The sum of weights[k] * line[x + k - count / 2] over k = 0, 1, ..., count - 1 in that order, starting
/// from 0, the index folded into the line of length n at the edges.
__device__ __forceinline__ float folded_line_sum(const float* line, int n, int x, const float* weights, int count,
                                                 int mode)
{
    const int c = count / 2;
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
        sum = channel_sum_add(sum, weights[k] * line[edge_index(x + k - c, n, mode)]);
    return sum;
}

/// sums[i] = folded_line_sum(line, n, x0 + i, ...) for i < run: the sums of a run with a pixel whose
/// taps cross an edge of the line; on the CPU in vector lanes over a window of the folded values. sums holds
/// the run rounded up to a multiple of eight.
__device__ __forceinline__ void folded_line_sums(float* sums, const float* line, int n, int x0, int run,
                                                 const float* weights, int count, int mode)
{
#ifndef __CUDACC__
    if (cpu::window_sums(sums, run, weights, count,
                         [=](int j) { return line[edge_index(x0 - count / 2 + j, n, mode)]; }))
        return;
#endif
    for (int i = 0; i < run; ++i)
        sums[i] = folded_line_sum(line, n, x0 + i, weights, count, mode);
}

/// sums[i] = the sum of weights[k] * taps(k)[i] over k = 0, 1, ..., count - 1 in that order, starting from
/// 0, for i < n: taps(k) is the first of the n values that tap k multiplies. On the CPU blocks of columns
/// keep their sums in vector registers over every tap.
template <typename Taps>
__device__ __forceinline__ void sum_of_taps(float* sums, int n, const float* weights, int count, Taps taps)
{
    int i = 0;
#ifndef __CUDACC__
    i = cpu::sum_of_taps(sums, n, weights, count, taps);
#endif
    for (; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum = channel_sum_add(sum, weights[k] * taps(k)[i]);
        sums[i] = sum;
    }
}

/// out(x, y) = sum over k of weights[k] * in(x + k - count / 2, y): the horizontal pass of a per-channel
/// separable convolution with a full odd-length kernel; `mode` 0 mirrors at the edges, others clamp. A run
/// whose pixels' taps all lie inside the row adds them tap by tap, without edge logic, in the same order per
/// pixel as the runs at the edges.
extern "C" __global__ void kernel_convolve_horizontal(const float* input, float* output, int width, int height,
                                                      const float* weights, int count, int mode, int channel)
{
    const int c = count / 2, reach = count - 1 - c;
    VANTELOR_ROW(y, height)
    {
        const float* in = input + size_t(y) * size_t(width);
        float* out = output + size_t(y) * size_t(width);
        VANTELOR_COLUMN_RUNS(x0, n, width)
        {
            float sums[VANTELOR_RUN];
            if (x0 < c || x0 + n + reach > width) {
                folded_line_sums(sums, in, width, x0, n, weights, count, mode);
            } else {
                const float* first = in + x0 - c;
                sum_of_taps(sums, n, weights, count, [first](int k) { return first + k; });
            }
            for (int i = 0; i < n; ++i)
                out[x0 + i] = sums[i];
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_convolve_horizontal);

/// out(x, y) = sum over k of weights[k] * in(x, y + k - count / 2): the vertical pass, its edges as the
/// horizontal pass's. Tap by tap a source row is added to the run's sums, in the same order per pixel.
extern "C" __global__ void kernel_convolve_vertical(const float* input, float* output, int width, int height,
                                                    const float* weights, int count, int mode, int channel)
{
    const int c = count / 2;
    const auto row_run = [=](int y, int x0, int n) {
        float sums[VANTELOR_RUN];
        sum_of_taps(sums, n, weights, count,
                    [=](int k) { return input + size_t(edge_index(y + k - c, height, mode)) * size_t(width) + x0; });
        float* out = output + size_t(y) * size_t(width);
        for (int i = 0; i < n; ++i)
            out[x0 + i] = sums[i];
    };
#ifndef __CUDACC__
    if (cpu::row_pairs_by_run(width, height, row_run))
        return;
#endif
    VANTELOR_ROW(y, height)
    {
        VANTELOR_COLUMN_RUNS(x0, n, width)
        row_run(y, x0, n);
    }
}
VANTELOR_ROW_KERNEL(kernel_convolve_vertical);
