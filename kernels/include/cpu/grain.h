#pragma once
// The CPU's forms for grain.cu, which includes this header on the CPU only: the cell hash on eight lanes at
// once, each lane giving the bits of the one-texel form, and the resampler's footprint samples of a run
// through one window of texels.

/// The hash bits of eight lanes, as two halves of four: without AVX2 the integer operations work on 128 bits,
/// and two halves kept apart are not moved between the halves of a 256-bit register at every operation.
struct GrainBits {
    typedef unsigned int Half __attribute__((vector_size(16)));
    Half lo, hi;
};

__forceinline__ inline GrainBits operator^(GrainBits a, GrainBits b)
{
    return {a.lo ^ b.lo, a.hi ^ b.hi};
}

__forceinline__ inline GrainBits operator^(GrainBits a, unsigned int k)
{
    return {a.lo ^ k, a.hi ^ k};
}

__forceinline__ inline GrainBits operator*(GrainBits a, unsigned int k)
{
    return {a.lo * k, a.hi * k};
}

__forceinline__ inline GrainBits operator+(GrainBits a, unsigned int k)
{
    return {a.lo + k, a.hi + k};
}

__forceinline__ inline GrainBits operator&(GrainBits a, unsigned int k)
{
    return {a.lo & k, a.hi & k};
}

__forceinline__ inline GrainBits operator>>(GrainBits a, int n)
{
    return {a.lo >> n, a.hi >> n};
}

__forceinline__ inline GrainBits& operator^=(GrainBits& a, GrainBits b)
{
    return a = a ^ b;
}

__forceinline__ inline GrainBits& operator*=(GrainBits& a, unsigned int k)
{
    return a = a * k;
}

/// float(x + k) + 0.5 for the lanes k = 0 .. 7: the centres of eight columns from x.
__forceinline__ inline Lanes grain_centres(int x)
{
    return Lanes(_mm256_cvtepi32_ps(_mm256_setr_epi32(x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7))) + 0.5f;
}

/// The bits of int(floorf(v)) lane by lane (out-of-range and NaN lanes as the scalar conversion gives them).
__forceinline__ inline GrainBits grain_cell_index(Lanes v)
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_floor_ps(__m256(v)));
    return {GrainBits::Half(_mm256_castsi256_si128(i)), GrainBits::Half(_mm256_extractf128_si256(i, 1))};
}

/// float(b) lane by lane, for b below 2^31.
__forceinline__ inline Lanes grain_bits_value(GrainBits b)
{
    return Lanes(_mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(__m128i(b.lo)), __m128i(b.hi), 1)));
}

/// rsqrtf lane by lane, as the CPU layer computes it: 1 / sqrtf(x).
__forceinline__ inline Lanes grain_rsqrt(Lanes x)
{
    return 1.0f / lanes_sqrt(x);
}

namespace cpu {

/// The means of the resampler's footprints (grain_footprint) of the n pixels of a run from column x0, of
/// samples taken as the one-pixel form takes them (bilinear samples of the rows `top` and `bottom` at
/// u -+ quarter, u the pixel's centre times fx), when one window holds the texels of all of them: each texel
/// of the two row pairs converted once instead of once per sample. False (nothing done) otherwise.
__forceinline__ inline bool grain_footprints(const LinearRows& top, const LinearRows& bottom, int width, int x0, int n,
                                             float fx, float quarter, float4* means)
{
    float cl[VANTELOR_RUN], cr[VANTELOR_RUN];
    for (int i = 0; i < n; ++i) {
        const float u = (float(x0 + i) + 0.5f) * fx;
        cl[i] = u - quarter;
        cr[i] = u + quarter;
    }
    AxisRun left, right;
    axis_run(cl, n, width, left);
    axis_run(cr, n, width, right);
    const int first = min(left.first, right.first), last = max(left.last, right.last);
    RunWindow window;
    if (!hold_columns(window, top, first, last))
        return false;
    float4 tl[VANTELOR_RUN], tr[VANTELOR_RUN], bl[VANTELOR_RUN], br[VANTELOR_RUN];
    window_samples(window, top.w, left, n, tl);
    window_samples(window, top.w, right, n, tr);
    fill_window(window, bottom, first, last);
    window_samples(window, bottom.w, left, n, bl);
    window_samples(window, bottom.w, right, n, br);
    for (int i = 0; i < n; ++i)
        means[i] = grain_footprint(tl[i], tr[i], bl[i], br[i]);
    return true;
}

}  // namespace cpu
