#pragma once
// The CPU's run forms of the neighbourhood operators of morphology.cu, which includes this header on the CPU
// only: a call runs a thread row, so a pass along an axis at equal sizes takes its taps over whole runs of
// texels, eight lanes a register and half texels straight from their bits, with the results of the pixel
// form bit for bit; the next row's texels are asked into the caches.

#include <new>

namespace cpu {

/// Whether a pass runs over runs of columns: input and output of one size and the direction one of the two
/// axes, where a call runs more than one column (the CPU). Other passes, and every pass on a GPU, whose
/// thread is one pixel with no run to share a window with, take their taps pixel by pixel: the same maths,
/// without the windows' arrays, which a GPU would keep in local memory.
__forceinline__ inline bool along_axis_runs(const Texture2DArg& input, const Texture2DArg& output, int2 direction)
{
    return VANTELOR_RUN > 1 && input.width == output.width && input.height == output.height &&
           ((direction.x == 1 && direction.y == 0) || (direction.x == 0 && direction.y == 1));
}

/// The input row y + k clamped to the input.
__forceinline__ inline TexelRow clamped_row(const Texture2DArg& input, int y, int k)
{
    return texel_row(input, min(max(y + k, 0), int(input.height) - 1));
}

/// The channels of texels first .. first + count - 1 of a row of `width` texels, each index clamped to the
/// row, as read_texel reads them: four floats a texel, in `buffer` (4 count floats) or, for float texels
/// inside the row on the CPU, in the row itself. On the CPU the storage kind is resolved once and half
/// texels convert two at a time.
__forceinline__ inline const float* morph_floats(const TexelRow& row, int width, int first, int count, float* buffer)
{
    if (first >= 0 && first + count <= width && (row.is_half || row.pixel_size == 16))
        if (const unsigned char* p = texel_run(row, first, count, row.is_half ? 8 : 16)) {
            if (!row.is_half)
                return reinterpret_cast<const float*>(p);
            int j = 0;
            for (; j + 2 <= count; j += 2)
                _mm256_storeu_ps(buffer + 4 * j, ::cudacpu::device::load_eight_halves(p + 8 * j));
            if (j < count)
                _mm_storeu_ps(buffer + 4 * j, ::cudacpu::device::load_halves(p + 8 * j));
            return buffer;
        }
    for (int j = 0; j < count; ++j) {
        const float4 texel = read_texel(row, min(max(first + j, 0), width - 1));
        memcpy(buffer + 4 * j, &texel, sizeof texel);
    }
    return buffer;
}

/// Writes texels x0 .. x0 + n - 1 of a row, which must lie inside it, from four floats each, as write_texel
/// writes them; on the CPU the storage kind is resolved once and half texels convert two at a time.
__forceinline__ inline void morph_write_floats(const TexelRow& out, int x0, int n, const float* values)
{
    if (out.is_half || out.pixel_size == 16) {
        unsigned char* p = texel_run(out, x0, n, out.is_half ? 8 : 16);
        if (!p)
            return;
        if (!out.is_half) {
            float* q = reinterpret_cast<float*>(p);
            for (int j = 0; j < 4 * n; ++j)
                q[j] = values[j] == values[j] ? values[j] : 0.0f;  // without_nan
            return;
        }
        // Two texels at a time, with the storage rule of half textures.
        int i = 0;
        for (; i + 2 <= n; i += 2)
            ::cudacpu::device::store_halves(p + 8 * i, _mm256_loadu_ps(values + 4 * i));
        if (i < n)
            ::cudacpu::device::store_halves(p + 8 * i, _mm_loadu_ps(values + 4 * i));
        return;
    }
    for (int i = 0; i < n; ++i) {
        float4 texel;
        memcpy(&texel, values + 4 * i, sizeof texel);
        write_texel(out, x0 + i, texel);
    }
}

/// The register part of a fold of taps (see rank_fold): v[j] for j < the largest multiple of eight not above
/// lanes, eight lanes to a register, four registers per pass over the taps, then one; returns that j. `load`,
/// `store` and `extreme` are the register form's.
template <typename T, typename Load, typename Store, typename Extreme>
inline int morph_fold_registers(const T* const* taps, int count, int lanes, bool first, T* v, Load load, Store store,
                                Extreme extreme)
{
    int j = 0;
    for (; j + 32 <= lanes; j += 32) {
        const T* from = first ? taps[0] + j : v + j;
        auto r0 = load(from), r1 = load(from + 8), r2 = load(from + 16), r3 = load(from + 24);
        for (int t = first ? 1 : 0; t < count; ++t) {
            const T* p = taps[t] + j;
            r0 = extreme(load(p), r0);
            r1 = extreme(load(p + 8), r1);
            r2 = extreme(load(p + 16), r2);
            r3 = extreme(load(p + 24), r3);
        }
        store(v + j, r0);
        store(v + j + 8, r1);
        store(v + j + 16, r2);
        store(v + j + 24, r3);
    }
    for (; j + 8 <= lanes; j += 8) {
        auto running = load(first ? taps[0] + j : v + j);
        for (int t = first ? 1 : 0; t < count; ++t)
            running = extreme(load(taps[t] + j), running);
        store(v + j, running);
    }
    return j;
}

/// v[j] = the fold of taps[0][j], ..., taps[count - 1][j] for j < lanes (a multiple of four): starting from
/// taps[0][j] (first) or v[j], each tap replaces the running value where it is beyond it (Max: greater,
/// else smaller), lane by lane, so that a NaN tap never wins and of equal values the running one stays. On
/// the CPU eight lanes at a time held in a register over all taps (maxps / minps keep exactly this rule).
template <bool Max>
__forceinline__ inline void rank_fold(const float* const* taps, int count, int lanes, bool first, float* v)
{
    int j = 0;
    j = morph_fold_registers(
        taps, count, lanes, first, v, [](const float* p) { return _mm256_loadu_ps(p); },
        [](float* p, __m256 x) { _mm256_storeu_ps(p, x); },
        [](__m256 x, __m256 y) { return Max ? _mm256_max_ps(x, y) : _mm256_min_ps(x, y); });
    for (; j < lanes; ++j) {
        float running = first ? taps[0][j] : v[j];
        for (int t = first ? 1 : 0; t < count; ++t)
            running = (Max ? taps[t][j] > running : taps[t][j] < running) ? taps[t][j] : running;
        v[j] = running;
    }
}

/// Whether any of `lanes` floats (a multiple of four) is NaN; on the CPU eight at a time.
__forceinline__ inline bool morph_any_nan(const float* v, int lanes)
{
    int j = 0;
    bool nan = false;
    __m256 unordered = _mm256_setzero_ps();
    for (; j + 8 <= lanes; j += 8) {
        const __m256 t = _mm256_loadu_ps(v + j);
        unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(t, t, _CMP_UNORD_Q));
    }
    nan = _mm256_movemask_ps(unordered) != 0;
    for (; j < lanes; ++j)
        nan |= v[j] != v[j];
    return nan;
}

/// The offset of the t-th tap of rank_run's fold order t(-r), t(r), t(-(r-1)), t(r-1), ..., t(-1), t(1),
/// t(0) from the centre.
__forceinline__ inline int rank_tap(int t, int r)
{
    return t == 2 * r ? 0 : (t & 1) ? r - t / 2 : t / 2 - r;
}

/// Asks the CPU to bring texels x0 .. x0 + n - 1 of a row into its caches, which the next call (the next
/// thread row) reads or writes: a thread's calls step through the rows of a strip of columns, a pattern that
/// the processor's own prefetch learns anew at each row.
__forceinline__ inline void morph_prefetch(const TexelRow& row, int x0, int n)
{
    const long size = row.is_half ? 8 : long(row.pixel_size);
    const long from = x0 * size, to = std::min((x0 + n) * size, row.row.bytes);
    for (long b = from; b < to; b += 64)
        _mm_prefetch(reinterpret_cast<const char*>(row.row.data + b), _MM_HINT_T0);
}

/// Taps that a run folds at once, each from its own row or shifted window: every radius up to 7 (the stages'
/// dilations) in one pass.
#define RANK_ROWS 16

/// The stored halves of texels first .. first + count - 1 of a half row (four a texel), each index clamped
/// to the row: on the CPU the row's own memory when the span lies inside it, else copied into `copy` (4
/// count halves), the part inside the row at once.
__forceinline__ inline const unsigned short* morph_halves(const TexelRow& row, int width, int first, int count,
                                                          unsigned short* copy)
{
    if (first >= 0 && first + count <= width) {
        if (const unsigned char* p = texel_run(row, first, count, 8))
            return reinterpret_cast<const unsigned short*>(p);
    } else if (const unsigned char* p = width > 0 ? texel_run(row, 0, width, 8) : nullptr) {
        // before texels left of the row, copies of its first; after right of it, copies of its last.
        const int before = min(max(-first, 0), count), after = min(max(first + count - width, 0), count - before);
        for (int j = 0; j < before; ++j)
            memcpy(copy + 4 * j, p, 8);
        if (count - before - after > 0)
            memcpy(copy + 4 * before, p + 8 * (first + before), 8 * (count - before - after));
        for (int j = count - after; j < count; ++j)
            memcpy(copy + 4 * j, p + 8 * (width - 1), 8);
        return copy;
    }
    for (int j = 0; j < count; ++j) {
        const ushort4 h = row.load<ushort4>(min(max(first + j, 0), width - 1) * 8);
        memcpy(copy + 4 * j, &h, sizeof h);
    }
    return copy;
}

/// The largest bits of a plain half: +infinity. Plain halves, +0 to +infinity, order as unsigned integers
/// as they do as values, and no two of them are equal values of different bits.
#define PLAIN_HALF_TOP 0x7c00

/// rank_fold on stored halves: v[j] = the extreme of taps[t][j] (and v[j] unless first), the maximum as
/// unsigned integers, the minimum as signed ones. Where the result is plain it is rank_fold's: the maximum
/// is plain only where every tap is; the minimum only where no tap has its sign bit set (those are the
/// smallest signed integers) and some tap is plain, and then the NaNs (above every plain half) are passed
/// over as rank_fold passes over them. On the CPU eight lanes at a time, held in registers over all taps;
/// `store` writes eight results at v + j from a register, `store_one` a single one.
template <bool Max, typename Store, typename StoreOne>
__forceinline__ inline void rank_fold_halves(const unsigned short* const* taps, int count, int lanes, bool first,
                                             unsigned short* v, Store store, StoreOne store_one)
{
    int j = morph_fold_registers(
        taps, count, lanes, first, v,
        [](const unsigned short* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }, store,
        [](__m128i x, __m128i y) { return Max ? _mm_max_epu16(x, y) : _mm_min_epi16(x, y); });
    for (; j < lanes; ++j) {
        unsigned short running = first ? taps[0][j] : v[j];
        for (int t = first ? 1 : 0; t < count; ++t)
            running = (Max ? taps[t][j] > running : short(taps[t][j]) < short(running)) ? taps[t][j] : running;
        store_one(v + j, running);
    }
}

template <bool Max>
__forceinline__ inline void rank_fold_halves(const unsigned short* const* taps, int count, int lanes, bool first,
                                             unsigned short* v)
{
    rank_fold_halves<Max>(
        taps, count, lanes, first, v,
        [](unsigned short* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); },
        [](unsigned short* p, unsigned short h) { *p = h; });
}

/// Whether all `lanes` halves are plain (see PLAIN_HALF_TOP).
__forceinline__ inline bool morph_plain_halves(const unsigned short* h, int lanes)
{
    int j = 0;
    bool plain = true;
    __m128i above = _mm_setzero_si128();
    for (; j + 8 <= lanes; j += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + j));
        above = _mm_or_si128(above, _mm_xor_si128(_mm_min_epu16(x, _mm_set1_epi16(PLAIN_HALF_TOP)), x));
    }
    plain = _mm_testz_si128(above, above) != 0;
    for (; j < lanes; ++j)
        plain &= h[j] <= PLAIN_HALF_TOP;
    return plain;
}

/// Writes texels x0 .. x0 + n - 1 of a row, which must lie inside it, from their plain halves, as
/// write_texel writes the halves read as floats: into half storage as they are, +infinity held to 65504.
__forceinline__ inline void morph_write_plain_halves(const TexelRow& out, int x0, int n, const unsigned short* h)
{
    if (out.is_half) {
        unsigned char* p = texel_run(out, x0, n, 8);
        if (!p)
            return;
        int j = 0;
        for (; j + 8 <= 4 * n; j += 8)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(p + 2 * j),
                _mm_min_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + j)), _mm_set1_epi16(0x7bff)));
        for (; j < 4 * n; ++j) {
            const unsigned short held = min(h[j], (unsigned short)0x7bff);
            memcpy(p + 2 * j, &held, 2);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        ushort4 texel;
        memcpy(&texel, h + 4 * i, sizeof texel);
        if (out.is_half)
            out.store(restored_halves(texel), (x0 + i) * 8);
        else
            write_texel(out, x0 + i, half4_to_float4(texel));
    }
}

/// rank_fold_halves of all taps of a run from the first, each result written straight into the half storage
/// at q as morph_write_plain_halves writes it; whether every result is plain (see PLAIN_HALF_TOP). Where one is
/// not, the run is written all the same, for the caller to write again.
template <bool Max>
__forceinline__ inline bool rank_fold_plain_halves_into(const unsigned short* const* taps, int count, int lanes,
                                                        unsigned char* q)
{
    const __m128i top = _mm_set1_epi16(PLAIN_HALF_TOP), held = _mm_set1_epi16(0x7bff);
    __m128i above = _mm_setzero_si128();
    bool plain = true;
    rank_fold_halves<Max>(
        taps, count, lanes, true, reinterpret_cast<unsigned short*>(q),
        [&](unsigned short* p, __m128i v) {
            above = _mm_or_si128(above, _mm_xor_si128(_mm_min_epu16(v, top), v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_min_epu16(v, held));
        },
        [&](unsigned short* p, unsigned short h) {
            plain &= h <= PLAIN_HALF_TOP;
            const unsigned short kept = min(h, (unsigned short)0x7bff);
            memcpy(p, &kept, 2);
        });
    return plain && _mm_testz_si128(above, above) != 0;
}

/// rank_run on half input whose taps are all plain, compared as stored, without converting them; false where
/// any is not. Into half storage, with every tap in one round, the results go straight to the output: false
/// then leaves the run written, for rank_run to write again; else nothing is written where it is false.
template <bool Max>
__forceinline__ inline bool rank_run_plain_halves(const Texture2DArg& input, const TexelRow& own, const TexelRow& out,
                                                  int y, int x0, int n, int r, bool vertical)
{
    const int width = int(input.width), lanes = 4 * n;
    unsigned char* direct = 2 * r + 1 <= RANK_ROWS && out.is_half ? texel_run(out, x0, n, 8) : nullptr;
    unsigned short v[4 * VANTELOR_RUN];
    const unsigned short* taps[RANK_ROWS];
    if (vertical) {
        unsigned short rows[RANK_ROWS][4 * VANTELOR_RUN];
        for (int t0 = 0; t0 <= 2 * r; t0 += RANK_ROWS) {
            const int count = min(RANK_ROWS, 2 * r + 1 - t0);
            for (int t = 0; t < count; ++t)
                taps[t] = morph_halves(clamped_row(input, y, rank_tap(t0 + t, r)), width, x0, n, rows[t]);
            if (direct)
                return rank_fold_plain_halves_into<Max>(taps, count, lanes, direct);
            rank_fold_halves<Max>(taps, count, lanes, t0 == 0, v);
        }
    } else {
        unsigned short buffer[4 * 3 * VANTELOR_RUN];
        const unsigned short* w = morph_halves(own, width, x0 - r, n + 2 * r, buffer);
        for (int t0 = 0; t0 <= 2 * r; t0 += RANK_ROWS) {
            const int count = min(RANK_ROWS, 2 * r + 1 - t0);
            for (int t = 0; t < count; ++t)
                taps[t] = w + 4 * (r + rank_tap(t0 + t, r));
            if (direct)
                return rank_fold_plain_halves_into<Max>(taps, count, lanes, direct);
            rank_fold_halves<Max>(taps, count, lanes, t0 == 0, v);
        }
    }
    if (!morph_plain_halves(v, lanes))
        return false;
    morph_write_plain_halves(out, x0, n, v);
    return true;
}

/// rank_filter's run of n pixels from column x0 of row y along an axis at equal sizes; false, the run to
/// be written (over whatever this wrote), where a result is NaN. The pixel form's result is, of the taps' non-NaN
/// values, the extreme, and of equal extremes (+0 and -0) the one it meets last in its order t(0), t(1), t(-1), ...,
/// t(r), t(-r); NaN only where every tap is NaN. Folding in the reverse order (see rank_tap), keeping the running value
/// on ties and skipping NaN taps, gives the same bits, unless t(-r) is NaN: then the result stays NaN, and the run is
/// left to the pixel form. A horizontal pass folds shifted views of one window of the row, when the radius is at most a
/// run; a vertical pass folds whole rows, RANK_ROWS at a time.
template <bool Max>
__forceinline__ inline bool rank_run(const Texture2DArg& input, const TexelRow& own, const TexelRow& out, int y, int x0,
                                     int n, int radius, bool vertical)
{
    const int width = int(input.width), lanes = 4 * n, r = max(radius, 0);
    if (input.is_half && rank_run_plain_halves<Max>(input, own, out, y, x0, n, r, vertical))
        return true;
    float v[4 * VANTELOR_RUN];
    const float* taps[RANK_ROWS];
    if (vertical) {
        float rows[RANK_ROWS][4 * VANTELOR_RUN];
        for (int t0 = 0; t0 <= 2 * r; t0 += RANK_ROWS) {
            const int count = min(RANK_ROWS, 2 * r + 1 - t0);
            for (int t = 0; t < count; ++t)
                taps[t] = morph_floats(clamped_row(input, y, rank_tap(t0 + t, r)), width, x0, n, rows[t]);
            rank_fold<Max>(taps, count, lanes, t0 == 0, v);
        }
    } else {
        // Texels x0 - r .. x0 + n - 1 + r: pixel i's tap k is texel i + r + k of the window.
        float buffer[4 * 3 * VANTELOR_RUN];
        const float* w = morph_floats(own, width, x0 - r, n + 2 * r, buffer);
        for (int t0 = 0; t0 <= 2 * r; t0 += RANK_ROWS) {
            const int count = min(RANK_ROWS, 2 * r + 1 - t0);
            for (int t = 0; t < count; ++t)
                taps[t] = w + 4 * (r + rank_tap(t0 + t, r));
            rank_fold<Max>(taps, count, lanes, t0 == 0, v);
        }
    }
    if (morph_any_nan(v, lanes))
        return false;
    morph_write_floats(out, x0, n, v);
    return true;
}

/// rank_filter's row y along an axis at equal sizes, where a call runs more than one column: run by run (see
/// rank_run), a run that rank_run leaves pixel by pixel; the next row's texels asked into the caches. False,
/// nothing written, for other passes and a horizontal radius beyond a run.
template <bool Max>
__forceinline__ inline bool rank_row(const Texture2DArg& input, const Texture2DArg& output, const TexelRow& out,
                                     const AlongRow& along, int y, int radius, int2 direction)
{
    if (!along_axis_runs(input, output, direction) || (direction.y == 0 && radius > VANTELOR_RUN))
        return false;
    const TexelRow own = texel_row(input, y);
    const TexelRow next_in = clamped_row(input, y + 1, direction.y != 0 ? max(radius, 0) : 0);
    const TexelRow next_out = texel_row(output, min(y + 1, int(output.height) - 1));
    VANTELOR_COLUMN_RUNS(x0, n, output.width)
    {
        morph_prefetch(next_in, x0, n);
        morph_prefetch(next_out, x0, n);
        if (!rank_run<Max>(input, own, out, y, x0, n, radius, direction.y != 0))
            for (int x = x0; x < x0 + n; ++x)
                write_texel(out, x, rank_at<Max>(along, input, x, radius, direction));
    }
    return true;
}

/// The chroma of two texels (eight floats) as chroma_of_texel takes it, lane by lane.
__forceinline__ inline __m256 chroma_of_texels(__m256 v)
{
    const __m256 p = _mm256_mul_ps(v, _mm256_setr_ps(0.2126f, 0.7152f, 0.0722f, 0.0f, 0.2126f, 0.7152f, 0.0722f, 0.0f));
    const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_permute_ps(p, 0x00), _mm256_permute_ps(p, 0x55)),
                                   _mm256_permute_ps(p, 0xaa));
    return _mm256_and_ps(_mm256_sub_ps(v, l), _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0)));
}

/// chroma_of_texels of two pairs of texels but for the alpha lanes, which are left over: the four lumas
/// from three shuffles.
__forceinline__ inline void chroma_of_texel_pairs(__m256 a, __m256 b, __m256& chroma_a, __m256& chroma_b)
{
    const __m256 weights = _mm256_setr_ps(0.2126f, 0.7152f, 0.0722f, 0.0f, 0.2126f, 0.7152f, 0.0722f, 0.0f);
    const __m256 pa = _mm256_mul_ps(a, weights), pb = _mm256_mul_ps(b, weights);
    const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_shuffle_ps(pa, pb, 0x00), _mm256_shuffle_ps(pa, pb, 0x55)),
                                   _mm256_shuffle_ps(pa, pb, 0xaa));
    chroma_a = _mm256_sub_ps(a, _mm256_permute_ps(l, 0x00));
    chroma_b = _mm256_sub_ps(b, _mm256_permute_ps(l, 0xaa));
}

/// chroma[4 j ..] = chroma_of_texel of texel j of `texels` (four floats each), j < count, but for the alpha
/// lanes, which hold no chroma and are not read; on the CPU four texels at a time, then two.
__forceinline__ inline void morph_chroma(const float* texels, int count, float* chroma)
{
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        __m256 a, b;
        chroma_of_texel_pairs(_mm256_loadu_ps(texels + 4 * j), _mm256_loadu_ps(texels + 4 * j + 8), a, b);
        _mm256_storeu_ps(chroma + 4 * j, a);
        _mm256_storeu_ps(chroma + 4 * j + 8, b);
    }
    for (; j + 2 <= count; j += 2)
        _mm256_storeu_ps(chroma + 4 * j, chroma_of_texels(_mm256_loadu_ps(texels + 4 * j)));
    for (; j < count; ++j) {
        float4 texel;
        memcpy(&texel, texels + 4 * j, sizeof texel);
        const float4 c = morph_texel(chroma_of_texel(texel));
        memcpy(chroma + 4 * j, &c, sizeof c);
    }
}

/// sums[j] = (first ? 0 : sums[j]) + terms[0][j] + ... + terms[count - 1][j], added in that order, j < lanes
/// (a multiple of four); on the CPU eight lanes at a time held in a register over all terms.
__forceinline__ inline void morph_sum(const float* const* terms, int count, int lanes, bool first, float* sums)
{
    int j = 0;
    // Four registers of lanes per pass over the terms, then one.
    for (; j + 32 <= lanes; j += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        if (!first) {
            s0 = _mm256_loadu_ps(sums + j);
            s1 = _mm256_loadu_ps(sums + j + 8);
            s2 = _mm256_loadu_ps(sums + j + 16);
            s3 = _mm256_loadu_ps(sums + j + 24);
        }
        for (int t = 0; t < count; ++t) {
            const float* p = terms[t] + j;
            s0 = _mm256_add_ps(s0, _mm256_loadu_ps(p));
            s1 = _mm256_add_ps(s1, _mm256_loadu_ps(p + 8));
            s2 = _mm256_add_ps(s2, _mm256_loadu_ps(p + 16));
            s3 = _mm256_add_ps(s3, _mm256_loadu_ps(p + 24));
        }
        _mm256_storeu_ps(sums + j, s0);
        _mm256_storeu_ps(sums + j + 8, s1);
        _mm256_storeu_ps(sums + j + 16, s2);
        _mm256_storeu_ps(sums + j + 24, s3);
    }
    for (; j + 8 <= lanes; j += 8) {
        __m256 sum = first ? _mm256_setzero_ps() : _mm256_loadu_ps(sums + j);
        for (int t = 0; t < count; ++t)
            sum = _mm256_add_ps(sum, _mm256_loadu_ps(terms[t] + j));
        _mm256_storeu_ps(sums + j, sum);
    }
    for (; j < lanes; ++j) {
        float sum = first ? 0.0f : sums[j];
        for (int t = 0; t < count; ++t)
            sum += terms[t][j];
        sums[j] = sum;
    }
}

/// out[4 i ..] = with_mean_chroma(texel i of `own`, sums[4 i ..], share), i < n; on the CPU two texels at a
/// time, each lane as with_mean_chroma computes it.
__forceinline__ inline void morph_mean_chroma(const float* own, const float* sums, int n, float share, float* out)
{
    int i = 0;
    const __m256 weights = _mm256_setr_ps(0.2126f, 0.7152f, 0.0722f, 0.0f, 0.2126f, 0.7152f, 0.0722f, 0.0f);
    for (; i + 2 <= n; i += 2) {
        const __m256 v = _mm256_loadu_ps(own + 4 * i), p = _mm256_mul_ps(v, weights);
        const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_permute_ps(p, 0x00), _mm256_permute_ps(p, 0x55)),
                                       _mm256_permute_ps(p, 0xaa));
        const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(sums + 4 * i), _mm256_set1_ps(share));
        _mm256_storeu_ps(out + 4 * i, _mm256_blend_ps(_mm256_add_ps(l, c), v, 0x88));
    }
    for (; i < n; ++i) {
        float4 c, s;
        memcpy(&c, own + 4 * i, sizeof c);
        memcpy(&s, sums + 4 * i, sizeof s);
        const float4 result = with_mean_chroma(c, morph_lanes(s), share);
        memcpy(out + 4 * i, &result, sizeof result);
    }
}

/// sums[j] = 0 + term(0)[j] + ... + term(2 r)[j], j < lanes (a multiple of four), added in that order
/// RANK_ROWS terms at a time: a pixel's chroma sum in the pixel form's order, k = -r to r, where term(t)
/// holds the chroma of tap t - r.
template <typename Term>
__forceinline__ inline void saturation_sums(int r, int lanes, float* sums, Term term)
{
    const float* terms[RANK_ROWS];
    for (int t0 = 0; t0 <= 2 * r; t0 += RANK_ROWS) {
        const int count = min(RANK_ROWS, 2 * r + 1 - t0);
        for (int t = 0; t < count; ++t)
            terms[t] = term(t0 + t);
        morph_sum(terms, count, lanes, t0 == 0, sums);
    }
}

/// kernel_saturation_average's horizontal run of n pixels from column x0 of a row at equal sizes, the radius
/// at most a run: each texel's chroma is taken once, from one window of the row.
__forceinline__ inline void saturation_run(const Texture2DArg& input, const TexelRow& own, const TexelRow& out, int x0,
                                           int n, int r, float share)
{
    // Texels x0 - r .. x0 + n - 1 + r: pixel i's tap k is texel i + r + k of the window.
    float sums[4 * VANTELOR_RUN], window[4 * 3 * VANTELOR_RUN], chroma[4 * 3 * VANTELOR_RUN];
    const float* w = morph_floats(own, int(input.width), x0 - r, n + 2 * r, window);
    morph_chroma(w, n + 2 * r, chroma);
    saturation_sums(r, 4 * n, sums, [&](int t) { return chroma + 4 * t; });
    morph_mean_chroma(w + 4 * r, sums, n, share, sums);
    morph_write_floats(out, x0, n, sums);
}

/// The chroma of the input rows that a thread's vertical saturation pass adds, kept from one call to the
/// next. A thread runs the thread rows of a block one after another over the same columns (cudacpu's
/// Launcher::run_blocks), so of the 2 r + 1 rows that row y adds all but the last are those of row y - 1:
/// each input row's chroma is taken once per block row of the strip rather than 2 r + 1 times. Row j
/// (clamped to the input when read) is kept in slot j mod (2 r + 1), four floats a texel of the strip.
struct SaturationRing {
    unsigned long long input = 0;  // the input's surface
    int begin = 0, end = 0, r = -1;
    int y = -1;  // the row whose call filled the ring last; -1 for none
    long capacity = 0;
    float* rows = nullptr;
    ~SaturationRing() { delete[] rows; }
};

/// kernel_saturation_average's vertical pass of row y over this call's columns at equal sizes, from the
/// thread's ring of chroma rows (see SaturationRing), the next row's texels asked into the caches. False,
/// nothing written, where the ring cannot be allocated.
__forceinline__ inline bool saturation_column_rows(const Texture2DArg& input, const TexelRow& own, const TexelRow& out,
                                                   const TexelRow& next_out, int y, int r, float share)
{
    thread_local SaturationRing ring;
    const int width = int(input.width), count = 2 * r + 1;
    const int begin = int(blockIdx.x * blockDim.x + threadIdx.x), end = min(width, begin + int(VANTELOR_ROW_THREADS));
    const long row_floats = 4L * max(end - begin, 0);
    if (count * row_floats > ring.capacity) {
        delete[] ring.rows;
        ring.rows = new (std::nothrow) float[count * row_floats];
        ring.capacity = ring.rows ? count * row_floats : 0;
        ring.y = -1;
        if (!ring.rows)
            return false;
    }
    // Only this launch's call for the block's previous thread row can have left row y - 1's rows.
    const bool follows = threadIdx.y > 0 && ring.y == y - 1 && ring.input == input.surface && ring.begin == begin &&
                         ring.end == end && ring.r == r;
    const auto slot = [&](int j) { return ring.rows + long((j % count + count) % count) * row_floats; };
    for (int j = follows ? y + r : y - r; j <= y + r; ++j) {
        const TexelRow row = clamped_row(input, j, 0);
        float* chroma = slot(j);
        VANTELOR_COLUMN_RUNS(x0, n, width)
        {
            float texels[4 * VANTELOR_RUN];
            morph_chroma(morph_floats(row, width, x0, n, texels), n, chroma + 4 * (x0 - begin));
        }
    }
    const TexelRow next_in = clamped_row(input, y + 1, r);
    VANTELOR_COLUMN_RUNS(x0, n, width)
    {
        morph_prefetch(next_in, x0, n);
        morph_prefetch(next_out, x0, n);
        float sums[4 * VANTELOR_RUN], centre[4 * VANTELOR_RUN];
        saturation_sums(r, 4 * n, sums, [&](int t) { return slot(y - r + t) + 4 * (x0 - begin); });
        morph_mean_chroma(morph_floats(own, width, x0, n, centre), sums, n, share, sums);
        morph_write_floats(out, x0, n, sums);
    }
    ring.input = input.surface;
    ring.begin = begin;
    ring.end = end;
    ring.r = r;
    ring.y = y;
    return true;
}

/// kernel_saturation_average's row y along an axis at equal sizes: a horizontal pass run by run (see
/// saturation_run), a vertical one from the thread's chroma rows (see saturation_column_rows), the next
/// row's texels asked into the caches. False, nothing written, for other passes, a horizontal radius beyond
/// a run, and where the chroma rows cannot be kept.
__forceinline__ inline bool saturation_row(const Texture2DArg& input, const Texture2DArg& output, const TexelRow& out,
                                           int y, int r, float share, int2 direction)
{
    if (!along_axis_runs(input, output, direction) || (direction.y == 0 && r > VANTELOR_RUN))
        return false;
    const TexelRow own = texel_row(input, y);
    const TexelRow next_out = texel_row(output, min(y + 1, int(output.height) - 1));
    if (direction.y != 0)
        return saturation_column_rows(input, own, out, next_out, y, r, share);
    const TexelRow next_in = clamped_row(input, y + 1, 0);
    VANTELOR_COLUMN_RUNS(x0, n, output.width)
    {
        morph_prefetch(next_in, x0, n);
        morph_prefetch(next_out, x0, n);
        saturation_run(input, own, out, x0, n, r, share);
    }
    return true;
}

/// The edge values of `n` texels' central differences gx and gy (four floats a texel), as edge_values
/// gives them; on the CPU two texels at a time.
__forceinline__ inline void edge_run_values(const float* gx, const float* gy, int n, float strength, float* e)
{
    int i = 0;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), s = _mm256_set1_ps(strength);
    for (; i + 2 <= n; i += 2) {
        const __m256 x = _mm256_loadu_ps(gx + 4 * i), y = _mm256_loadu_ps(gy + 4 * i);
        const __m256 m = _mm256_mul_ps(s, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y))));
        // __saturatef: m where 0 < m < 1 (minps gives m where m < 1, else 1), NaN to 0; then alpha the
        // largest of the three colours, none NaN.
        const __m256 c = _mm256_and_ps(_mm256_min_ps(m, one), _mm256_cmp_ps(m, zero, _CMP_GT_OQ));
        const __m256 alpha = _mm256_max_ps(_mm256_permute_ps(c, 0x00),
                                           _mm256_max_ps(_mm256_permute_ps(c, 0x55), _mm256_permute_ps(c, 0xaa)));
        _mm256_storeu_ps(e + 4 * i, _mm256_blend_ps(c, alpha, 0x88));
    }
    for (; i < n; ++i) {
        float4 x, y;
        memcpy(&x, gx + 4 * i, sizeof x);
        memcpy(&y, gy + 4 * i, sizeof y);
        const float4 v = edge_values(x, y, strength);
        memcpy(e + 4 * i, &v, sizeof v);
    }
}

/// h[4 j + c] = mix4(texel first + j, texel first + j + 1, w) of a row, channel c, for j < count: the
/// horizontal step of sample_linear over a run of columns.
__forceinline__ inline void edge_mix_row(const TexelRow& row, int width, int first, int count, float w, float* buffer,
                                         float* h)
{
    const float* t = morph_floats(row, width, first, count + 1, buffer);
    for (int j = 0; j < 4 * count; ++j)
        h[j] = t[j] + (t[j + 4] - t[j]) * w;
}

/// v[j] = a[j] + (b[j] - a[j]) * w, j < lanes: mix4 over lanes.
__forceinline__ inline void edge_mix(const float* a, const float* b, int lanes, float w, float* v)
{
    for (int j = 0; j < lanes; ++j)
        v[j] = a[j] + (b[j] - a[j]) * w;
}

/// Bit i (i < n <= 64) set where edge pixel x0 + i's samples step with its column inside the image: each
/// reads the two columns from its own column coordinate's, at weight w, `at` from column first + i, the
/// others `after` and `before` columns from it, all inside the image (so that linear_axis's mirroring leaves
/// them). On the CPU many pixels at a time.
__forceinline__ inline unsigned long long edge_steady(const Texture2DArg& blurred, const Texture2DArg& edges, int x0,
                                                      int n, float width, int first, int after, int before, float w)
{
    const int last = int(blurred.width) - 2;
    unsigned long long steady = 0;
    int i = 0;
    // The same steps eight pixels at a time, the column indices compared as the whole floats they are.
    const __m256 source = _mm256_set1_ps(float(blurred.width)), destination = _mm256_set1_ps(float(edges.width));
    const __m256 half = _mm256_set1_ps(0.5f), reach = _mm256_set1_ps(width), weight = _mm256_set1_ps(w);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(float(last));
    const __m256 ahead_step = _mm256_set1_ps(float(after)), behind_step = _mm256_set1_ps(float(before));
    const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (; i + 8 <= n; i += 8) {
        const int x = x0 + i;
        const __m256 column = _mm256_cvtepi32_ps(_mm256_setr_epi32(x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7));
        const __m256 px = _mm256_div_ps(_mm256_mul_ps(_mm256_add_ps(column, half), source), destination);
        const __m256 at = _mm256_sub_ps(px, half), ahead = _mm256_sub_ps(_mm256_add_ps(px, reach), half),
                     behind = _mm256_sub_ps(_mm256_sub_ps(px, reach), half);
        const __m256 fat = _mm256_floor_ps(at), fahead = _mm256_floor_ps(ahead), fbehind = _mm256_floor_ps(behind);
        __m256 ok = _mm256_cmp_ps(fat, _mm256_add_ps(_mm256_set1_ps(float(first + i)), lane), _CMP_EQ_OQ);
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(fahead, _mm256_add_ps(fat, ahead_step), _CMP_EQ_OQ));
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(fbehind, _mm256_add_ps(fat, behind_step), _CMP_EQ_OQ));
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_min_ps(fat, _mm256_min_ps(fahead, fbehind)), zero, _CMP_GE_OQ));
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_max_ps(fat, _mm256_max_ps(fahead, fbehind)), top, _CMP_LE_OQ));
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_sub_ps(at, fat), weight, _CMP_EQ_OQ));
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_sub_ps(ahead, fahead), weight, _CMP_EQ_OQ));
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_sub_ps(behind, fbehind), weight, _CMP_EQ_OQ));
        steady |= (unsigned long long)_mm256_movemask_ps(ok) << i;
    }
    for (; i < n; ++i) {
        const float px = source_position(blurred, edges, x0 + i, 0).x;
        const float at = px - 0.5f, ahead = px + width - 0.5f, behind = px - width - 0.5f;
        const float fat = floorf(at), fahead = floorf(ahead), fbehind = floorf(behind);
        const int a = int(fat), b = int(fahead), c = int(fbehind);
        const bool ok = (a == first + i) & (b == a + after) & (c == a + before) & (min(a, min(b, c)) >= 0) &
                        (max(a, max(b, c)) <= last) & (at - fat == w) & (ahead - fahead == w) & (behind - fbehind == w);
        steady |= (unsigned long long)ok << i;
    }
    return steady;
}

/// The number of low bits of v that are set, below its lowest clear bit (which v must have).
__forceinline__ inline int edge_low_ones(unsigned long long v)
{
    return __builtin_ctzll(~v);
}

/// The number of high bits of v that are set, above its highest clear bit (which v must have).
__forceinline__ inline int edge_high_ones(unsigned long long v)
{
    return __builtin_clzll(~v);
}

/// kernel_derivative_edges's run of n pixels from column x0. Where the pixels' samples step with their
/// columns (inside the image, at one weight: see edge_steady), each row's horizontal blends are made once
/// per column and the after and before samples share the level rows' vertical blends, every blend the one
/// sample_linear makes, or, where every sample lies on a texel centre and its texels are tame, left out;
/// the other pixels take theirs one by one.
__forceinline__ inline void edges_run(const Texture2DArg& blurred, const Texture2DArg& edges, const TexelRow& out,
                                      const LinearRows& level, const LinearRows& below, const LinearRows& above, int x0,
                                      int n, float width, float strength)
{
    // The steady pixels i0 .. i1 - 1 around the run's middle one.
    const int m = n / 2;
    const EdgeColumns middle = edge_columns(blurred, edges, x0 + m, width);
    const int first = middle.at.a - m, after = middle.after.a - middle.at.a, before = middle.before.a - middle.at.a,
              lo = min(after, before), span = max(after, before) - lo;
    int i0 = m, i1 = m;
    if (VANTELOR_RUN > 1 && span <= 2 * VANTELOR_RUN) {
        // Bits past n are clear, and m <= 32: both counts stop inside the word.
        const unsigned long long steady = edge_steady(blurred, edges, x0, n, width, first, after, before, middle.at.w);
        i1 = m + edge_low_ones(steady >> m);
        if (i1 > m && m > 0)
            i0 = m - edge_high_ones(steady << (64 - m));
    }
    // The others, outside i0 .. i1 - 1, one by one.
    for (int i = i0 == 0 ? i1 : 0; i < n; i = i + 1 == i0 ? i1 : i + 1)
        write_texel(out, x0 + i, edge_at(level, below, above, edge_columns(blurred, edges, x0 + i, width), strength));
    const int count = i1 - i0, lanes = 4 * count, width_texels = int(blurred.width);
    if (count == 0)
        return;
    const float w = middle.at.w;
    const int level_first = first + i0 + lo, level_count = count + span, own_first = first + i0;
    float gx[4 * VANTELOR_RUN], gy[4 * VANTELOR_RUN], buffer[4 * (3 * VANTELOR_RUN + 1)];
    float below_texels[4 * VANTELOR_RUN], above_texels[4 * VANTELOR_RUN];
    if (w == 0.0f && level.w == 0.0f && below.w == 0.0f && above.w == 0.0f &&
        ::row_span_tame(level.a, level_first, level_count + 1) &&
        ::row_span_tame(level.b, level_first, level_count + 1) && ::row_span_tame(below.a, own_first, count + 1) &&
        ::row_span_tame(below.b, own_first, count + 1) && ::row_span_tame(above.a, own_first, count + 1) &&
        ::row_span_tame(above.b, own_first, count + 1)) {
        // Every sample on a texel centre, every texel it blends tame: each blend gives back its first texel
        // but for the sign of a zero, which the squares of the differences drop. The differences are taken
        // of those texels.
        const float* l = morph_floats(level.a, width_texels, level_first, level_count, buffer);
        const float* b = morph_floats(below.a, width_texels, own_first, count, below_texels);
        const float* a = morph_floats(above.a, width_texels, own_first, count, above_texels);
        for (int j = 0; j < lanes; ++j) {
            gx[j] = (l[j + 4 * (after - lo)] + l[j + 4 * (before - lo)] * -1.0f) * 0.5f;
            gy[j] = (b[j] + a[j] * -1.0f) * 0.5f;
        }
    } else {
        // Level rows over the columns of every after and before sample, from first + i0 + lo on.
        float top[4 * 3 * VANTELOR_RUN], bottom[4 * 3 * VANTELOR_RUN], level_mix[4 * 3 * VANTELOR_RUN];
        edge_mix_row(level.a, width_texels, level_first, level_count, w, buffer, top);
        edge_mix_row(level.b, width_texels, level_first, level_count, w, buffer, bottom);
        edge_mix(top, bottom, 4 * level_count, level.w, level_mix);
        for (int j = 0; j < lanes; ++j)
            gx[j] = (level_mix[j + 4 * (after - lo)] + level_mix[j + 4 * (before - lo)] * -1.0f) * 0.5f;
        // Below and above, at the pixels' own columns.
        edge_mix_row(below.a, width_texels, own_first, count, w, buffer, top);
        edge_mix_row(below.b, width_texels, own_first, count, w, buffer, bottom);
        edge_mix(top, bottom, lanes, below.w, below_texels);
        edge_mix_row(above.a, width_texels, own_first, count, w, buffer, top);
        edge_mix_row(above.b, width_texels, own_first, count, w, buffer, bottom);
        edge_mix(top, bottom, lanes, above.w, above_texels);
        for (int j = 0; j < lanes; ++j)
            gy[j] = (below_texels[j] + above_texels[j] * -1.0f) * 0.5f;
    }
    edge_run_values(gx, gy, count, strength, gx);
    morph_write_floats(out, x0 + i0, count, gx);
}

/// kernel_derivative_edges's row y, run by run (see edges_run), the next row's texels asked into the caches.
__forceinline__ inline void edges_row(const Texture2DArg& blurred, const Texture2DArg& edges, const TexelRow& out,
                                      const LinearRows& level, const LinearRows& below, const LinearRows& above, int y,
                                      float width, float strength)
{
    // The lowest row that the next row's samples read, and the next row of edges.
    const int next = min(y + 1, int(edges.height) - 1);
    const TexelRow next_in = linear_rows(blurred, source_position(blurred, edges, 0, next).y + fabsf(width)).b;
    const TexelRow next_out = texel_row(edges, next);
    VANTELOR_COLUMN_RUNS(x0, n, edges.width)
    {
        morph_prefetch(next_in, x0, n);
        morph_prefetch(next_out, x0, n);
        edges_run(blurred, edges, out, level, below, above, x0, n, width, strength);
    }
}

}  // namespace cpu
