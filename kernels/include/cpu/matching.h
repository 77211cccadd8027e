#pragma once
// The CPU's run form of read_smooth_channel_run of vantelor_matching.h, which includes this header on the CPU
// only.

namespace cpu {

/// read_smooth_channel_run of a texture no wider than the destination, off its own size: the texel columns
/// that the run's taps reach, mirrored at the edges as cubic_axis mirrors them, are summed over the four rows
/// once for the run; each pixel then weighs its four column sums, eight pixels at a time in the operations
/// and the order of the one-pixel form. A texture no wider than the destination moves less than a column
/// every pixel, so that the first taps of four neighbouring pixels lie within four columns: each four lanes
/// take their taps by one permutation of four sums. `lit` says whether any value is above 0; with
/// `positive_only` a run whose column sums are all at most 0 (none NaN) is left unset. False (nothing done)
/// for a texture wider than the destination.
__forceinline__ inline bool smooth_channel_run(const Texture2DArg& t, const CubicRows& rows,
                                               const Texture2DArg& destination, int x0, int n, int channel,
                                               float* values, bool positive_only, bool& lit)
{
    if (n < 1 || t.width > destination.width)
        return false;
    // The window of columns [low, high] (before mirroring) that the run's taps read: coordinates grow with x.
    const float last = source_coordinate(x0 + n - 1, t.width, destination.width);
    const int low = int(floorf(source_coordinate(x0, t.width, destination.width) - 0.5f)) - 1;
    const int high = int(floorf(last - 0.5f)) + 2;
    const int count = high - low + 1, width = int(t.width);
    constexpr int window = VANTELOR_RUN + 4;
    if (count > window)
        return false;
    // The columns inside the texture read once per row; a column outside takes its mirror, which lies in the
    // window (the taps reach at most two columns beyond either edge). Three sums past the window are read by
    // the last lanes' permutations and weigh nothing.
    const int inside_low = max(low, 0), inside_high = min(high, width - 1);
    float sums[window + 3];
    for (int k = 0; k < count + 3; ++k)
        sums[k] = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float texels[window];
        for (int k = inside_low; k <= inside_high; k += VANTELOR_RUN)
            ::read_component_run(rows.row[j], k, min(VANTELOR_RUN, inside_high - k + 1), channel, texels + k - low);
        for (int k = 0; k < count; ++k)
            sums[k] += rows.w[j] * texels[mirror_index(low + k, width) - low];
    }
    if (positive_only) {
        int above = 0;  // or NaN
        for (int k = 0; k < count; ++k)
            above |= !(sums[k] <= 0.0f);
        if (!above) {
            lit = false;
            return true;
        }
    }
    // Lanes past the run repeat its last pixel, so that their taps stay in the window.
    const __m256 end = _mm256_set1_ps(last);
    float out[VANTELOR_RUN];
    for (int i = 0; i < n; i += LANES) {
        const Lanes base =
            Lanes(_mm256_min_ps(source_coordinates(x0 + i, float(t.width), float(destination.width)), end)) - 0.5f;
        const Lanes f = lanes_floor(base);
        Lanes w[4];
        bspline_weights(base - f, w);
        // Each pixel's first tap in the window, f - 1 - low, and its distance from the first tap of the lowest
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
        lanes_store(out + i, value);
    }
    int above = 0;
    for (int i = 0; i < n; ++i) {
        values[i] = out[i];
        above |= out[i] > 0.0f;
    }
    lit = above != 0;
    return true;
}

}  // namespace cpu
