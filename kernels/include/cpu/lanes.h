#pragma once
// Eight lanes of vantelor_lanes.h: eight pixels' values of one channel in a 256-bit register, with the
// operations of the one-pixel form lane by lane.

typedef float Lanes __attribute__((vector_size(32)));
typedef int LaneMask __attribute__((vector_size(32)));
#define LANES 8

__forceinline__ inline Lanes lanes_splat(float v)
{
    return Lanes{v, v, v, v, v, v, v, v};
}

__forceinline__ inline Lanes lanes_load(const float* values)
{
    Lanes v;
    memcpy(&v, values, sizeof v);
    return v;
}

__forceinline__ inline void lanes_store(float* values, Lanes v)
{
    memcpy(values, &v, sizeof v);
}

__forceinline__ inline bool lanes_any(LaneMask m)
{
    return _mm256_movemask_ps(_mm256_castsi256_ps(__m256i(m))) != 0;
}

/// The channels of eight pixels, transposed four texels at a time (pixels a and a + 4 share a register).
__forceinline__ inline void lanes_channels(const float4* run, Lanes& x, Lanes& y, Lanes& z, Lanes& w)
{
    const float* p = &run->x;
    const auto pair = [p](int a) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4 * a)), _mm_loadu_ps(p + 4 * a + 16), 1);
    };
    const __m256 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);  // pixels (a, a + 4)
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    x = Lanes(_mm256_shuffle_ps(t0, t2, 0x44));
    y = Lanes(_mm256_shuffle_ps(t0, t2, 0xee));
    z = Lanes(_mm256_shuffle_ps(t1, t3, 0x44));
    w = Lanes(_mm256_shuffle_ps(t1, t3, 0xee));
}

/// Eight pixels from their channels (see lanes_channels).
__forceinline__ inline void lanes_pixels(Lanes x, Lanes y, Lanes z, Lanes w, float4* run)
{
    const __m256 t0 = _mm256_unpacklo_ps(__m256(x), __m256(y)), t1 = _mm256_unpackhi_ps(__m256(x), __m256(y));
    const __m256 t2 = _mm256_unpacklo_ps(__m256(z), __m256(w)), t3 = _mm256_unpackhi_ps(__m256(z), __m256(w));
    const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                         _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
    float* p = &run->x;
    for (int a = 0; a < 4; ++a) {
        _mm_storeu_ps(p + 4 * a, _mm256_castps256_ps128(r[a]));
        _mm_storeu_ps(p + 4 * a + 16, _mm256_extractf128_ps(r[a], 1));
    }
}

/// fmaxf and fminf lane by lane: a where a > b (a < b) or b is NaN, else b.
__forceinline__ inline Lanes lanes_max(Lanes a, Lanes b)
{
    return ((a > b) | (b != b)) ? a : b;
}

__forceinline__ inline Lanes lanes_min(Lanes a, Lanes b)
{
    return ((a < b) | (b != b)) ? a : b;
}

/// fabsf lane by lane: the sign bit cleared.
__forceinline__ inline Lanes lanes_magnitude(Lanes x)
{
    return Lanes(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), __m256(x)));
}

/// sqrtf and floorf lane by lane (both exact, as the one-value forms).
__forceinline__ inline Lanes lanes_sqrt(Lanes x)
{
    return Lanes(_mm256_sqrt_ps(__m256(x)));
}

__forceinline__ inline Lanes lanes_floor(Lanes x)
{
    return Lanes(_mm256_floor_ps(__m256(x)));
}

/// powf lane by lane: the library function on each lane.
__forceinline__ inline Lanes lanes_pow(Lanes x, float y)
{
    for (int i = 0; i < LANES; ++i)
        x[i] = powf(x[i], y);
    return x;
}

/// 2^n lane by lane for whole numbers n in [-126, 127], from the exponent bits.
__forceinline__ inline Lanes lanes_power_of_two(Lanes n)
{
    return Lanes((__builtin_convertvector(n, LaneMask) + 127) << 23);
}

/// __saturatef lane by lane: x clamped to [0, 1], NaN to 0.
__forceinline__ inline Lanes lanes_saturate(Lanes x)
{
    const Lanes zero = lanes_splat(0.0f), one = lanes_splat(1.0f);
    return x > 0.0f ? (x < 1.0f ? x : one) : zero;
}

namespace cpu {

/// r = f(s, o, t) for the two texels at s, o and t, their eight channels one group of lanes; alpha s's where
/// `keep_alpha`: the loops that compute whole texels (MATCHING_PIXELS) take two at a time so.
template <class F>
__forceinline__ inline void map_texel_pair(const float4* s, const float4* o, const float4* t, bool keep_alpha,
                                           float4* r, F f)
{
    const Lanes ls = lanes_load(&s->x);
    __m256 v = __m256(f(ls, lanes_load(&o->x), lanes_load(&t->x)));
    if (keep_alpha)
        v = _mm256_blend_ps(v, __m256(ls), 0x88);
    _mm256_storeu_ps(&r->x, v);
}

/// Whether any of n texels, padded with zeros to an even number, has red or green above 0: two texels per
/// comparison, the lanes gathered once at the end.
__forceinline__ inline bool any_red_or_green(const float4* t, int n)
{
    const __m256 zero = _mm256_setzero_ps();
    __m256 above = zero;
    for (int i = 0; i < n; i += 2)
        above = _mm256_or_ps(above, _mm256_cmp_ps(_mm256_loadu_ps(&t[i].x), zero, _CMP_GT_OQ));
    return (_mm256_movemask_ps(above) & 0x33) != 0;
}

}  // namespace cpu
