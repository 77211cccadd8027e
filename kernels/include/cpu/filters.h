#pragma once
// The CPU's run forms of the reconstruction filters of vantelor_filters.h, which includes this header on the
// CPU only: texels two to a 256-bit register, half rows checked and summed without converting them texel by
// texel. Each is what its caller's GPU form computes, in the same operations and order, for a run of pixels.

// The forms of vantelor_filters.h, after this header, that these call.
__device__ __forceinline__ bool texels_tame(const float4* t, int count);
__device__ __forceinline__ bool row_span_tame(const TexelRow& r, int first, int count);
__device__ __forceinline__ float source_coordinate(int i, unsigned long long source_size,
                                                   unsigned long long destination_size);

namespace cpu {

/// floor(c[k] - 0.5) of the eight coordinates c[0 .. 8) as integers, and in `fraction` what each is above
/// its floor (the compiler does not vectorise floorf while floating-point exceptions are kept).
inline __m256i coordinate_floors(const float* c, __m256& fraction)
{
    const __m256 base = _mm256_sub_ps(_mm256_loadu_ps(c), _mm256_set1_ps(0.5f));
    const __m256 f = _mm256_floor_ps(base);
    fraction = _mm256_sub_ps(base, f);
    return _mm256_cvttps_epi32(f);
}

/// The first steps of axis_run: a[k] = floor(c[k] - 0.5) and w[k] its fraction for k below the largest
/// multiple of eight not above n, eight at a time; returns that k.
__forceinline__ inline int axis_floors(const float* __restrict__ c, int n, int* __restrict__ a, float* __restrict__ w)
{
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256 fraction;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + k), coordinate_floors(c + k, fraction));
        _mm256_storeu_ps(w + k, fraction);
    }
    return k;
}

/// The lowest of four integers, in every lane.
inline __m128i lowest_of_four(__m128i v)
{
    v = _mm_min_epi32(v, _mm_shuffle_epi32(v, 0x4e));
    return _mm_min_epi32(v, _mm_shuffle_epi32(v, 0xb1));
}

/// The highest of four integers, in every lane.
inline __m128i highest_of_four(__m128i v)
{
    v = _mm_max_epi32(v, _mm_shuffle_epi32(v, 0x4e));
    return _mm_max_epi32(v, _mm_shuffle_epi32(v, 0xb1));
}

/// axis_run of a run of a multiple of eight columns that all read inside the image (the usual case): every
/// field eight columns at a time, the bounds and the steadiness kept in registers rather than read back
/// from what was just stored. False (`r` partly written) for other runs.
__forceinline__ inline bool axis_run_inside(const float* __restrict__ c, int n, int size, AxisRun& r)
{
    if (n % 8 != 0)
        return false;
    const __m128i one = _mm_set1_epi32(1), four = _mm_set1_epi32(4);
    __m128i lo = _mm_set1_epi32(0x7fffffff), hi = _mm_set1_epi32(int(0x80000000u));
    // Lanes where a[i] - i differs from a[0], as axis_run's unsigned differences.
    __m128i apart = _mm_setzero_si128(), first = _mm_setzero_si128(), column = _mm_setr_epi32(0, 1, 2, 3);
    for (int k = 0; k < n; k += 8) {
        __m256 fraction;
        const __m256i a = coordinate_floors(c + k, fraction);
        _mm256_storeu_ps(r.w + k, fraction);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.a + k), a);
        const __m128i low = _mm256_castsi256_si128(a), high = _mm256_extractf128_si256(a, 1);
        if (k == 0)
            first = _mm_shuffle_epi32(low, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.b + k), _mm_add_epi32(low, one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.b + k + 4), _mm_add_epi32(high, one));
        lo = _mm_min_epi32(lo, _mm_min_epi32(low, high));
        hi = _mm_max_epi32(hi, _mm_max_epi32(low, high));
        apart = _mm_or_si128(apart, _mm_xor_si128(_mm_sub_epi32(low, column), first));
        column = _mm_add_epi32(column, four);
        apart = _mm_or_si128(apart, _mm_xor_si128(_mm_sub_epi32(high, column), first));
        column = _mm_add_epi32(column, four);
    }
    const int lowest = _mm_cvtsi128_si32(lowest_of_four(lo)), highest = _mm_cvtsi128_si32(highest_of_four(hi));
    if (lowest < 0 || highest >= size - 1)
        return false;
    r.first = lowest;
    r.last = highest + 1;
    r.steady = _mm_testz_si128(apart, apart) != 0;
    return true;
}

/// The first steps of texels_tame: whether texels t[0 .. i) are within `limit` in magnitude, two texels at a
/// time (the compiler keeps scalar comparisons, which could raise exceptions), for i the largest even number
/// not above count; returns that i.
__forceinline__ inline int tame_texel_pairs(const float4* t, int count, float limit, bool& tame)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), top = _mm256_set1_ps(limit);
    __m256 within = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    int i = 0;
    for (; i + 2 <= count; i += 2)
        within =
            _mm256_and_ps(within, _mm256_cmp_ps(_mm256_and_ps(_mm256_loadu_ps(&t[i].x), magnitude), top, _CMP_LE_OQ));
    tame = _mm256_movemask_ps(within) == 0xff;
    return i;
}

/// The largest of `largest` and the halves h without their signs, shifted up by one bit (lane by lane).
inline __m128i half_magnitudes(__m128i largest, __m128i h)
{
    return _mm_max_epu16(largest, _mm_slli_epi16(h, 1));
}

/// Whether halves whose half_magnitudes are `largest` are all finite: no exponent is all ones.
inline bool halves_finite(__m128i largest)
{
    const __m128i excess = _mm_subs_epu16(largest, _mm_set1_epi16(short(0xf7ff)));
    return _mm_testz_si128(excess, excess);
}

/// special with the lanes of halves h set where a half is not plain: its exponent all ones, or -0 (see
/// row_span_plain).
inline __m128i half_specials(__m128i special, __m128i h)
{
    const __m128i exponent = _mm_set1_epi16(0x7c00), negative_zero = _mm_set1_epi16(short(0x8000));
    special = _mm_or_si128(special, _mm_cmpeq_epi16(_mm_and_si128(h, exponent), exponent));
    return _mm_or_si128(special, _mm_cmpeq_epi16(h, negative_zero));
}

/// row_span_tame of a half or float span inside its row, from its memory: halves without converting them.
/// False where the span is not inside the row.
__forceinline__ inline bool row_span_tame(const TexelRow& r, int first, int count, bool& tame)
{
    const unsigned char* p = texel_span_bytes(r, first, count);
    if (!p)
        return false;
    if (!r.is_half) {
        tame = texels_tame(reinterpret_cast<const float4*>(p), count);
        return true;
    }
    __m128i largest = _mm_setzero_si128();
    int i = 0;
    for (; i + 2 <= count; i += 2)
        largest = half_magnitudes(largest, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 8)));
    if (i < count)
        largest = half_magnitudes(largest, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i * 8)));
    tame = halves_finite(largest);
    return true;
}

/// texel_mix4 with each texel in one vector register.
__forceinline__ inline float4 texel_mix4(const float4& a, const float4& b, float w)
{
    const __m128 va = _mm_loadu_ps(&a.x);
    float4 m;
    _mm_storeu_ps(&m.x, _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(&b.x), va), _mm_set1_ps(w))));
    return m;
}

/// Two texels in one 256-bit register: t[0] in the low half, t[1] in the high half.
inline __m256 texel_pair(const float4* t)
{
    return _mm256_loadu_ps(&t->x);
}

/// Two texels from apart: a in the low half, b in the high half.
inline __m256 texel_pair(const float4& a, const float4& b)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&a.x)), _mm_loadu_ps(&b.x), 1);
}

/// The weights w[0] over the low texel's four lanes and w[1] over the high texel's.
inline __m256 texel_pair_weights(const float* w)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(w)), _mm_broadcast_ss(w + 1), 1);
}

/// texel_mix4 of two texels at once: a + (b - a) w on every lane, the same operations in the same order.
inline __m256 texel_pair_mix(__m256 a, __m256 b, __m256 w)
{
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

/// The first steps of window_samples: samples[0 .. i) two at a time, for i the largest even number not above
/// n; returns that i.
__forceinline__ inline int window_sample_pairs(const RunWindow& w, float row_weight, const AxisRun& x, int n,
                                               float4* samples)
{
    int i = 0;
    const __m256 rw = _mm256_set1_ps(row_weight);
    if (x.steady) {
        const float4* top = w.top + (x.first - w.first);
        const float4* bottom = w.bottom + (x.first - w.first);
        for (; i + 2 <= n; i += 2) {
            const __m256 xw = texel_pair_weights(x.w + i);
            _mm256_storeu_ps(&samples[i].x,
                             texel_pair_mix(texel_pair_mix(texel_pair(top + i), texel_pair(top + i + 1), xw),
                                            texel_pair_mix(texel_pair(bottom + i), texel_pair(bottom + i + 1), xw),
                                            rw));
        }
    } else {
        for (; i + 2 <= n; i += 2) {
            const int a0 = x.a[i] - w.first, b0 = x.b[i] - w.first, a1 = x.a[i + 1] - w.first,
                      b1 = x.b[i + 1] - w.first;
            const __m256 xw = texel_pair_weights(x.w + i);
            _mm256_storeu_ps(&samples[i].x, texel_pair_mix(texel_pair_mix(texel_pair(w.top[a0], w.top[a1]),
                                                                          texel_pair(w.top[b0], w.top[b1]), xw),
                                                           texel_pair_mix(texel_pair(w.bottom[a0], w.bottom[a1]),
                                                                          texel_pair(w.bottom[b0], w.bottom[b1]), xw),
                                                           rw));
        }
    }
    return i;
}

/// Copies n texels of a half row from column `first` to columns [x0, x0 + n) of another half row as they are
/// stored, when both spans are inside their rows: for finite halves, which written back from float are the
/// same bits.
__forceinline__ inline bool copy_half_span(const TexelRow& in, int first, const TexelRow& out, int x0, int n)
{
    if (!in.is_half || !out.is_half)
        return false;
    const unsigned char* p = texel_span_bytes(in, first, n);
    unsigned char* q = texel_span_bytes(out, x0, n);
    if (!p || !q)
        return false;
    memcpy(q, p, size_t(n) * 8);
    return true;
}

/// Whether destination columns [begin, end) of an equal-size bilinear pass over rows of `width` texels all
/// sit on texel centres: each column x's coordinate source_coordinate(x) - 0.5 is x itself (weight 0), as
/// axis_run finds it. The answer is the same for every row of a strip, so a thread keeps its last one.
__forceinline__ inline bool columns_at_centres(int width, int begin, int end)
{
    struct Answer {
        int width = -1, begin = 0, end = 0;
        bool whole = false;
    };
    thread_local Answer last;
    if (last.width == width && last.begin == begin && last.end == end)
        return last.whole;
    const __m256 size = _mm256_set1_ps(float(width)), half = _mm256_set1_ps(0.5f);
    __m256 apart = _mm256_setzero_ps();
    int x = begin;
    for (; x + 8 <= end; x += 8) {
        const __m256 column = _mm256_cvtepi32_ps(_mm256_setr_epi32(x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7));
        const __m256 base = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(_mm256_add_ps(column, half), size), size), half);
        apart = _mm256_or_ps(apart, _mm256_cmp_ps(base, column, _CMP_NEQ_UQ));
    }
    bool whole = _mm256_movemask_ps(apart) == 0;
    for (; x < end; ++x)
        whole &= source_coordinate(x, width, width) - 0.5f == float(x);
    last = Answer{width, begin, end, whole};
    return whole;
}

/// An equal-size bilinear pass's row y over this call's columns, at memory speed: where the rows are blended
/// at weight 0 (rows.a the row itself, rows.b the one it blends with) and every column sits on its texel
/// centre, each sample of plain first-row texels and tame second-row ones is its first-row texel (see
/// bilinear_centres), so half texels are copied as stored while both rows' texels are checked in the same
/// pass. False where the pass or the storage is another, or a texel is not plain or tame: the caller then
/// writes the row sample by sample, over whatever this wrote.
__forceinline__ inline bool bilinear_centre_row(const Texture2DArg& source, const Texture2DArg& destination,
                                                const LinearRows& rows, const TexelRow& out)
{
    const int width = int(source.width);
    const int begin = int(blockIdx.x * blockDim.x + threadIdx.x), end = min(width, begin + int(VANTELOR_ROW_THREADS));
    if (VANTELOR_RUN == 1 || source.width != destination.width || source.height != destination.height ||
        rows.w != 0.0f || !rows.a.is_half || !rows.b.is_half || !out.is_half || begin >= end)
        return false;
    // The texels the columns blend: [begin, end] inside the row, the last column's mirror at the right edge.
    const int last = min(end, width - 1);
    if (end == width && mirror_index(width, width) < begin)
        return false;
    const int count = last - begin + 1;
    const unsigned char* a = texel_span_bytes(rows.a, begin, count);
    const unsigned char* b = texel_span_bytes(rows.b, begin, count);
    unsigned char* q = texel_span_bytes(out, begin, end - begin);
    if (!a || !b || !q || !columns_at_centres(width, begin, end))
        return false;
    // half_span_plain's and row_span_tame's tests, two texels at a time over both rows.
    __m128i special = _mm_setzero_si128(), largest = _mm_setzero_si128();
    int i = 0;
    for (; i + 2 <= end - begin; i += 2) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * i));
        special = half_specials(special, h);
        largest = half_magnitudes(largest, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8 * i), h);
    }
    if (i < end - begin)
        memcpy(q + 8 * i, a + 8 * i, 8);
    // The texels past the pairs: the odd last column's, and the one beyond the last column.
    for (; i < count; ++i) {
        const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 8 * i));
        special = half_specials(special, h);
        largest = half_magnitudes(largest, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * i)));
    }
    return _mm_testz_si128(special, special) && halves_finite(largest);
}

/// row_span_plain of a half span: false where it is not inside the row.
__forceinline__ inline bool half_span_plain(const TexelRow& r, int first, int count)
{
    if (const unsigned char* p = texel_span_bytes(r, first, count)) {
        __m128i special = _mm_setzero_si128();
        int i = 0;
        for (; i + 2 <= count; i += 2) {
            const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 8));
            special = half_specials(special, h);
        }
        if (i < count) {
            const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i * 8));
            special = half_specials(special, h);
        }
        return _mm_testz_si128(special, special);
    }
    return false;
}

/// The first steps of line_row_samples from the top row at steady columns: samples[0 .. i) two at a time,
/// for i the largest even number not above n; returns that i.
__forceinline__ inline int row_sample_pairs(const float4* top, const AxisRun& x, int n, float4* samples)
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm256_storeu_ps(&samples[i].x,
                         texel_pair_mix(texel_pair(top + i), texel_pair(top + i + 1), texel_pair_weights(x.w + i)));
    return i;
}

/// The first steps of line_column_samples at steady columns: samples[0 .. i) two at a time, for i the largest
/// even number not above n (0 at other columns); returns that i.
__forceinline__ inline int column_sample_pairs(const RunWindow& scratch, float row_weight, const AxisRun& x, int n,
                                               float4* samples)
{
    int i = 0;
    if (x.steady) {
        const float4* top = scratch.top + (x.first - scratch.first);
        const float4* bottom = scratch.bottom + (x.first - scratch.first);
        const __m256 rw = _mm256_set1_ps(row_weight);
        for (; i + 2 <= n; i += 2)
            _mm256_storeu_ps(&samples[i].x, texel_pair_mix(texel_pair(top + i), texel_pair(bottom + i), rw));
    }
    return i;
}

/// Most columns that line_row sums at once: its buffers hold them, and their reach, on the stack.
constexpr int line_chunk = 4 * VANTELOR_RUN;

/// Most texels that line_row along the row reads beyond a column, and most pairs that it sums along the
/// column at once.
constexpr int line_reach = VANTELOR_RUN;
constexpr int line_pairs = 32;

/// source_coordinate of the eight destination columns from x, the same operations lane by lane.
inline __m256 source_coordinates(int x, float source_size, float destination_size)
{
    const __m256 column =
        _mm256_add_ps(_mm256_set1_ps(float(x)), _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
    return _mm256_div_ps(_mm256_mul_ps(_mm256_add_ps(column, _mm256_set1_ps(0.5f)), _mm256_set1_ps(source_size)),
                         _mm256_set1_ps(destination_size));
}

/// The lowest and the highest of eight lanes.
inline float lowest_lane(__m256 v)
{
    v = _mm256_min_ps(v, _mm256_permute2f128_ps(v, v, 1));
    v = _mm256_min_ps(v, _mm256_permute_ps(v, 0x4e));
    return _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_min_ps(v, _mm256_permute_ps(v, 0xb1))));
}

inline float highest_lane(__m256 v)
{
    v = _mm256_max_ps(v, _mm256_permute2f128_ps(v, v, 1));
    v = _mm256_max_ps(v, _mm256_permute_ps(v, 0x4e));
    return _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_max_ps(v, _mm256_permute_ps(v, 0xb1))));
}

/// The samples of columns x0 + i, i < n, at coordinates px[i] + d along the row (n rounded up to eight, the
/// arrays that long), as linear_axis takes them: w[i] the weight of the second texel, and the lowest and the
/// highest distance of a first texel from its column.
inline void shifted_axes(const float* px, int x0, int n, float d, float* w, float& lowest, float& highest)
{
    const __m256 shift = _mm256_set1_ps(d), half = _mm256_set1_ps(0.5f);
    const __m256 lanes = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    __m256 lo = _mm256_set1_ps(INFINITY), hi = _mm256_set1_ps(-INFINITY);
    for (int i = 0; i < n; i += 8) {
        const __m256 base = _mm256_sub_ps(_mm256_add_ps(_mm256_loadu_ps(px + i), shift), half);
        const __m256 f = _mm256_floor_ps(base);
        _mm256_storeu_ps(w + i, _mm256_sub_ps(base, f));
        // Whole numbers below 2^24 apart: exact.
        const __m256 apart = _mm256_sub_ps(f, _mm256_add_ps(_mm256_set1_ps(float(x0 + i)), lanes));
        lo = _mm256_min_ps(lo, apart);
        hi = _mm256_max_ps(hi, apart);
    }
    lowest = lowest_lane(lo);
    highest = highest_lane(hi);
}

/// Whether the eight weights from w are one: near a texel centre the column coordinates' rounding keeps
/// a pair's weight the same from column to column, but for where it steps (a power of two, as a rule).
inline bool same_weights(const float* w)
{
    const __m256 v = _mm256_loadu_ps(w);
    return _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_broadcast_ss(w), _CMP_NEQ_UQ)) == 0;
}

/// A sample texel + step * w of four lanes, step the difference to the next texel.
inline __m128 step_mix(const float4& texel, const float4& step, float w)
{
    return _mm_add_ps(_mm_loadu_ps(&texel.x), _mm_mul_ps(_mm_loadu_ps(&step.x), _mm_set1_ps(w)));
}

/// line_row along the row: every pair's samples on the pixel's own rows, where the rows are blended at
/// weight 0 and their texels are tame, so that a sample is the blend of its top row's two texels (see
/// line_row_samples). The top row of a chunk and its reach, mirrored at the edges, is converted once into
/// `texels`, with the differences of neighbours in `steps`; a sample is then texel + step * w, the same
/// operations as mix4. Where a pair's samples keep one distance from their columns (always but near a
/// rounding edge), two pixels are summed per 256-bit register, eight with one weight where they share it.
inline bool line_row_along(const Texture2DArg& source, const TexelRow& out, float py, const float* weights,
                           const float* offsets, int count, float direction_x, int first, int end)
{
    const int width = int(source.width);
    const LinearRows own = linear_rows(source, py);
    float reach = 0.0f;
    for (int j = 0; j < count; ++j) {
        const float dx = fabsf(offsets[j] * direction_x);
        if (!(dx <= float(line_reach - 2)))
            return false;
        reach = fmaxf(reach, dx);
    }
    // Every texel read is within `margin` of its column, and mirrored once at most.
    const int margin = int(reach) + 2;
    if (own.w != 0.0f || first - margin < -width || end + margin > 2 * width)
        return false;
    const int lo = max(first - margin, 0), hi = min(end - 1 + margin, width - 1);
    if (!::row_span_tame(own.a, lo, hi - lo + 1) || !::row_span_tame(own.b, lo, hi - lo + 1))
        return false;
    const float size = float(source.width);
    float4 texels[line_chunk + 2 * line_reach], steps[line_chunk + 2 * line_reach], sums[line_chunk];
    float px[line_chunk], w[2][line_chunk];
    for (int x0 = first; x0 < end; x0 += line_chunk) {
        const int n = min(line_chunk, end - x0), left = x0 - margin, span = n + 2 * margin;
        const int inside = max(left, 0), past = min(left + span, width);
        ::read_texel_span(own.a, inside, past - inside, texels + (inside - left));
        for (int k = 0; k < inside - left; ++k)
            texels[k] = texels[mirror_index(left + k, width) - left];
        for (int k = past - left; k < span; ++k)
            texels[k] = texels[mirror_index(left + k, width) - left];
        int k = 0;
        for (; k + 3 <= span; k += 2)
            _mm256_storeu_ps(&steps[k].x, _mm256_sub_ps(texel_pair(texels + k + 1), texel_pair(texels + k)));
        for (; k + 1 < span; ++k)
            _mm_storeu_ps(&steps[k].x, _mm_sub_ps(_mm_loadu_ps(&texels[k + 1].x), _mm_loadu_ps(&texels[k].x)));
        for (int i = 0; i < n; i += 8)
            _mm256_storeu_ps(px + i, source_coordinates(x0 + i, size, size));
        for (int i = 0; i < n; ++i)
            sums[i] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        for (int j = 0; j < count; ++j) {
            const float dx = offsets[j] * direction_x;
            float lowest[2], highest[2];
            shifted_axes(px, x0, n, dx, w[0], lowest[0], highest[0]);
            shifted_axes(px, x0, n, -dx, w[1], lowest[1], highest[1]);  // px - dx is px + -dx
            if (fminf(lowest[0], lowest[1]) < float(-margin) || fmaxf(highest[0], highest[1]) >= float(margin))
                return false;
            const float weight = weights[j];
            // Pixel i's samples from the texels at offsets a + i and b + i.
            const auto one = [&](int i, int a, int b) {
                const __m128 ahead = step_mix(texels[a + i], steps[a + i], w[0][i]);
                const __m128 behind = step_mix(texels[b + i], steps[b + i], w[1][i]);
                _mm_storeu_ps(&sums[i].x, _mm_add_ps(_mm_loadu_ps(&sums[i].x),
                                                     _mm_mul_ps(_mm_add_ps(ahead, behind), _mm_set1_ps(weight))));
            };
            if (lowest[0] != highest[0] || lowest[1] != highest[1]) {
                for (int i = 0; i < n; ++i) {
                    const int a = int(floorf(px[i] + dx - 0.5f)) - (x0 + i),
                              b = int(floorf(px[i] - dx - 0.5f)) - (x0 + i);
                    one(i, margin + a, margin + b);
                }
                continue;
            }
            const float4 *ta = texels + margin + int(lowest[0]), *sa = steps + margin + int(lowest[0]);
            const float4 *tb = texels + margin + int(lowest[1]), *sb = steps + margin + int(lowest[1]);
            const __m256 pair_weight = _mm256_set1_ps(weight);
            // Pixels i and i + 1, with their weights along the row after and before.
            const auto two = [&](int i, __m256 wa, __m256 wb) {
                const __m256 ahead = _mm256_add_ps(texel_pair(ta + i), _mm256_mul_ps(texel_pair(sa + i), wa));
                const __m256 behind = _mm256_add_ps(texel_pair(tb + i), _mm256_mul_ps(texel_pair(sb + i), wb));
                _mm256_storeu_ps(&sums[i].x, _mm256_add_ps(texel_pair(sums + i),
                                                           _mm256_mul_ps(_mm256_add_ps(ahead, behind), pair_weight)));
            };
            int i = 0;
            for (; i + 8 <= n; i += 8) {
                if (same_weights(w[0] + i) && same_weights(w[1] + i)) {
                    const __m256 wa = _mm256_broadcast_ss(w[0] + i), wb = _mm256_broadcast_ss(w[1] + i);
                    for (int m = i; m < i + 8; m += 2)
                        two(m, wa, wb);
                    continue;
                }
                for (int m = i; m < i + 8; m += 2)
                    two(m, texel_pair_weights(w[0] + m), texel_pair_weights(w[1] + m));
            }
            for (; i + 2 <= n; i += 2)
                two(i, texel_pair_weights(w[0] + i), texel_pair_weights(w[1] + i));
            if (i < n)
                one(i, margin + int(lowest[0]), margin + int(lowest[1]));
        }
        ::write_texel_span(out, x0, n, sums);
    }
    return true;
}

/// line_row along the column, for half storage: every pair's samples at the pixel's own columns, which are
/// texel centres (blended at weight 0) in rows of other coordinates, so that where the texels are tame a
/// sample is the blend of its two rows' texels at its column (see line_column_samples), read as halves
/// straight from the rows. The texels need no check of their own but for the column after the last (read
/// at weight 0 alone): halves are at most 65504 and the blend weights in [0, 1), so an infinity or a NaN
/// among them, and only that, makes the sums of its lanes infinite or NaN, and every pair's term passes it
/// on; then the generic form takes the row.
inline bool line_row_across(const Texture2DArg& source, const TexelRow& out, float py, const float* weights,
                            const float* offsets, int count, float direction_y, int first, int end)
{
    const int width = int(source.width);
    if (!source.is_half || count > line_pairs)
        return false;
    // The columns' coordinates are their texel centres x + 0.5.
    const float size = float(source.width);
    const __m256 lanes = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f), half = _mm256_set1_ps(0.5f);
    __m256 off = _mm256_setzero_ps();
    for (int x = first; x < end; x += 8) {
        const __m256 centre = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(float(x)), lanes), half);
        off = _mm256_or_ps(off, _mm256_cmp_ps(source_coordinates(x, size, size), centre, _CMP_NEQ_UQ));
    }
    if (_mm256_movemask_ps(off) != 0)
        return false;
    // Per pair: the rows after (top, bottom) and before (top, bottom), at column `first`, and their weights.
    const unsigned char* rows[line_pairs][4];
    float blend[line_pairs][2];
    for (int j = 0; j < count; ++j) {
        const float dy = offsets[j] * direction_y;
        const LinearRows around[2] = {linear_rows(source, py + dy), linear_rows(source, py - dy)};
        for (int k = 0; k < 2; ++k) {
            const TexelRow* r[2] = {&around[k].a, &around[k].b};
            for (int m = 0; m < 2; ++m) {
                const unsigned char* p = texel_span_bytes(*r[m], first, end - first);
                if (!p || (end < width && !::row_span_tame(*r[m], end, 1)))
                    return false;
                rows[j][2 * k + m] = p;
            }
            blend[j][k] = around[k].w;
        }
    }
    float4 sums[line_chunk];
    for (int x0 = first; x0 < end; x0 += line_chunk) {
        const int n = min(line_chunk, end - x0), at = 8 * (x0 - first);
        for (int i = 0; i < n; ++i)
            sums[i] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        for (int j = 0; j < count; ++j) {
            const unsigned char *after_top = rows[j][0] + at, *after_bottom = rows[j][1] + at;
            const unsigned char *before_top = rows[j][2] + at, *before_bottom = rows[j][3] + at;
            const __m256 after = _mm256_set1_ps(blend[j][0]), before = _mm256_set1_ps(blend[j][1]);
            const __m256 weight = _mm256_set1_ps(weights[j]);
            int i = 0;
            for (; i + 2 <= n; i += 2) {
                const auto halves = [&](const unsigned char* p) {
                    return ::cudacpu::device::load_eight_halves(p + 8 * i);
                };
                const __m256 ahead = texel_pair_mix(halves(after_top), halves(after_bottom), after);
                const __m256 behind = texel_pair_mix(halves(before_top), halves(before_bottom), before);
                _mm256_storeu_ps(&sums[i].x, _mm256_add_ps(texel_pair(sums + i),
                                                           _mm256_mul_ps(_mm256_add_ps(ahead, behind), weight)));
            }
            if (i < n) {
                const auto half = [&](const unsigned char* p) { return ::cudacpu::device::load_halves(p + 8 * i); };
                const __m128 t0 = half(after_top), t2 = half(before_top);
                const __m128 ahead =
                    _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(half(after_bottom), t0), _mm_set1_ps(blend[j][0])));
                const __m128 behind =
                    _mm_add_ps(t2, _mm_mul_ps(_mm_sub_ps(half(before_bottom), t2), _mm_set1_ps(blend[j][1])));
                _mm_storeu_ps(&sums[i].x, _mm_add_ps(_mm_loadu_ps(&sums[i].x),
                                                     _mm_mul_ps(_mm_add_ps(ahead, behind), _mm_set1_ps(weights[j]))));
            }
        }
        // Infinities or NaN among the texels, where the generic form takes the row: a sum s is finite when
        // s * 0 is +-0, whose bits or'ed with others' stay +-0 (a NaN's stay NaN).
        __m256 finite = _mm256_setzero_ps();
        int i = 0;
        for (; i + 2 <= n; i += 2)
            finite = _mm256_or_ps(finite, _mm256_mul_ps(texel_pair(sums + i), _mm256_setzero_ps()));
        if (i < n)
            finite = _mm256_or_ps(
                finite, _mm256_set_m128(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(&sums[i].x), _mm_setzero_ps())));
        if (_mm256_movemask_ps(_mm256_cmp_ps(finite, finite, _CMP_UNORD_Q)) != 0)
            return false;
        ::write_texel_span(out, x0, n, sums);
    }
    return true;
}

/// The line pass of this call's columns of row `out` (at source row coordinate py) at equal sizes where
/// every pair lies along the row, or every pair along the column in half storage: the same sums as the GPU
/// form, a chunk of columns at a time without a run's bookkeeping. False (the row perhaps partly written,
/// which the GPU form then writes again) where the texels or the pairs do not allow it.
inline bool line_row(const Texture2DArg& source, const Texture2DArg& destination, const TexelRow& out, float py,
                     const float* weights, const float* offsets, int count, float2 direction)
{
    if (source.width != destination.width || source.height != destination.height || count < 1)
        return false;
    const int first = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int end = min(int(destination.width), first + int(VANTELOR_ROW_THREADS));
    bool along = true, across = true;
    for (int j = 0; j < count; ++j) {
        along &= offsets[j] * direction.y == 0.0f;
        across &= offsets[j] * direction.x == 0.0f;
    }
    if (first >= end || (!along && !across))
        return false;
    if (along)
        return line_row_along(source, out, py, weights, offsets, count, direction.x, first, end);
    return line_row_across(source, out, py, weights, offsets, count, direction.y, first, end);
}

/// Most source texels of a row that box_average_run holds converted at once.
constexpr int box_window = 4 * VANTELOR_RUN;

/// box_average_of_pixel of destination pixels [x0, x0 + n) of row y at unequal sizes: the same boxes, and
/// per pixel the same sums in the same order, for groups of pixels whose boxes fit box_window columns: each
/// source row's texels converted once for the group, and the columns' weights worked out once for all rows.
/// False (nothing done) at equal sizes, where a pixel is its texel as read, and where one box is wider.
__forceinline__ inline bool box_average_run(const Texture2DArg& t, int destination_width, int destination_height,
                                            int x0, int y, int n, float4* values)
{
    if (int(t.width) == destination_width && int(t.height) == destination_height)
        return false;
    const float sx = float(t.width) / float(destination_width);
    const float sy = float(t.height) / float(destination_height);
    const float top = float(y) * sy, bottom = float(y + 1) * sy;
    const int j0 = max(int(floorf(top)), 0), j1 = min(int(ceilf(bottom)), int(t.height));
    float left[VANTELOR_RUN], right[VANTELOR_RUN];
    int first[VANTELOR_RUN], end[VANTELOR_RUN];
    box_columns(x0, n, sx, int(t.width), left, right, first, end);
    for (int k = 0; k < n; ++k)
        if (end[k] - first[k] > box_window)
            return false;
    float4 texels[box_window];
    // The covered columns of the group's boxes, box by box (neighbours share at most one): each one's place
    // in `texels` and its weight along the row. Box k's are [entries[k], entries[k + 1]).
    int column[box_window + VANTELOR_RUN];
    float across[box_window + VANTELOR_RUN];
    int entries[VANTELOR_RUN + 1];
    __m128 sums[VANTELOR_RUN];
    float totals[VANTELOR_RUN];
    // The boxes move right with k: a group [k0, k1) reads the columns [first[k0], end[k1 - 1]).
    for (int k0 = 0, k1 = 0; k0 < n; k0 = k1) {
        while (k1 < n && end[k1] - first[k0] <= box_window)
            ++k1;
        const int lo = first[k0], span = end[k1 - 1] - lo;
        int count = 0;
        for (int k = k0; k < k1; ++k) {
            entries[k] = count;
            for (int i = first[k]; i < end[k]; ++i) {
                const float wx = fminf(right[k], float(i + 1)) - fmaxf(left[k], float(i));
                if (wx <= 0.0f)
                    continue;
                column[count] = i - lo;
                across[count++] = wx;
            }
            sums[k] = _mm_setzero_ps();
            totals[k] = 0.0f;
        }
        entries[k1] = count;
        for (int j = j0; j < j1 && span > 0; ++j) {
            const float wy = fminf(bottom, float(j + 1)) - fmaxf(top, float(j));
            if (wy <= 0.0f)
                continue;
            ::read_texel_span(texel_row(t, j), lo, span, texels);
            for (int k = k0; k < k1; ++k) {
                __m128 sum = sums[k];
                float total = totals[k];
                for (int e = entries[k]; e < entries[k + 1]; ++e) {
                    const float weight = across[e] * wy;
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(&texels[column[e]].x), _mm_set1_ps(weight)));
                    total += weight;
                }
                sums[k] = sum;
                totals[k] = total;
            }
        }
        for (int k = k0; k < k1; ++k) {
            float4 sum;
            _mm_storeu_ps(&sum.x, sums[k]);
            values[k] = totals[k] > 0.0f ? scale4(sum, 1.0f / totals[k]) : sum;
        }
    }
    return true;
}

/// line_row_pair (see there).
__forceinline__ inline bool line_row_pair(const RunWindow& held, bool top_only, const AxisRun& after,
                                          const AxisRun& before, int n, float weight, float4* sums)
{
    const auto inside = [&](const AxisRun& x) {
        return x.steady && x.first >= held.first && x.last < held.first + held.count;
    };
    if (!top_only || held.count == 0 || !inside(after) || !inside(before))
        return false;
    const float4* ta = held.top + (after.first - held.first);
    const float4* tb = held.top + (before.first - held.first);
    const __m256 w = _mm256_set1_ps(weight);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m256 ahead =
            texel_pair_mix(texel_pair(ta + i), texel_pair(ta + i + 1), texel_pair_weights(after.w + i));
        const __m256 behind =
            texel_pair_mix(texel_pair(tb + i), texel_pair(tb + i + 1), texel_pair_weights(before.w + i));
        _mm256_storeu_ps(&sums[i].x,
                         _mm256_add_ps(texel_pair(sums + i), _mm256_mul_ps(_mm256_add_ps(ahead, behind), w)));
    }
    for (; i < n; ++i)
        sums[i] = madd4(
            sums[i], add4(texel_mix4(ta[i], ta[i + 1], after.w[i]), texel_mix4(tb[i], tb[i + 1], before.w[i])), weight);
    return true;
}

}  // namespace cpu
