#pragma once
// The CPU's lanes of the grain hash of grain.cu, which includes this header on the CPU only: eight 32-bit
// hashes in one vector, so that eight texels' cells are hashed at once (without AVX2 the compiler splits
// the integer operations into two 128-bit halves). Each lane gives the bits of the one-texel form.

/// The hash bits of eight lanes.
typedef unsigned int GrainBits __attribute__((vector_size(32)));

/// float(x + k) + 0.5 for the lanes k = 0 .. 7: the centres of eight columns from x.
__forceinline__ inline Lanes grain_centres(int x)
{
    return Lanes(_mm256_cvtepi32_ps(_mm256_setr_epi32(x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7))) + 0.5f;
}

/// The bits of int(floorf(v)) lane by lane (out-of-range and NaN lanes as the scalar conversion gives them).
__forceinline__ inline GrainBits grain_cell_index(Lanes v)
{
    return GrainBits(_mm256_cvttps_epi32(_mm256_floor_ps(__m256(v))));
}

/// float(b) lane by lane, for b below 2^31.
__forceinline__ inline Lanes grain_bits_value(GrainBits b)
{
    return Lanes(_mm256_cvtepi32_ps(__m256i(b)));
}

/// rsqrtf lane by lane, as the CPU layer computes it: 1 / sqrtf(x).
__forceinline__ inline Lanes grain_rsqrt(Lanes x)
{
    return 1.0f / lanes_sqrt(x);
}
