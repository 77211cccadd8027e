#pragma once
// The CPU's run forms of the reconstruction filters of vantelor_filters.h, which includes this header on the
// CPU only: texels two to a 256-bit register, half rows checked and summed without converting them texel by
// texel. Each is what its caller's GPU form computes, in the same operations and order, for a run of pixels.

// The forms of vantelor_filters.h, after this header, that these call.
__device__ __forceinline__ bool texels_tame(const float4* t, int count);
__device__ __forceinline__ bool row_span_tame(const TexelRow& r, int first, int count);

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

/// row_span_plain of a half span: false where it is not inside the row.
__forceinline__ inline bool half_span_plain(const TexelRow& r, int first, int count)
{
    if (const unsigned char* p = texel_span_bytes(r, first, count)) {
        const __m128i exponent = _mm_set1_epi16(0x7c00), negative_zero = _mm_set1_epi16(short(0x8000));
        __m128i special = _mm_setzero_si128();
        int i = 0;
        for (; i + 2 <= count; i += 2) {
            const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 8));
            special = _mm_or_si128(special, _mm_cmpeq_epi16(_mm_and_si128(h, exponent), exponent));
            special = _mm_or_si128(special, _mm_cmpeq_epi16(h, negative_zero));
        }
        if (i < count) {
            const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i * 8));
            special = _mm_or_si128(special, _mm_cmpeq_epi16(_mm_and_si128(h, exponent), exponent));
            special = _mm_or_si128(special, _mm_cmpeq_epi16(h, negative_zero));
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

/// Most pairs that line_column_centres sums at once.
#define LINE_PAIRS 32

/// line_column_centres (see there).
__forceinline__ inline bool line_column_centres(const Texture2DArg& source, float py, const float* weights,
                                                const float* offsets, int count, float2 direction, const AxisRun& x,
                                                bool whole, int n, float4* sums)
{
    if (!whole || !source.is_half || n < 1 || count < 1 || count > LINE_PAIRS)
        return false;
    int contiguous = 1;
    for (int i = 0; i < n; ++i)
        contiguous &= x.a[i] - i == x.a[0];
    if (!contiguous)
        return false;
    // Per pair: the rows after (top, bottom) and before (top, bottom), at the run's first column.
    const unsigned char* rows[LINE_PAIRS][4];
    float blend[LINE_PAIRS][2];
    // The run's columns are x.a[0] + i; the columns it reads may reach one beyond (x.last), which is checked
    // here. The others need no check of their own: halves are at most 65504 and the blend weights in [0, 1),
    // so an infinity or NaN among them, and only that (or a sum beyond the float range, which the generic form
    // then takes), makes the sums of its lanes infinite or NaN, and every pair's term passes it on.
    const int span = x.last - x.first + 1, beyond = x.a[0] + n;
    for (int j = 0; j < count; ++j) {
        const float dx = offsets[j] * direction.x, dy = offsets[j] * direction.y;
        if (dy == 0.0f || dx != 0.0f)
            return false;
        const LinearRows around[2] = {linear_rows(source, py + dy), linear_rows(source, py - dy)};
        for (int k = 0; k < 2; ++k) {
            const TexelRow* r[2] = {&around[k].a, &around[k].b};
            for (int m = 0; m < 2; ++m) {
                const unsigned char* p = texel_span_bytes(*r[m], x.first, span);
                if (!p || (x.last >= beyond && !::row_span_tame(*r[m], beyond, x.last - beyond + 1)))
                    return false;
                rows[j][2 * k + m] = p + (x.a[0] - x.first) * 8;
            }
            blend[j][k] = around[k].w;
        }
    }
    if (x.first != x.a[0])
        return false;
    const auto halves = [](const unsigned char* p) { return ::cudacpu::device::load_eight_halves(p); };
    // 0 while every sum is finite (s * 0 is +-0), NaN after any that is not.
    __m256 finite = _mm256_setzero_ps();
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < count; ++j) {
            const __m256 ahead =
                texel_pair_mix(halves(rows[j][0] + 8 * i), halves(rows[j][1] + 8 * i), _mm256_set1_ps(blend[j][0]));
            const __m256 behind =
                texel_pair_mix(halves(rows[j][2] + 8 * i), halves(rows[j][3] + 8 * i), _mm256_set1_ps(blend[j][1]));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_add_ps(ahead, behind), _mm256_set1_ps(weights[j])));
        }
        finite = _mm256_add_ps(finite, _mm256_mul_ps(sum, _mm256_setzero_ps()));
        _mm256_storeu_ps(&sums[i].x, sum);
    }
    if (i < n) {
        const auto half = [](const unsigned char* p) { return ::cudacpu::device::load_halves(p); };
        __m128 sum = _mm_setzero_ps();
        for (int j = 0; j < count; ++j) {
            const __m128 t0 = half(rows[j][0] + 8 * i), t2 = half(rows[j][2] + 8 * i);
            const __m128 ahead =
                _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(half(rows[j][1] + 8 * i), t0), _mm_set1_ps(blend[j][0])));
            const __m128 behind =
                _mm_add_ps(t2, _mm_mul_ps(_mm_sub_ps(half(rows[j][3] + 8 * i), t2), _mm_set1_ps(blend[j][1])));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_add_ps(ahead, behind), _mm_set1_ps(weights[j])));
        }
        finite = _mm256_add_ps(finite, _mm256_insertf128_ps(_mm256_setzero_ps(), _mm_mul_ps(sum, _mm_setzero_ps()), 0));
        _mm_storeu_ps(&sums[i].x, sum);
    }
    if (_mm256_movemask_ps(_mm256_cmp_ps(finite, finite, _CMP_UNORD_Q)) == 0)
        return true;
    // Infinities or NaN among the texels: the generic form sums from zero.
    for (i = 0; i < n; ++i)
        sums[i] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    return false;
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
