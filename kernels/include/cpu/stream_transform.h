#pragma once
// The CPU's run form of stream_transform.cu, which includes this header on the CPU only: a transform that
// converts nothing still mixes every texel with itself, which gives most half texels back bit for bit.

#include <cmath>

namespace cpu {

/// Whether s + (s - s) impact, with alpha kept and stored as half again, gives each of the n half texels at
/// p back as it is, for a finite impact: every element finite (the mix turns a colour's infinity or NaN into
/// NaN, and storage an alpha's into a finite half or 0) and no colour element -0 (which the mix's addition
/// of +0 makes +0). Two texels per comparison.
inline bool halves_kept_by_mix(const unsigned char* p, int n)
{
    const __m128i exponent = _mm_set1_epi16(0x7c00), negative_zero = _mm_set1_epi16(short(0x8000));
    const __m128i colour = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    __m128i changed = _mm_setzero_si128();
    const auto check = [&](__m128i h) {
        changed = _mm_or_si128(changed, _mm_cmpeq_epi16(_mm_and_si128(h, exponent), exponent));
        changed = _mm_or_si128(changed, _mm_and_si128(_mm_cmpeq_epi16(h, negative_zero), colour));
    };
    int i = 0;
    for (; i + 2 <= n; i += 2)
        check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * i)));
    if (i < n)
        check(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * i)));  // the upper texel's lanes read 0
    return _mm_testz_si128(changed, changed);
}

/// The run [x0, x0 + n) of a transform that converts nothing, from a half source of the destination's size
/// into half storage, where the mix gives every texel back as it is: the texels copied as bits, or left as
/// they are when the source is the destination. Returns whether it did the work.
__forceinline__ inline bool unchanged_mix_run(const MatchingRow& in, const TexelRow& out, int x0, int n, float impact)
{
    if (!in.same_size || !in.top.is_half || !out.is_half || !std::isfinite(impact))
        return false;
    const unsigned char* p = texel_span_bytes(in.top, x0, n);
    unsigned char* q = texel_span_bytes(out, x0, n);
    if (!p || !q || !halves_kept_by_mix(p, n))
        return false;
    if (p != q)
        memcpy(q, p, size_t(n) * 8);
    return true;
}

}  // namespace cpu
