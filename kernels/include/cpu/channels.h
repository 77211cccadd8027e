#pragma once
// The CPU's run forms of channels.cu, which includes this header on the CPU only: the transfer curve on four
// double lanes (and of every half bit pattern, as a table), and the convolution's tap sums in vector
// registers, each lane with the operations of the GPU form in the same order.

#include <memory>
#include <mutex>
#include <new>

namespace cpu {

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

/// apply_channel_curve of a run in groups of four; values holds n rounded up to a multiple of four (the lanes
/// past n are overwritten).
__forceinline__ inline void apply_channel_curve(const ChannelCurve& curve, float* values, int n)
{
    for (int i = n; i % 4 != 0; ++i)
        values[i] = 0.0f;
    if (curve.direction == 0)
        channel_curve_run<0>(curve, values, n);
    else
        channel_curve_run<1>(curve, values, n);
}

/// exp(x) - 1 of eight float lanes 0 <= x <= 80 in single precision, within a few ulps of its value
/// relative: x = n ln 2 + r with ln 2 in two parts (n ln2_hi exact), exp(r) - 1 = r + r^2 q(r) with q the
/// Taylor polynomial to r^5 / 7! (truncation below 2^-26 relative for |r| <= ln 2 / 2), then s (exp(r) - 1)
/// + (s - 1) with s = 2^n.
inline __m256 curve_expm1_float_lanes(__m256 x)
{
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(0x1.715476p+0f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 r = _mm256_sub_ps(_mm256_sub_ps(x, _mm256_mul_ps(n, _mm256_set1_ps(0x1.62e4p-1f))),
                                   _mm256_mul_ps(n, _mm256_set1_ps(0x1.7f7d1cf8p-20f)));
    __m256 q = _mm256_set1_ps(1.0f / 5040.0f);
    for (const float c : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f})
        q = _mm256_add_ps(_mm256_set1_ps(c), _mm256_mul_ps(r, q));
    const __m256 p = _mm256_add_ps(r, _mm256_mul_ps(_mm256_mul_ps(r, r), q));
    const __m256i bits = _mm256_cvtps_epi32(n);
    const auto power = [](__m128i k) {
        return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(k, _mm_set1_epi32(127)), 23));
    };
    const __m256 s = _mm256_set_m128(power(_mm256_extractf128_si256(bits, 1)), power(_mm256_castsi256_si128(bits)));
    return _mm256_add_ps(_mm256_mul_ps(s, p), _mm256_sub_ps(s, _mm256_set1_ps(1.0f)));
}

/// The eight values of half_bound_inverse_curve_run where one lane is close to a boundary between halves:
/// each four lanes take the single-precision values y where `same` (bits 2j and 2j + 1 for lane j) and not
/// `past` (bit j) hold for all four, else the double form's. Out of line: the double form inlined into the
/// loop costs it more than its rare calls do.
[[gnu::noinline]] inline void exact_inverse_curve_lanes(const ChannelCurve& curve, float* values, float b, __m256 y,
                                                        int same, int past)
{
    const __m256d inverse_d = _mm256_set1_pd(1.0 / double(curve.d));
    alignas(32) float fast[8];
    _mm256_store_ps(fast, y);
    for (int j = 0; j < 8; j += 4) {
        float* four = values + j;
        if ((same >> (2 * j) & 0xff) == 0xff && (past >> j & 0xf) == 0)
            _mm_storeu_ps(four, _mm_load_ps(fast + j));
        else
            _mm_storeu_ps(four,
                          _mm_mul_ps(channel_curve_lanes<1>(curve, inverse_d, _mm_loadu_ps(four)), _mm_set1_ps(b)));
    }
}

/// The merge's inverse curve times b of a run bound for half storage: values[i] becomes a float that stores
/// as the same half as b times apply_channel_curve's value does. Eight lanes at a time the curve runs in
/// single precision: curve_expm1_float_lanes is within 2^-22.9 of expm1 relative over every float of
/// (0, 80] (checked one by one), so that with the roundings of either product the value is within 2^-21.2
/// of the exact form's product relative. Four lanes take that value where the floats within 2^-20 of it
/// relative all store as one half, which then is the exact product's half too; four where one lane lies that
/// close to a boundary between two halves (about one in a hundred), or whose products could pass 80, take
/// the double form. Returns false (nothing done) for another direction or a b that is not finite; values
/// holds n rounded up to a multiple of eight.
inline bool half_bound_inverse_curve_run(const ChannelCurve& curve, float* values, int n, float b)
{
    if (curve.direction != 1 || !(fabsf(b) <= 3.4e38f))
        return false;
    for (int i = n; i % 8 != 0; ++i)
        values[i] = 0.0f;
    const __m256 m = _mm256_set1_ps(curve.m), scale = _mm256_set1_ps(float(1.0 / double(curve.d)) * b);
    const __m256 below = _mm256_set1_ps(1.0f - 0x1p-20f), above = _mm256_set1_ps(1.0f + 0x1p-20f);
    const __m256 limit = _mm256_set1_ps(80.0f);
    for (int i = 0; i < n; i += 8) {
        const __m256 v = _mm256_loadu_ps(values + i);
        const __m256 scaled = _mm256_mul_ps(v, m);
        const __m256 curved = curve_expm1_float_lanes(_mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), limit));
        const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
        __m256 chosen;  // curved where positive, else scaled; written out as curve_select is
        asm("vblendvps %3, %2, %1, %0" : "=x"(chosen) : "x"(scaled), "x"(curved), "x"(positive));
        const __m256 y = _mm256_mul_ps(chosen, scale);
        // Rounded to halves without the store's clamp and NaN rule: where both ends round alike, so do the
        // clamped values between them.
        const __m128i same = _mm_cmpeq_epi16(_mm256_cvtps_ph(_mm256_mul_ps(y, below), _MM_FROUND_TO_NEAREST_INT),
                                             _mm256_cvtps_ph(_mm256_mul_ps(y, above), _MM_FROUND_TO_NEAREST_INT));
        const int past = _mm256_movemask_ps(_mm256_cmp_ps(scaled, limit, _CMP_GT_OQ));
        const int same_bytes = _mm_movemask_epi8(same);  // lane j has bits 2j and 2j + 1
        if (same_bytes == 0xffff && past == 0) {
            _mm256_storeu_ps(values + i, y);
            continue;
        }
        exact_inverse_curve_lanes(curve, values + i, b, y, same_bytes, past);
    }
    return true;
}

/// The first steps of sample_buffer_run: groups of four columns whose right column is the next one after the
/// left (all but the buffer's last) read both from one 64-bit load a row, and each lane interpolates as
/// sample_buffer does, in the same order; returns the columns done, up to the first group that reads the last
/// column or the largest multiple of four not above n.
__forceinline__ inline int sample_buffer_run(const float* top, const float* bottom, float row_weight, const int* left,
                                             const int* right, const float* weight, int n, float* values)
{
    const auto pairs = [](const float* row, const int* l, __m128& first, __m128& second) {
        const auto two = [row](int column) {  // row[column] and row[column + 1] in the low 64 bits
            long long bits;
            memcpy(&bits, row + column, 8);
            return _mm_cvtsi64_si128(bits);
        };
        const __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi64(two(l[0]), two(l[1])));
        const __m128 b = _mm_castsi128_ps(_mm_unpacklo_epi64(two(l[2]), two(l[3])));
        first = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        second = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    };
    const __m128 wy = _mm_set1_ps(row_weight);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_add_epi32(l, _mm_set1_epi32(1)), r)) != 0xffff)
            break;
        __m128 tl, tr, bl, br;
        pairs(top, left + i, tl, tr);
        pairs(bottom, left + i, bl, br);
        const __m128 wx = _mm_loadu_ps(weight + i);
        const __m128 t = _mm_add_ps(tl, _mm_mul_ps(_mm_sub_ps(tr, tl), wx));
        const __m128 b = _mm_add_ps(bl, _mm_mul_ps(_mm_sub_ps(br, bl), wx));
        _mm_storeu_ps(values + i, _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(b, t), wy)));
    }
    return i;
}

/// The curve of every half bit pattern, for the split of half rows, so that a texel's curve is a lookup. The
/// entries are apply_channel_curve of the floats the patterns convert to, bit for bit.
struct ChannelHalfCurve {
    ChannelCurve curve{-1, 0.0f, 0.0f};
    std::shared_ptr<const float[]> values;
};

/// The table of `curve`, made once for the process: the tables of the last few curves are kept for every
/// thread, so that the threads of a launch and host threads that come and go neither compute the curve 65536
/// times each nor hold tables of their own. Made under the lock: a thread that wants a table being made
/// waits for it. Null when it cannot be allocated.
inline std::shared_ptr<const float[]> shared_channel_half_curve(const ChannelCurve& curve)
{
    static std::mutex mutex;
    static ChannelHalfCurve kept[8];
    static int next = 0;  // the table to replace next, the oldest
    std::lock_guard lock(mutex);
    for (const ChannelHalfCurve& t : kept)
        if (t.values && memcmp(&t.curve, &curve, sizeof curve) == 0)
            return t.values;
    std::unique_ptr<float[]> values(new (std::nothrow) float[65536]);
    if (!values)
        return nullptr;
    const __m128i step = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int h = 0; h < 65536; h += 8) {
        const __m128i bits = _mm_add_epi16(_mm_set1_epi16(short(h)), step);
        _mm_storeu_ps(values.get() + h, _mm_cvtph_ps(bits));
        _mm_storeu_ps(values.get() + h + 4, _mm_cvtph_ps(_mm_unpackhi_epi64(bits, bits)));
    }
    for (int h = 0; h < 65536; h += VANTELOR_RUN)
        apply_channel_curve(curve, values.get() + h, VANTELOR_RUN);
    try {
        kept[next] = ChannelHalfCurve{curve, std::shared_ptr<const float[]>(std::move(values))};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const std::shared_ptr<const float[]>& made = kept[next].values;
    next = (next + 1) % 8;
    return made;
}

/// The table of `curve` for this thread: each thread holds the shared tables of the last four curves it used
/// (a frame's blurs split their channels through a handful of curves in turn), found without the lock.
inline const float* channel_half_curve(const ChannelCurve& curve)
{
    thread_local ChannelHalfCurve held[4];
    thread_local int next = 0;
    for (const ChannelHalfCurve& t : held)
        if (t.values && memcmp(&t.curve, &curve, sizeof curve) == 0)
            return t.values.get();
    std::shared_ptr<const float[]> values = shared_channel_half_curve(curve);
    if (!values)
        return nullptr;
    ChannelHalfCurve& slot = held[next];
    next = (next + 1) % 4;
    slot.curve = curve;
    slot.values = std::move(values);
    return slot.values.get();
}

/// read_curved_component_run of a half row: the curve of each element's bits from the thread's table.
__forceinline__ inline bool read_curved_half_run(const ChannelCurve& curve, const TexelRow& r, int x0, int n,
                                                 int channel, float* values)
{
    const unsigned char* p = curve.direction >= 0 && r.is_half ? texel_run(r, x0, n, 8) : nullptr;
    const float* table = p ? channel_half_curve(curve) : nullptr;
    if (!table)
        return false;
    const unsigned char* q = p + 2 * component_lane(channel);
    for (int i = 0; i < n; ++i) {
        unsigned short h;
        memcpy(&h, q + 8 * i, 2);
        values[i] = table[h];
    }
    return true;
}

/// sum + term with the operands in this order (see channel_sum_add).
__forceinline__ inline float ordered_add(float sum, float term)
{
    asm("vaddss %2, %1, %0" : "=x"(sum) : "x"(sum), "x"(term));
    return sum;
}

/// The lanes of add_weighted_run: blocks of 8 and 4 columns, each lane multiplying and adding as the scalar
/// form does; returns the columns done.
__forceinline__ inline int add_weighted_run(float* sums, const float* values, float weight, int n)
{
    int i = 0;
    const __m256 w = _mm256_set1_ps(weight);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(sums + i,
                         _mm256_add_ps(_mm256_loadu_ps(sums + i), _mm256_mul_ps(w, _mm256_loadu_ps(values + i))));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(sums + i, _mm_add_ps(_mm_loadu_ps(sums + i),
                                           _mm_mul_ps(_mm256_castps256_ps128(w), _mm_loadu_ps(values + i))));
    return i;
}

/// box_averages_of_row of a run in 8-lane vector registers: the boxes' k-th columns at once, k = 0, 1, ...,
/// each lane adding its column's product as the scalar form does; a lane past its box's columns (or at a
/// column of no overlap) adds zero, which leaves its sums as they are (they are never -0).
__forceinline__ inline bool box_averages_of_row(const float* in, int n, const float* left, const float* right,
                                                const int* first, const int* end, float* values)
{
    constexpr int lanes = 8;
    const int blocks = (n + lanes - 1) / lanes;
    int most = 0;
    for (int i = 0; i < n; ++i)
        most = max(most, end[i] - first[i]);
    __m256 sum[VANTELOR_RUN / lanes], total[VANTELOR_RUN / lanes];
    for (int b = 0; b < blocks; ++b)
        sum[b] = total[b] = _mm256_setzero_ps();
    for (int k = 0; k < most; ++k) {
        alignas(32) float w[VANTELOR_RUN], v[VANTELOR_RUN];
        for (int i = 0; i < blocks * lanes; ++i) {
            const int c = i < n ? first[i] + k : 0;
            const float wx = i < n ? fminf(right[i], float(c + 1)) - fmaxf(left[i], float(c)) : 0.0f;
            const bool inside = i < n && c < end[i] && wx > 0.0f;
            w[i] = inside ? wx : 0.0f;
            v[i] = inside ? in[c] : 0.0f;
        }
        for (int b = 0; b < blocks; ++b) {
            const __m256 wb = _mm256_load_ps(w + lanes * b);
            sum[b] = _mm256_add_ps(sum[b], _mm256_mul_ps(wb, _mm256_load_ps(v + lanes * b)));
            total[b] = _mm256_add_ps(total[b], wb);
        }
    }
    alignas(32) float sums[VANTELOR_RUN], totals[VANTELOR_RUN];
    for (int b = 0; b < blocks; ++b) {
        _mm256_store_ps(sums + lanes * b, sum[b]);
        _mm256_store_ps(totals + lanes * b, total[b]);
    }
    for (int i = 0; i < n; ++i)
        values[i] = totals[i] > 0.0f ? sums[i] * (1.0f / totals[i]) : sums[i];
    return true;
}

/// sums[i] for i < 8 Q of sum_of_taps, in Q 8-lane vector registers: each lane multiplies and adds as the
/// scalar form does, tap by tap, from 0 or (`add`) on from the sums there.
template <int Q, typename Taps>
inline void sum_of_taps_in_lanes(float* sums, int i, const float* weights, int count, Taps taps, bool add = false)
{
    __m256 block[Q];
    for (int q = 0; q < Q; ++q)
        block[q] = add ? _mm256_loadu_ps(sums + i + 8 * q) : _mm256_setzero_ps();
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

/// The first steps of sum_of_taps: sums[0 .. i) in blocks of 64, 8 and 4 columns, for i the largest multiple
/// of four not above n; returns that i.
template <typename Taps>
__forceinline__ inline int sum_of_taps(float* sums, int n, const float* weights, int count, Taps taps)
{
    int i = 0;
    for (; i + 64 <= n; i += 64)
        sum_of_taps_in_lanes<8>(sums, i, weights, count, taps);
    for (; i + 8 <= n; i += 8)
        sum_of_taps_in_lanes<1>(sums, i, weights, count, taps);
    for (; i + 4 <= n; i += 4)
        sum_of_four_taps_in_lanes(sums, i, weights, count, taps);
    return i;
}

/// sum_of_taps of a run of n <= VANTELOR_RUN pixels whose tap k reads value(i + k) for pixel i, values that
/// fold their indices into the row at its edges: they are copied into a window, a piece of taps at a time,
/// and the pixels add each piece in 8-lane registers from where the piece before left them. sums holds n
/// rounded up to a multiple of eight (the lanes past n are overwritten).
template <typename Value>
inline bool window_sums(float* sums, int n, const float* weights, int count, Value value)
{
    constexpr int piece = 256;
    const int lanes = (n + 7) / 8 * 8;
    alignas(32) float window[VANTELOR_RUN + piece];
    for (int i = 0; i < lanes; ++i)
        sums[i] = 0.0f;
    for (int k0 = 0; k0 < count; k0 += piece) {
        const int taps = min(piece, count - k0), read = n + taps - 1;
        for (int j = 0; j < lanes + taps - 1; ++j)
            window[j] = j < read ? value(k0 + j) : 0.0f;
        const auto tap = [&](int k) { return window + k; };
        if (lanes == 64)
            sum_of_taps_in_lanes<8>(sums, 0, weights + k0, taps, tap, true);
        else
            for (int i = 0; i < lanes; i += 8)
                sum_of_taps_in_lanes<1>(sums, i, weights + k0, taps, tap, true);
    }
    return true;
}

/// Calls row_run(y, x0, n) for this call's row y and, from an even thread row, the block's next row too, run
/// by run, both rows of a run before the next run; the calls of odd thread rows do nothing. A thread runs the
/// thread rows of a block one after another over the same columns (cudacpu's Launcher::run_blocks), so each
/// row is done once, and a vertical pass's second row of a run finds all but one of the source rows it reads
/// in the L1 cache, not in L2. Pairs, not more rows: more rows at once are more streams of memory than the
/// hardware prefetch follows (four and eight rows measured no faster than two, a whole block of sixteen slower
/// than one row at a time).
template <typename RowRun>
inline bool row_pairs_by_run(int width, int height, RowRun row_run)
{
    if (threadIdx.y % 2 != 0)
        return true;
    const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
    const int end = min(height, y + (threadIdx.y + 1 < blockDim.y ? 2 : 1));
    VANTELOR_COLUMN_RUNS(x0, n, width)
    for (int row = y; row < end; ++row)
        row_run(row, x0, n);
    return true;
}

}  // namespace cpu
