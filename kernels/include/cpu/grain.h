#pragma once
// The CPU's lanes of the grain hash of grain.cu, which includes this header on the CPU only: eight 32-bit
// hashes at once, so that eight texels' cells are hashed together. Each lane gives the bits of the one-texel
// form.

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
