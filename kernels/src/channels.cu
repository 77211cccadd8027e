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

#ifndef __CUDACC__
#include <new>
#endif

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

#ifdef __CUDACC__
/// The curve of one value in the device's single-precision maths: F evaluated at 0 for v <= 0 (where it is
/// 0), then the branch chosen, as on the CPU.
__device__ __forceinline__ float channel_curve_value(const ChannelCurve& curve, float v)
{
    const float scaled = v * curve.m;
    const float clipped = scaled > 0.0f ? scaled : 0.0f;
    const float curved = curve.direction == 0 ? log1pf(clipped) : expm1f(clipped);
    return (v > 0.0f ? curved : scaled) / curve.d;
}
#else
// On the CPU F runs in double, rounded to float once at the end, so that the curve is within an ulp of the
// correctly rounded value of its single-precision operands (in float, a rounded function value divided and
// rounded again, it can be 1.5 ulp off). The functions run on four double lanes within about 2^-36 of their
// value relative, so that rounding to float decides the result except where the value lies that close to a
// midpoint between two floats; dividing by d is a product with 1 / d. Bit work on the lanes' integers is
// done on their two 128-bit halves.

struct CurveTables {
    double log[128][2];  // r_j = 1 / (1 + j / 128) rounded to double, and -log(r_j)
};

constexpr CurveTables curve_tables()
{
    CurveTables t{};
    for (int j = 0; j < 128; ++j) {
        t.log[j][0] = 1.0 / (1.0 + j / 128.0);
        t.log[j][1] = -__builtin_log(t.log[j][0]);
    }
    return t;
}

inline constexpr CurveTables curve_table = curve_tables();

/// r_j and -log(r_j) of the log table at the four 32-bit indices j.
inline void curve_log_entries(__m128i j, __m256d& r, __m256d& log_r)
{
    const auto entry = [](int index) { return _mm_loadu_pd(curve_table.log[unsigned(index)]); };
    const __m256d even = _mm256_set_m128d(entry(_mm_extract_epi32(j, 2)), entry(_mm_cvtsi128_si32(j)));
    const __m256d odd = _mm256_set_m128d(entry(_mm_extract_epi32(j, 3)), entry(_mm_extract_epi32(j, 1)));
    r = _mm256_unpacklo_pd(even, odd);
    log_r = _mm256_unpackhi_pd(even, odd);
}

/// mask ? b : a per lane, for masks of all ones or all zeros. The blend instruction is written out: the
/// compiler turns the blend intrinsic into a branch per lane when it cannot test 64-bit integer lanes of 256
/// bits (AVX2), and a select of three bitwise operations costs a fifth of the curve.
inline __m256d curve_select(__m256d mask, __m256d a, __m256d b)
{
    __m256d r;
    asm("vblendvpd %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(mask));
    return r;
}

/// Bits 45 to 63 of each of the four 64-bit lanes, as four 32-bit integers.
inline __m128i curve_high_bits(__m256d v)
{
    const __m128i low = _mm_srli_epi64(_mm_castpd_si128(_mm256_castpd256_pd128(v)), 45);
    const __m128i high = _mm_srli_epi64(_mm_castpd_si128(_mm256_extractf128_pd(v, 1)), 45);
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
}

/// log(1 + x) of four lanes x >= 0 (floats' values or +inf). 1 + x = 2^k m, m in [1, 2), is exact in
/// double for x >= 2^-29; log m = -log r_j + log(1 + t) with t = m r_j - 1 in [0, 2^-7) and r_j from the
/// top 7 bits of m, log(1 + t) by its series to t^5 (error below 2^-37). Below 2^-29, x - x^2 / 2.
inline __m256d curve_log1p_lanes(__m256d x)
{
    const __m256d u = _mm256_add_pd(_mm256_set1_pd(1.0), x);
    const __m128i top = curve_high_bits(u);  // the biased exponent, then the top 7 bits of the mantissa
    const __m128i j = _mm_and_si128(top, _mm_set1_epi32(127));
    const __m256d m = _mm256_or_pd(_mm256_and_pd(u, _mm256_castsi256_pd(_mm256_set1_epi64x(0x000fffffffffffffll))),
                                   _mm256_set1_pd(1.0));
    __m256d r, log_r;
    curve_log_entries(j, r, log_r);
    const __m256d t = _mm256_sub_pd(_mm256_mul_pd(m, r), _mm256_set1_pd(1.0));
    // log(1 + t) = t + t^2 q(t), q evaluated in Estrin's form for short dependency chains.
    const __m256d t2 = _mm256_mul_pd(t, t);
    const __m256d q01 = _mm256_add_pd(_mm256_set1_pd(-1.0 / 2.0), _mm256_mul_pd(t, _mm256_set1_pd(1.0 / 3.0)));
    const __m256d q23 = _mm256_add_pd(_mm256_set1_pd(-1.0 / 4.0), _mm256_mul_pd(t, _mm256_set1_pd(1.0 / 5.0)));
    const __m256d q = _mm256_add_pd(q01, _mm256_mul_pd(t2, q23));
    const __m256d p = _mm256_add_pd(t, _mm256_mul_pd(t2, q));
    const __m256d k = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(top, 7), _mm_set1_epi32(1023)));
    const __m256d large =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k, _mm256_set1_pd(0x1.62e42fefa39efp-1)), log_r), p);
    const __m256d small = _mm256_sub_pd(x, _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), x), x));
    const __m256d y = curve_select(_mm256_cmp_pd(x, _mm256_set1_pd(0x1p-29), _CMP_LT_OQ), large, small);
    return curve_select(_mm256_cmp_pd(x, _mm256_set1_pd(0x1.fffffep127), _CMP_GT_OQ), y, x);  // +inf
}

/// 2^n of four lanes, 0 <= n < 1024, built in the exponent field.
inline __m256d curve_power_of_two(__m128i n)
{
    const __m128i high = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(1023)), 20);
    const __m128i zero = _mm_setzero_si128();
    return _mm256_set_m128d(_mm_castsi128_pd(_mm_unpackhi_epi32(zero, high)),
                            _mm_castsi128_pd(_mm_unpacklo_epi32(zero, high)));
}

/// exp(x) - 1 of four lanes x >= 0 (floats' values or +inf), infinite from 2^128 on, as the single-precision
/// function's result is. x = n ln 2 + r, |r| <= ln 2 / 2 (r within 2^-46 of exact); with s = 2^n,
/// exp(x) - 1 = s (exp(r) - 1) + (s - 1), exp(r) - 1 = r + r^2 q(r) with q a polynomial of degree 6 fitted
/// to (exp(r) - 1 - r) / r^2 (error of r^2 q below 2^-38).
inline __m256d curve_expm1_lanes(__m256d x)
{
    const __m256d c = _mm256_min_pd(x, _mm256_set1_pd(100.0));  // exp(100) is past the float range
    const __m128i n =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(c, _mm256_set1_pd(0x1.71547652b82fep+0)), _mm256_set1_pd(0.5)));
    const __m256d r = _mm256_sub_pd(c, _mm256_mul_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(0x1.62e42fefa39efp-1)));
    const __m256d s = curve_power_of_two(n);
    // q in Estrin's form.
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d q01 = _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(r, _mm256_set1_pd(0.16666666718997508)));
    const __m256d q23 =
        _mm256_add_pd(_mm256_set1_pd(0.041666666718980845), _mm256_mul_pd(r, _mm256_set1_pd(0.008333298483754886)));
    const __m256d q45 =
        _mm256_add_pd(_mm256_set1_pd(0.001388885404961482), _mm256_mul_pd(r, _mm256_set1_pd(0.0001989927395864936)));
    const __m256d q46 = _mm256_add_pd(q45, _mm256_mul_pd(r2, _mm256_set1_pd(2.4859578222625295e-05)));
    const __m256d q = _mm256_add_pd(_mm256_add_pd(q01, _mm256_mul_pd(r2, q23)), _mm256_mul_pd(r4, q46));
    const __m256d p = _mm256_add_pd(r, _mm256_mul_pd(r2, q));
    const __m256d e = _mm256_add_pd(_mm256_mul_pd(s, p), _mm256_sub_pd(s, _mm256_set1_pd(1.0)));
    return curve_select(_mm256_cmp_pd(e, _mm256_set1_pd(0x1.ffffffp127), _CMP_GE_OQ), e, _mm256_set1_pd(HUGE_VAL));
}

/// The curve of four values (see channel_curve_value), F in direction D: the float product v m, F of it in
/// double where v > 0, times 1 / d in double and rounded to float. A group without a positive value skips F.
template <int D>
inline __m128 channel_curve_lanes(const ChannelCurve& curve, __m256d inverse_d, __m128 v)
{
    const __m256d scaled = _mm256_cvtps_pd(_mm_mul_ps(v, _mm_set1_ps(curve.m)));
    __m256d y = scaled;
    if (_mm_movemask_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()))) {
        const __m256d clipped = _mm256_max_pd(scaled, _mm256_setzero_pd());  // 0 for NaN and v m <= 0
        const __m256d curved = D == 0 ? curve_log1p_lanes(clipped) : curve_expm1_lanes(clipped);
        y = curve_select(_mm256_cmp_pd(_mm256_cvtps_pd(v), _mm256_setzero_pd(), _CMP_GT_OQ), scaled, curved);
    }
    return _mm256_cvtpd_ps(_mm256_mul_pd(y, inverse_d));
}

/// The curve of a run of n values in groups of four; values holds n rounded up to a multiple of four.
template <int D>
inline void channel_curve_run(const ChannelCurve& curve, float* values, int n)
{
    const __m256d inverse_d = _mm256_set1_pd(1.0 / double(curve.d));
    for (int i = 0; i < n; i += 4)
        _mm_storeu_ps(values + i, channel_curve_lanes<D>(curve, inverse_d, _mm_loadu_ps(values + i)));
}
#endif

/// Applies the curve to a run of n values in place; values holds n rounded up to a multiple of four (the
/// lanes past n are overwritten).
__device__ __forceinline__ void apply_channel_curve(const ChannelCurve& curve, float* values, int n)
{
    if (curve.direction < 0)
        return;
#ifdef __CUDACC__
    for (int i = 0; i < n; ++i)
        values[i] = channel_curve_value(curve, values[i]);
#else
    for (int i = n; i % 4 != 0; ++i)
        values[i] = 0.0f;
    if (curve.direction == 0)
        channel_curve_run<0>(curve, values, n);
    else
        channel_curve_run<1>(curve, values, n);
#endif
}

#ifndef __CUDACC__
/// The curve of every half bit pattern, for the split of half rows: each thread keeps the table of the last
/// curve it used, so that a launch computes the curve 65536 times per thread rather than once per texel. The
/// entries are apply_channel_curve of the floats the patterns convert to, bit for bit. Null when the table
/// cannot be allocated (the texels then take the curve one by one).
struct ChannelHalfCurve {
    ChannelCurve curve{-1, 0.0f, 0.0f};
    float* values = nullptr;
    ~ChannelHalfCurve() { delete[] values; }
};

inline const float* channel_half_curve(const ChannelCurve& curve)
{
    thread_local ChannelHalfCurve table;
    if (table.values && memcmp(&table.curve, &curve, sizeof curve) == 0)
        return table.values;
    if (!table.values)
        table.values = new (std::nothrow) float[65536];
    if (!table.values)
        return nullptr;
    const __m128i step = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int h = 0; h < 65536; h += 8) {
        const __m128i bits = _mm_add_epi16(_mm_set1_epi16(short(h)), step);
        _mm_storeu_ps(table.values + h, _mm_cvtph_ps(bits));
        _mm_storeu_ps(table.values + h + 4, _mm_cvtph_ps(_mm_unpackhi_epi64(bits, bits)));
    }
    for (int h = 0; h < 65536; h += VANTELOR_RUN)
        apply_channel_curve(curve, table.values + h, VANTELOR_RUN);
    table.curve = curve;
    return table.values;
}
#endif

/// values[i] = the curve of channel `channel` of the texel at column x0 + i, i < n <= VANTELOR_RUN:
/// read_component_run, then apply_channel_curve. On the CPU half rows take the curve of their bits from the
/// thread's table.
__device__ __forceinline__ void read_curved_component_run(const ChannelCurve& curve, const TexelRow& r, int x0, int n,
                                                          int channel, float* values)
{
#ifndef __CUDACC__
    const unsigned char* p = curve.direction >= 0 && r.is_half ? texel_run(r, x0, n, 8) : nullptr;
    const float* table = p ? channel_half_curve(curve) : nullptr;
    if (table) {
        const unsigned char* q = p + 2 * component_lane(channel);
        for (int i = 0; i < n; ++i) {
            unsigned short h;
            memcpy(&h, q + 8 * i, 2);
            values[i] = table[h];
        }
        return;
    }
#endif
    read_component_run(r, x0, n, channel, values);
    apply_channel_curve(curve, values, n);
}

/// sum + term. On the CPU the operands keep this order, that of the vector lanes' sums, so that when both are
/// NaN the sum's NaN (the first operand's) is the one returned in every column, whatever order the compiler
/// would choose.
__device__ __forceinline__ float channel_sum_add(float sum, float term)
{
#ifdef __CUDACC__
    return sum + term;
#else
    asm("vaddss %2, %1, %0" : "=x"(sum) : "x"(sum), "x"(term));
    return sum;
#endif
}

/// values[i] = channel `channel` of box_average(t, (x0 + i) sx, (x0 + i + 1) sx, y0, y1) for i < n, with the
/// same sums in the same order per pixel: source row by source row, and along a row column by column. Each
/// source row's texels under the run are read once, as runs with the storage kind resolved once, and added to
/// every box that covers them.
__device__ __forceinline__ void box_averages_of_channel(const Texture2DArg& t, int channel, int x0, int n, float sx,
                                                        float y0, float y1, float* values)
{
    float left[VANTELOR_RUN], right[VANTELOR_RUN], sum[VANTELOR_RUN], total[VANTELOR_RUN];
    int first[VANTELOR_RUN], end[VANTELOR_RUN];
    for (int i = 0; i < n; ++i) {
        left[i] = float(x0 + i) * sx;
        right[i] = float(x0 + i + 1) * sx;
        first[i] = max(int(floorf(left[i])), 0);
        end[i] = min(int(ceilf(right[i])), int(t.width));
        sum[i] = 0.0f;
        total[i] = 0.0f;
    }
    const int j0 = max(int(floorf(y0)), 0), j1 = min(int(ceilf(y1)), int(t.height));
    for (int j = j0; j < j1; ++j) {
        const float wy = fminf(y1, float(j + 1)) - fmaxf(y0, float(j));
        if (wy <= 0.0f)
            continue;
        const TexelRow row = texel_row(t, j);
        // The run's columns, in pieces of VANTELOR_RUN texels; boxes grow to the right with i.
        for (int piece = first[0]; piece < end[n - 1]; piece += VANTELOR_RUN) {
            const int count = min(int(VANTELOR_RUN), end[n - 1] - piece);
            float texels[VANTELOR_RUN];
            read_component_run(row, piece, count, channel, texels);
            for (int i = 0; i < n; ++i) {
                const int c0 = max(first[i], piece), c1 = min(end[i], piece + count);
                float s = sum[i], w = total[i];
                for (int c = c0; c < c1; ++c) {
                    const float wx = fminf(right[i], float(c + 1)) - fmaxf(left[i], float(c));
                    if (wx <= 0.0f)
                        continue;
                    s = channel_sum_add(s, texels[c - piece] * (wx * wy));
                    w += wx * wy;
                }
                sum[i] = s;
                total[i] = w;
            }
        }
    }
    for (int i = 0; i < n; ++i)
        values[i] = total[i] > 0.0f ? sum[i] * (1.0f / total[i]) : sum[i];
}

/// buffer[y * width + x] = channel `channel` of the source averaged over the area that buffer pixel (x, y)
/// covers (the buffer may be smaller than the image), passed through the transfer curve.
extern "C" __global__ void image_to_one_channel(Texture2DArg source, float* buffer, int width, int height, int channel,
                                                float values_a, float values_b, unsigned char flag, int direction,
                                                int kind)
{
    const bool same_size = int(source.width) == width && int(source.height) == height;
    const float sx = float(source.width) / float(width), sy = float(source.height) / float(height);
    const ChannelCurve curve = channel_curve(values_a, flag, direction);
    VANTELOR_ROW(y, height)
    {
        const TexelRow in = texel_row(source, same_size ? y : 0);
        float* out = buffer + size_t(y) * size_t(width);
        VANTELOR_COLUMN_RUNS(x0, n, width)
        {
            float values[VANTELOR_RUN];
            if (same_size) {
                read_curved_component_run(curve, in, x0, n, channel, values);
            } else {
                // The source boxes of buffer pixels (x, y), as box_average_of_pixel takes them.
                box_averages_of_channel(source, channel, x0, n, sx, float(y) * sy, float(y + 1) * sy, values);
                apply_channel_curve(curve, values, n);
            }
            for (int i = 0; i < n; ++i)
                out[x0 + i] = values[i];
        }
    }
}
VANTELOR_ROW_KERNEL(image_to_one_channel);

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
                for (int i = 0; i < n; ++i)
                    values[i] = sample_buffer(rows, BufferColumns{left[i], right[i], weight[i]});
            }
            apply_channel_curve(curve, values, n);
            for (int i = 0; i < n; ++i)
                values[i] *= values_b;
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

#ifndef __CUDACC__
/// sums[i] for i < 8 Q of sum_of_taps, in Q 8-lane vector registers: each lane multiplies and adds as the
/// scalar form does, tap by tap.
template <int Q, typename Taps>
inline void sum_of_taps_in_lanes(float* sums, int i, const float* weights, int count, Taps taps)
{
    __m256 block[Q];
    for (int q = 0; q < Q; ++q)
        block[q] = _mm256_setzero_ps();
    for (int k = 0; k < count; ++k) {
        const __m256 weight = _mm256_set1_ps(weights[k]);
        const float* t = taps(k) + i;
        for (int q = 0; q < Q; ++q)
            block[q] = _mm256_add_ps(block[q], _mm256_mul_ps(weight, _mm256_loadu_ps(t + 8 * q)));
    }
    for (int q = 0; q < Q; ++q)
        _mm256_storeu_ps(sums + i + 8 * q, block[q]);
}

/// sums[i] for i < 4 of sum_of_taps, in one 4-lane register.
template <typename Taps>
inline void sum_of_four_taps_in_lanes(float* sums, int i, const float* weights, int count, Taps taps)
{
    __m128 block = _mm_setzero_ps();
    for (int k = 0; k < count; ++k)
        block = _mm_add_ps(block, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(taps(k) + i)));
    _mm_storeu_ps(sums + i, block);
}
#endif

/// sums[i] = the sum of weights[k] * taps(k)[i] over k = 0, 1, ..., count - 1 in that order, starting from
/// 0, for i < n: taps(k) is the first of the n values that tap k multiplies. On the CPU blocks of columns
/// keep their sums in vector registers over every tap.
template <typename Taps>
__device__ __forceinline__ void sum_of_taps(float* sums, int n, const float* weights, int count, Taps taps)
{
    int i = 0;
#ifndef __CUDACC__
    for (; i + 64 <= n; i += 64)
        sum_of_taps_in_lanes<8>(sums, i, weights, count, taps);
    for (; i + 8 <= n; i += 8)
        sum_of_taps_in_lanes<1>(sums, i, weights, count, taps);
    for (; i + 4 <= n; i += 4)
        sum_of_four_taps_in_lanes(sums, i, weights, count, taps);
#endif
    for (; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum = channel_sum_add(sum, weights[k] * taps(k)[i]);
        sums[i] = sum;
    }
}

/// out(x, y) = sum over k of weights[k] * in(x + k - count / 2, y): the horizontal pass of a per-channel
/// separable convolution with a full odd-length kernel; `mode` 0 mirrors at the edges, others clamp. Pixels
/// whose taps all lie inside the row add them tap by tap over the run, without edge logic, in the
/// same order per pixel as the pixels near the edges.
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
            // Run positions [inside, past) have every tap inside the row.
            const int inside = min(max(c - x0, 0), n), past = max(min(width - reach - x0, n), inside);
            float sums[VANTELOR_RUN];
            for (int i = 0; i < inside; ++i)
                sums[i] = folded_line_sum(in, width, x0 + i, weights, count, mode);
            const float* first = in + x0 + inside - c;
            sum_of_taps(sums + inside, past - inside, weights, count, [first](int k) { return first + k; });
            for (int i = past; i < n; ++i)
                sums[i] = folded_line_sum(in, width, x0 + i, weights, count, mode);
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
    VANTELOR_ROW(y, height)
    {
        float* out = output + size_t(y) * size_t(width);
        VANTELOR_COLUMN_RUNS(x0, n, width)
        {
            float sums[VANTELOR_RUN];
            sum_of_taps(sums, n, weights, count, [=](int k) {
                return input + size_t(edge_index(y + k - c, height, mode)) * size_t(width) + x0;
            });
            for (int i = 0; i < n; ++i)
                out[x0 + i] = sums[i];
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_convolve_vertical);
