#pragma once
// The CPU's run forms of film_bloom.cu, which includes this header on the CPU only: texels two to a 256-bit
// register, in the same operations and order as the kernels' own loops.

namespace cpu {

/// The first steps of kernel_glowBlender's loop over a run: s[i] for i below the largest even number not
/// above n, two pixels at a time; returns that i.
__forceinline__ inline int glow_blend_pairs(const float4* g, const float4* e, const float4* m, float lights_level,
                                            float impact, float saturation, bool mask_view, int n, float4* s)
{
    const __m256 level = _mm256_set1_ps(lights_level), sat = _mm256_set1_ps(saturation);
    const __m256 half_impact = _mm256_set1_ps(0.5f * impact);
    const __m256 weights = _mm256_setr_ps(0.2126f, 0.7152f, 0.0722f, 0.0f, 0.2126f, 0.7152f, 0.0722f, 0.0f);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m256 c = _mm256_add_ps(texel_pair(g + i), _mm256_mul_ps(texel_pair(e + i), level));
        // luma: the red and green products summed, then the blue one, each broadcast over its texel.
        const __m256 p = _mm256_mul_ps(c, weights);
        const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_permute_ps(p, 0x00), _mm256_permute_ps(p, 0x55)),
                                       _mm256_permute_ps(p, 0xaa));
        const __m256 k = _mm256_mul_ps(half_impact, _mm256_permute_ps(texel_pair(m + i), 0x00));
        const __m256 a = _mm256_mul_ps(_mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(c, l), sat)), k);
        const __m256 source = texel_pair(s + i);
        // Alpha is the source's.
        _mm256_storeu_ps(&s[i].x, _mm256_blend_ps(mask_view ? a : _mm256_add_ps(source, a), source, 0x88));
    }
    return i;
}

}  // namespace cpu
