#pragma once
// The CPU's run forms of the texel span functions of vantelor_texture.h, which include this header on the
// CPU only: whole runs of texels read and written straight from a row's memory, the storage kind resolved
// once and half texels converted two or four at a time. Each returns whether it did the work; where it did
// not (a span outside the row, a storage kind without a run form), the caller takes its GPU form.

namespace cpu {

/// The bytes of texels [x0, x0 + n) of a row of `size`-byte texels; null (the launch marked faulty) when the
/// run is not inside the row.
inline unsigned char* texel_run(const TexelRow& r, int x0, int n, int size)
{
    return ::cudacpu::device::row_address(r.row, long(x0) * size, long(n) * size);
}

/// The bytes of a span of `count` > 0 texels of a row of the given storage kind when the whole span is inside
/// the row, else null without marking the launch (the texel-by-texel forms then read and mark as they go).
inline unsigned char* texel_span_bytes(const TexelRow& r, int first, int count)
{
    const long size = r.is_half ? 8 : long(r.pixel_size == 16 ? 16 : r.pixel_size == 8 ? 8 : 4);
    const long x = long(first) * size, bytes = long(count) * size;
    if (count <= 0 || x < 0 || x + bytes > r.row.bytes)
        return nullptr;
    return r.row.data + x;
}

/// Four 16-bit normalised elements at p as floats, each as v / 65535 (one packed division, the same bits).
inline __m128 unorm16_lanes(const unsigned char* p)
{
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))),
                      _mm_set1_ps(65535.0f));
}

/// Four 8-bit normalised elements at p as floats, each as v / 255.
inline __m128 unorm8_lanes(const unsigned char* p)
{
    int bits;
    memcpy(&bits, p, 4);
    return _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits))), _mm_set1_ps(255.0f));
}

/// Eight floats (two texels) with NaN lanes replaced by +0, as without_nan stores them.
inline __m256 floats_without_nan(__m256 x)
{
    return _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
}

/// read_texel_span of a span inside its row: two texels per 256-bit register where the kind allows.
inline bool read_texel_span(const TexelRow& r, int first, int count, float4* out)
{
    const unsigned char* p = texel_span_bytes(r, first, count);
    if (!p)
        return false;
    float* o = &out[0].x;
    int i = 0;
    if (r.is_half) {
        for (; i + 2 <= count; i += 2)
            _mm256_storeu_ps(o + 4 * i, ::cudacpu::device::load_eight_halves(p + 8 * i));
        for (; i < count; ++i)
            _mm_storeu_ps(o + 4 * i, ::cudacpu::device::load_halves(p + 8 * i));
    } else if (r.pixel_size == 16) {
        memcpy(o, p, size_t(count) * 16);
    } else if (r.pixel_size == 8) {
        for (; i < count; ++i)
            _mm_storeu_ps(o + 4 * i, unorm16_lanes(p + 8 * i));
    } else {
        for (; i < count; ++i)
            _mm_storeu_ps(o + 4 * i, unorm8_lanes(p + 4 * i));
    }
    return true;
}

/// write_texel_span of a half or float span inside its row: two texels per 256-bit register, with the
/// storage rules of float4_to_half4 and without_nan on every lane.
inline bool write_texel_span(const TexelRow& r, int first, int count, const float4* values)
{
    unsigned char* q = texel_span_bytes(r, first, count);
    if (!q || (!r.is_half && r.pixel_size != 16))
        return false;
    const float* v = &values[0].x;
    int i = 0;
    if (r.is_half) {
        for (; i + 2 <= count; i += 2)
            ::cudacpu::device::store_halves(q + 8 * i, _mm256_loadu_ps(v + 4 * i));
        for (; i < count; ++i)
            ::cudacpu::device::store_halves(q + 8 * i, _mm_loadu_ps(v + 4 * i));
        return true;
    }
    for (; i + 2 <= count; i += 2)
        _mm256_storeu_ps(reinterpret_cast<float*>(q + 16 * i), floats_without_nan(_mm256_loadu_ps(v + 4 * i)));
    for (; i < count; ++i) {
        const __m128 x = _mm_loadu_ps(v + 4 * i);
        _mm_storeu_ps(reinterpret_cast<float*>(q + 16 * i), _mm_and_ps(x, _mm_cmpord_ps(x, x)));
    }
    return true;
}

/// copy_texel_run from half to half storage when the run lies inside both rows: two texels restored per
/// 128-bit register.
__forceinline__ inline bool copy_texel_run(const TexelRow& in, const TexelRow& out, int x0, int n)
{
    if (!in.is_half || !out.is_half)
        return false;
    const unsigned char* p = texel_span_bytes(in, x0, n);
    unsigned char* q = texel_span_bytes(out, x0, n);
    if (!p || !q)
        return false;
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8 * i), ::cudacpu::device::restored_half_words(_mm_loadu_si128(
                                                                    reinterpret_cast<const __m128i*>(p + 8 * i))));
    if (i < n)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 8 * i), ::cudacpu::device::restored_half_words(_mm_loadl_epi64(
                                                                    reinterpret_cast<const __m128i*>(p + 8 * i))));
    return true;
}

/// The lane that channel index `channel` names in a texel's elements (see component).
inline int component_lane(int channel)
{
    return channel == 0 || channel == 1 || channel == 2 ? channel : 3;
}

/// read_component_run of a half or float row: half elements convert four texels at a time.
__forceinline__ inline bool read_component_run(const TexelRow& r, int x0, int n, int channel, float* values)
{
    if (!r.is_half && r.pixel_size != 16)
        return false;
    const int size = r.is_half ? 8 : 16, lane = component_lane(channel);
    const unsigned char* p = texel_run(r, x0, n, size);
    if (!p) {
        for (int i = 0; i < n; ++i)
            values[i] = 0.0f;
        return true;
    }
    if (!r.is_half) {
        for (int i = 0; i < n; ++i)
            memcpy(&values[i], p + i * 16 + lane * 4, 4);
        return true;
    }
    // Four texels as two 16-byte loads, the channel's half of each gathered into one word.
    const __m128i pick = _mm_setr_epi8(char(2 * lane), char(2 * lane + 1), char(2 * lane + 8), char(2 * lane + 9), -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 8)), pick);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 8 + 16)), pick);
        _mm_storeu_ps(values + i, _mm_cvtph_ps(_mm_unpacklo_epi32(a, b)));
    }
    const auto half_at = [p, lane](int i) {
        unsigned short h;
        memcpy(&h, p + i * 8 + lane * 2, 2);
        return int(h);
    };
    for (; i < n; ++i)
        values[i] = _mm_cvtss_f32(::cudacpu::device::halves_to_floats(_mm_cvtsi32_si128(half_at(i))));
    return true;
}

/// write_component_run from half to half or from float to float rows, without converting the other channels
/// through float.
__forceinline__ inline bool write_component_run(const TexelRow& in, const TexelRow& out, int x0, int n, int channel,
                                                const float* values)
{
    const bool half = in.is_half && out.is_half;
    if (!half && (in.is_half || out.is_half || in.pixel_size != 16 || out.pixel_size != 16))
        return false;
    const int size = half ? 8 : 16, lane = component_lane(channel);
    const unsigned char* p = texel_run(in, x0, n, size);
    unsigned char* q = texel_run(out, x0, n, size);
    if (!p || !q)
        return true;
    if (!half) {
        const __m128 mask = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(lane)));
        for (int i = 0; i < n; ++i) {
            const __m128 t =
                _mm_blendv_ps(_mm_loadu_ps(reinterpret_cast<const float*>(p + i * 16)), _mm_set1_ps(values[i]), mask);
            _mm_storeu_ps(reinterpret_cast<float*>(q + i * 16), _mm_and_ps(t, _mm_cmpord_ps(t, t)));
        }
        return true;
    }
    // The new halves of eight texels at a time in one conversion; each pair of texels takes its two halves
    // spread over its words (one shuffle) and blended into the channel's lane, the other lanes as
    // restored_halves leaves them.
    const __m128i mask = _mm_cmpeq_epi16(_mm_setr_epi16(0, 1, 2, 3, 0, 1, 2, 3), _mm_set1_epi16(short(lane)));
    const auto spread = [](int k) {  // words 2k and 2k + 1 over the first and second texel's four words
        const char a = char(4 * k), b = char(4 * k + 2);
        return _mm_setr_epi8(a, char(a + 1), a, char(a + 1), a, char(a + 1), a, char(a + 1), b, char(b + 1), b,
                             char(b + 1), b, char(b + 1), b, char(b + 1));
    };
    const __m128i spreads[4] = {spread(0), spread(1), spread(2), spread(3)};
    // Texels x0 + i + 2k and the next (or that one alone, the last of the run) from the halves h of texels
    // x0 + i onwards.
    const auto blend_pair = [&](int i, int k, __m128i h, bool both) {
        const __m128i halves = _mm_shuffle_epi8(h, spreads[k]);
        const __m128i* from = reinterpret_cast<const __m128i*>(p + (i + 2 * k) * 8);
        __m128i* to = reinterpret_cast<__m128i*>(q + (i + 2 * k) * 8);
        if (both)
            _mm_storeu_si128(
                to, _mm_blendv_epi8(::cudacpu::device::restored_half_words(_mm_loadu_si128(from)), halves, mask));
        else
            _mm_storel_epi64(
                to, _mm_blendv_epi8(::cudacpu::device::restored_half_words(_mm_loadl_epi64(from)), halves, mask));
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = ::cudacpu::device::packed_halves(_mm256_loadu_ps(values + i));
        for (int k = 0; k < 4; ++k)
            blend_pair(i, k, h, true);
    }
    if (i < n) {
        const int m = n - i;
        float f[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < m; ++j)
            f[j] = values[i + j];
        const __m128i h = ::cudacpu::device::packed_halves(_mm256_loadu_ps(f));
        for (int k = 0; 2 * k < m; ++k)
            blend_pair(i, k, h, 2 * k + 1 < m);
    }
    return true;
}

}  // namespace cpu
