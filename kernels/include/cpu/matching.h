#pragma once
// The CPU's run forms of vantelor_matching.h, which includes this header on the CPU only: the horizontal taps
// of a thread's runs kept from row to row, and the smooth read of a reduced texture's channel.

#include <new>

namespace cpu {

/// The horizontal taps of the runs of a thread's strip of destination columns in a texture of another size
/// (matching_axes). They depend on the two widths and the columns alone, the same for every row: a thread
/// keeps those of its last strip instead of working them out run by run for each row.
struct StripAxes {
    float width = 0.0f, destination_width = 0.0f;
    int begin = 0, end = 0;  // the strip's columns; end <= begin for none kept
    int capacity = 0;        // runs
    AxisRun* runs = nullptr;
    ~StripAxes() { delete[] runs; }
};

/// The taps of the runs of this call's columns, one after another, in the textures of row r's size, kept by
/// the thread; null for a texture of the destination's size or a 1 x 1 one, which take no taps, or where
/// they cannot be kept.
__forceinline__ inline const AxisRun* strip_axes(const MatchingRow& r, int destination_width)
{
    thread_local StripAxes kept;
    const int begin = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int end = min(destination_width, begin + int(VANTELOR_ROW_THREADS));
    if (r.same_size || r.single || end <= begin)
        return nullptr;
    if (kept.width == r.width && kept.destination_width == r.destination_width && kept.begin == begin &&
        kept.end == end)
        return kept.runs;
    const int count = (end - begin + VANTELOR_RUN - 1) / VANTELOR_RUN;
    kept.end = kept.begin;
    if (count > kept.capacity) {
        delete[] kept.runs;
        kept.runs = new (std::nothrow) AxisRun[count];
        kept.capacity = kept.runs ? count : 0;
        if (!kept.runs)
            return nullptr;
    }
    kept.begin = begin;
    VANTELOR_COLUMN_RUNS(x0, n, destination_width)
    {
        matching_axes(r, x0, n, kept.runs[(x0 - begin) / VANTELOR_RUN]);
    }
    kept.width = r.width;
    kept.destination_width = r.destination_width;
    kept.end = end;
    return kept.runs;
}

/// Most texel columns whose sums over a smooth row's four rows are held at once.
constexpr int column_window = 4 * VANTELOR_RUN;

/// The sums over the four rows of a smooth row (see smooth_row) of the texel columns [low, low + count),
/// before mirroring, filled as its runs ask for them; three zeros follow them. Nothing is held at first.
struct ColumnSums {
    int low, count = 0;
    float sums[column_window + 3];
    ColumnSums() {}  // the sums are filled before they are read
};

/// Makes `held` hold the sums of the columns [low, high] of `rows` in channel `channel` of a texture `width`
/// texels wide, high - low < column_window, filling it afresh from `low` where it does not: each column
/// summed in the order of the one-pixel form, a column outside the texture as its mirror.
__forceinline__ inline void hold_column_sums(ColumnSums& held, const CubicRows& rows, int width, int channel, int low,
                                             int high)
{
    if (held.count > 0 && low >= held.low && high < held.low + held.count)
        return;
    // The taps reach at most two columns past either edge: the columns run to width + 1.
    const int count = min(column_window, width + 2 - low);
    const int inside_low = max(low, 0), inside_high = min(low + count - 1, width - 1);
    held.low = low;
    held.count = count;
    for (int k = 0; k < count + 3; ++k)
        held.sums[k] = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float texels[column_window];
        for (int k = inside_low; k <= inside_high; k += VANTELOR_RUN)
            ::read_component_run(rows.row[j], k, min(VANTELOR_RUN, inside_high - k + 1), channel, texels + k - low);
        // Each column outside takes its mirror's texel, which the window holds (it lies within two columns of
        // the edge).
        for (int k = 0; k < inside_low - low; ++k)
            texels[k] = texels[mirror_index(low + k, width) - low];
        for (int k = inside_high + 1 - low; k < count; ++k)
            texels[k] = texels[mirror_index(low + k, width) - low];
        for (int k = 0; k < count; ++k)
            held.sums[k] += rows.w[j] * texels[k];
    }
}

/// read_smooth_channel_run of a texture no wider than the destination, off its own size: each pixel weighs
/// four column sums of `held` (see hold_column_sums), eight pixels at a time in the operations and the order
/// of the one-pixel form. A texture no wider than the destination moves less than a column every pixel, so
/// that the first taps of four neighbouring pixels lie within four columns: each four lanes take their taps
/// by one permutation of four sums. `lit` says whether any value is above 0; with `positive_only` a run whose
/// column sums are all at most 0 (none NaN) is left unset. False (nothing done) for a texture wider than the
/// destination.
__forceinline__ inline bool smooth_channel_run(const Texture2DArg& t, const CubicRows& rows, ColumnSums& held,
                                               const Texture2DArg& destination, int x0, int n, int channel,
                                               float* values, bool positive_only, bool& lit)
{
    if (n < 1 || t.width > destination.width)
        return false;
    // The columns [low, high] (before mirroring) that the run's taps read: coordinates grow with x.
    const float last = source_coordinate(x0 + n - 1, t.width, destination.width);
    const int low = int(floorf(source_coordinate(x0, t.width, destination.width) - 0.5f)) - 1;
    const int high = int(floorf(last - 0.5f)) + 2;
    if (high - low >= column_window)
        return false;
    hold_column_sums(held, rows, int(t.width), channel, low, high);
    const float* sums = held.sums + (low - held.low);
    if (positive_only) {
        int above = 0;  // or NaN
        for (int k = 0; k <= high - low; ++k)
            above |= !(sums[k] <= 0.0f);
        if (!above) {
            lit = false;
            return true;
        }
    }
    // Lanes past the run repeat its last pixel, so that their taps stay in the window.
    const __m256 end = _mm256_set1_ps(last);
    int above = 0;
    for (int i = 0; i < n; i += LANES) {
        const Lanes base =
            Lanes(_mm256_min_ps(source_coordinates(x0 + i, float(t.width), float(destination.width)), end)) - 0.5f;
        const Lanes f = lanes_floor(base);
        Lanes w[4];
        bspline_weights(base - f, w);
        // Each pixel's first tap from `sums`, f - 1 - low, and its distance from the first tap of the lowest
        // pixel of its four lanes (0 to 3): whole numbers, exact as floats.
        const __m256 first = __m256(f - float(low + 1));
        const __m256 lowest = _mm256_permute_ps(first, 0);
        const __m256i pick = _mm256_cvttps_epi32(_mm256_sub_ps(first, lowest));
        const int left = int(_mm256_cvtss_f32(lowest)), right = int(_mm_cvtss_f32(_mm256_extractf128_ps(lowest, 1)));
        Lanes value = lanes_splat(0.0f);
        VANTELOR_UNROLL
        for (int k = 0; k < 4; ++k) {
            const __m256 four = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(sums + left + k)),
                                                     _mm_loadu_ps(sums + right + k), 1);
            value += w[k] * Lanes(_mm256_permutevar_ps(four, pick));
        }
        const int m = min(LANES, n - i);
        above |= _mm256_movemask_ps(_mm256_cmp_ps(__m256(value), _mm256_setzero_ps(), _CMP_GT_OQ)) & ((1 << m) - 1);
        if (m == LANES) {
            lanes_store(values + i, value);
        } else {
            float part[LANES];
            lanes_store(part, value);
            for (int k = 0; k < m; ++k)
                values[i + k] = part[k];
        }
    }
    lit = above != 0;
    return true;
}

}  // namespace cpu
