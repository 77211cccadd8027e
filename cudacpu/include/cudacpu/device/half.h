#pragma once
// Half precision: the __half type and its conversions, and the F16C forms that convert four or eight
// elements at a time, with the one storage rule of half textures (packed_halves).

#include <cudacpu/device/builtins.h>

#include <immintrin.h>

#include <cstring>

struct __half {
    unsigned short __x;
    __half() = default;
    __half(float f)
    {
        const _Float16 h = static_cast<_Float16>(f);
        std::memcpy(&__x, &h, sizeof __x);
    }
    operator float() const
    {
        _Float16 h;
        std::memcpy(&h, &__x, sizeof h);
        return static_cast<float>(h);
    }
};
static_assert(sizeof(__half) == 2);

__device__ __half __float2half(float f)
{
    return __half(f);
}
__device__ __half __float2half_rn(float f)
{
    return __half(f);
}
__device__ float __half2float(__half h)
{
    return static_cast<float>(h);
}
__device__ unsigned short __half_as_ushort(__half h)
{
    return h.__x;
}
__device__ __half __ushort_as_half(unsigned short bits)
{
    __half h;
    h.__x = bits;
    return h;
}

namespace cudacpu::device {

// Four half conversions at a time with the F16C instructions, which the whole plug-in is built for,
// bit-identical to converting each element on its own. A host thread's flush-to-zero and
// denormals-are-zero modes leave them alone: F16C converts subnormal halves exactly and ignores
// flush-to-zero, and the subnormal floats that denormals-are-zero reads as zero round to a zero half anyway.
#ifndef __F16C__
#error "the CPU device layer is built with the F16C half conversions (-mf16c)"
#endif

/// Half bits (the low 16 bits of each 32-bit lane) to floats, exact: infinities kept, NaN quietened.
__forceinline__ inline __m128 halves_to_floats(__m128i h)
{
    return _mm_cvtph_ps(_mm_packus_epi32(h, h));
}

/// Floats to halves, rounded to nearest even, after the storage rule of half textures: NaN becomes +0 (the
/// clamp keeps NaN, its second operand, and the mask clears it) and magnitudes beyond 65504, the largest
/// finite half, are held to it before rounding. Four floats to four halves in the low 64 bits, or eight
/// (two texels) to eight: every half store of the CPU forms goes through these two.
__forceinline__ inline __m128i packed_halves(__m128 v)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-65504.0f)), _mm_set1_ps(65504.0f));
    return _mm_cvtps_ph(_mm_and_ps(clamped, _mm_cmpord_ps(v, v)), _MM_FROUND_TO_NEAREST_INT);
}

__forceinline__ inline __m128i packed_halves(__m256 v)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-65504.0f)), _mm256_set1_ps(65504.0f));
    return _mm256_cvtps_ph(_mm256_and_ps(clamped, _mm256_cmp_ps(v, v, _CMP_ORD_Q)), _MM_FROUND_TO_NEAREST_INT);
}

/// Floats to half bits in the low 16 bits of each lane (see packed_halves).
__forceinline__ inline __m128i floats_to_halves(__m128 v)
{
    return _mm_unpacklo_epi16(packed_halves(v), _mm_setzero_si128());
}

/// Four half bit patterns from memory as floats.
__forceinline__ inline __m128 load_halves(const void* p)
{
    return _mm_cvtph_ps(_mm_loadl_epi64(static_cast<const __m128i*>(p)));
}

/// Eight half bit patterns (two texels) from memory as floats.
__forceinline__ inline __m256 load_eight_halves(const void* p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

/// Four floats as halves (see packed_halves), stored to memory.
__forceinline__ inline void store_halves(void* p, __m128 v)
{
    _mm_storel_epi64(static_cast<__m128i*>(p), packed_halves(v));
}

/// Eight floats (two texels) as halves, stored to memory.
__forceinline__ inline void store_halves(void* p, __m256 v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), packed_halves(v));
}

/// NaN lanes of a float4 replaced by +0, the others kept.
__forceinline__ inline float4 without_nan(float4 v)
{
    const __m128 x = _mm_loadu_ps(&v.x);
    _mm_storeu_ps(&v.x, _mm_and_ps(x, _mm_cmpord_ps(x, x)));
    return v;
}

/// Eight stored halves, one a 16-bit word, as converting them to float and back leaves them (see
/// floats_to_halves): NaN becomes +0 and infinities the largest finite half of their sign; every other half
/// stays as it is.
__forceinline__ inline __m128i restored_half_words(__m128i bits)
{
    // On the magnitude bits a NaN is above 0x7c00 and an infinity equal to it, which one less makes the largest
    // finite half of the same sign.
    const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi16(0x7fff));
    const __m128i nan = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(0x7c00));
    const __m128i infinite = _mm_cmpeq_epi16(magnitude, _mm_set1_epi16(0x7c00));
    return _mm_andnot_si128(nan, _mm_add_epi16(bits, infinite));
}

/// Four stored halves as converting them to float and back leaves them (see restored_half_words).
__forceinline__ inline ushort4 restored_halves(ushort4 h)
{
    const __m128i restored = restored_half_words(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&h)));
    ushort4 out;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), restored);
    return out;
}

__forceinline__ inline float4 half4_to_float4(ushort4 h)
{
    float4 v;
    _mm_storeu_ps(&v.x, load_halves(&h));
    return v;
}

__forceinline__ inline ushort4 float4_to_half4(float4 v)
{
    ushort4 h;
    store_halves(&h, _mm_loadu_ps(&v.x));
    return h;
}

}  // namespace cudacpu::device
