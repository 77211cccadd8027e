#pragma once
// Texture objects: point and linear sampling of every element type, with the address modes and the 8-bit
// filter weights of texture units, through tex1D, tex2D and tex3D.

#include <cudacpu/device/builtins.h>
#include <cudacpu/device/half.h>
#include <cudacpu/records.h>
#include <texture_types.h>
#include <vector_functions.h>

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cudacpu::device {

/// floor(steps) of a position in 1/256 texel steps, held within +-2^54 first (NaN becomes the low end)
/// so every texel index and its neighbours stay representable; the address mode then resolves far
/// indices like any other outside index. The texel index is the result >> 8.
__forceinline__ inline long floor_steps(float steps)
{
    const __m128 held = _mm_min_ss(_mm_max_ss(_mm_set_ss(steps), _mm_set_ss(-1.8e16f)), _mm_set_ss(1.8e16f));
    return _mm_cvttss_si64(_mm_floor_ss(held, held));
}

/// Resolves an index outside [0, n) by the address mode; -1 stands for the border.
[[gnu::noinline, gnu::cold]] inline long address_outside(long i, long n, std::uint32_t mode)
{
    switch (mode) {
    case cudaAddressModeWrap: {
        const long m = i % n;
        return m < 0 ? m + n : m;
    }
    case cudaAddressModeMirror: {
        long m = i % (2 * n);
        if (m < 0)
            m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    case cudaAddressModeBorder: return -1;
    default: return i < 0 ? 0 : n - 1;
    }
}

/// Applies the address mode to a texel index; -1 stands for the border.
__forceinline__ inline long address(long i, long n, std::uint32_t mode)
{
    if (static_cast<unsigned long>(i) < static_cast<unsigned long>(n)) [[likely]]
        return i;
    return address_outside(i, n, mode);
}

__forceinline__ inline const unsigned char* texel_address(const ImageView& im, long x, long y, long z)
{
    return im.data + z * im.slice_pitch + y * im.row_pitch + x * long(im.texel_bytes);
}

/// Four floats in one SSE register: texel arithmetic runs on all channels at once.
typedef float lanes4 __attribute__((vector_size(16)));

/// A texel as floats: float elements as stored, integers as values or, in normalized-float read mode,
/// scaled into [0, 1] (`scale`).
template <Element E>
__forceinline__ inline lanes4 load_float(const unsigned char* p, float scale)
{
    if constexpr (E == Element::float32) {
        lanes4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else if constexpr (E == Element::float16) {
        return lanes4(load_halves(p));
    } else if constexpr (E == Element::unsigned8) {
        return lanes4{float(p[0]), float(p[1]), float(p[2]), float(p[3])} * scale;
    } else if constexpr (E == Element::unsigned16) {
        std::uint16_t u[4];
        std::memcpy(u, p, sizeof u);
        return lanes4{float(u[0]), float(u[1]), float(u[2]), float(u[3])} * scale;
    } else {
        std::uint32_t u[4];
        std::memcpy(u, p, sizeof u);
        return lanes4{float(u[0]), float(u[1]), float(u[2]), float(u[3])};
    }
}

/// A texel's stored elements, each widened to 32 bits (half elements as their bits).
__forceinline__ inline uint4 load_raw(const ImageView& im, const unsigned char* p)
{
    switch (im.element) {
    case Element::unsigned8: return uint4{p[0], p[1], p[2], p[3]};
    case Element::float16:
    case Element::unsigned16: {
        std::uint16_t u[4];
        std::memcpy(u, p, sizeof u);
        return uint4{u[0], u[1], u[2], u[3]};
    }
    default: {
        uint4 u;
        std::memcpy(&u, p, sizeof u);
        return u;
    }
    }
}

__forceinline__ inline lanes4 lerp4(lanes4 a, lanes4 b, float w)
{
    return a + (b - a) * w;
}

/// The two texels and the weight along one axis of a sample, as byte offsets; a negative offset marks
/// the border. `hi` is only set when the weight is not 0.
struct Axis {
    long lo = 0;
    long hi = 0;
    int w = 0;  // weight of `hi` in 1/256
};

/// Axis `i` of a sample at coordinate `c`. The floored position in 1/256 steps gives both the texel
/// (its high bits) and, for linear filtering, the weight of the next texel (its low 8 bits): texture
/// units filter with 8-bit weights, and a sample at a texel centre reads that texel alone.
__forceinline__ inline Axis axis(const TextureRecord& t, int i, float c, std::uint64_t size, std::uint64_t stride)
{
    const long n = long(size);
    const long k = floor_steps(c * t.step_scale[i] - t.step_offset);
    const long i0 = k >> 8;
    Axis a;
    if (t.filter == cudaFilterModeLinear) {
        a.w = int(k & 255);
        if (a.w != 0)
            a.hi = address(i0 + 1, n, t.address[i]) * long(stride);
    }
    // A border index (-1) stays negative as a byte offset, which marks the border for the reads.
    a.lo = address(i0, n, t.address[i]) * long(stride);
    return a;
}

/// Samples a D-dimensional texture of element type E as floats: point sampling takes the texel that holds
/// the coordinate, linear filtering blends the 2^D nearest texel centres with weights from the
/// coordinate's fraction. Indices outside the texture (border mode) read the border colour.
template <int D, Element E>
__forceinline__ inline lanes4 sample_float_as(const TextureRecord& t, float x, float y, float z)
{
    const ImageView& im = t.image;
    float scale = 1.0f;
    if constexpr (E == Element::unsigned8 || E == Element::unsigned16)
        if (t.read_mode == cudaReadModeNormalizedFloat)
            scale = E == Element::unsigned8 ? 1.0f / 255.0f : 1.0f / 65535.0f;
    const Axis ax = axis(t, 0, x, im.width, im.texel_bytes);
    const Axis ay = D >= 2 ? axis(t, 1, y, im.height, im.row_pitch) : Axis{};
    const Axis az = D >= 3 ? axis(t, 2, z, im.depth, im.slice_pitch) : Axis{};
    const auto fetch = [&](long i, long j, long k) {
        return (i | j | k) < 0 ? lanes4{t.border[0], t.border[1], t.border[2], t.border[3]}
                               : load_float<E>(im.data + i + j + k, scale);
    };
    if (t.filter != cudaFilterModeLinear)
        return fetch(ax.lo, ay.lo, az.lo);
    // Each axis blends two reads; a weight of 0 needs only the first.
    const auto blend = [](int w, const auto& read, long lo, long hi) {
        return w == 0 ? read(lo) : lerp4(read(lo), read(hi), static_cast<float>(w) * (1.0f / 256.0f));
    };
    const auto along_x = [&](long j, long k) {
        return blend(
            ax.w, [&](long i) { return fetch(i, j, k); }, ax.lo, ax.hi);
    };
    const auto along_y = [&](long k) {
        if constexpr (D >= 2)
            return blend(
                ay.w, [&](long j) { return along_x(j, k); }, ay.lo, ay.hi);
        else
            return along_x(0, k);
    };
    if constexpr (D >= 3)
        return blend(az.w, along_y, az.lo, az.hi);
    else
        return along_y(0);
}

__forceinline__ inline float4 to_float4(lanes4 v)
{
    return float4{v[0], v[1], v[2], v[3]};
}

template <int D>
__forceinline__ inline float4 sample_float(const TextureRecord& t, float x, float y, float z)
{
    if (t.image.element == Element::float32) [[likely]]
        return to_float4(sample_float_as<D, Element::float32>(t, x, y, z));
    switch (t.image.element) {
    case Element::float16: return to_float4(sample_float_as<D, Element::float16>(t, x, y, z));
    case Element::unsigned8: return to_float4(sample_float_as<D, Element::unsigned8>(t, x, y, z));
    case Element::unsigned16: return to_float4(sample_float_as<D, Element::unsigned16>(t, x, y, z));
    case Element::unsigned32: return to_float4(sample_float_as<D, Element::unsigned32>(t, x, y, z));
    default: return float4{0, 0, 0, 0};
    }
}

/// Element reads of integer results are never filtered: the texel that holds the coordinate.
template <int D>
__forceinline__ inline uint4 sample_raw(const TextureRecord& t, float x, float y, float z)
{
    const long n[3] = {long(t.image.width), long(t.image.height), long(t.image.depth)};
    float c[3] = {x, y, z};
    long idx[3] = {0, 0, 0};
    for (int i = 0; i < D; ++i) {
        idx[i] = address(floor_steps(c[i] * t.step_scale[i]) >> 8, n[i], t.address[i]);
        if (idx[i] < 0) {
            // The border colour as element values, saturated (NaN reads 0).
            const auto word = [](float f) { return f > 0.0f ? (f < 4294967040.0f ? unsigned(f) : 4294967295u) : 0u; };
            return uint4{word(t.border[0]), word(t.border[1]), word(t.border[2]), word(t.border[3])};
        }
    }
    return load_raw(t.image, texel_address(t.image, idx[0], idx[1], idx[2]));
}

template <typename T>
inline constexpr bool is_float_result =
    std::is_same_v<T, float> || std::is_same_v<T, float1> || std::is_same_v<T, float2> || std::is_same_v<T, float4>;

template <typename T>
__forceinline__ inline T narrow_float(float4 v)
{
    if constexpr (std::is_same_v<T, float>)
        return v.x;
    else if constexpr (std::is_same_v<T, float1>)
        return T{v.x};
    else if constexpr (std::is_same_v<T, float2>)
        return T{v.x, v.y};
    else
        return v;
}

template <typename T>
__forceinline__ inline T narrow_raw(uint4 v)
{
    if constexpr (std::is_arithmetic_v<T>)
        return static_cast<T>(v.x);
    else if constexpr (requires { T{}.w; })
        return T{decltype(T{}.x)(v.x), decltype(T{}.x)(v.y), decltype(T{}.x)(v.z), decltype(T{}.x)(v.w)};
    else if constexpr (requires { T{}.y; })
        return T{decltype(T{}.x)(v.x), decltype(T{}.x)(v.y)};
    else
        return T{decltype(T{}.x)(v.x)};
}

template <typename T, int D>
__forceinline__ inline T sample(cudaTextureObject_t object, float x, float y, float z)
{
    const auto* t = reinterpret_cast<const TextureRecord*>(object);
    if (!t)
        return T{};
    if constexpr (is_float_result<T>)
        return narrow_float<T>(sample_float<D>(*t, x, y, z));
    else
        return narrow_raw<T>(sample_raw<D>(*t, x, y, z));
}

}  // namespace cudacpu::device

template <class T>
__device__ __forceinline__ T tex1D(cudaTextureObject_t texObject, float x)
{
    return ::cudacpu::device::sample<T, 1>(texObject, x, 0.0f, 0.0f);
}

template <class T>
__device__ __forceinline__ T tex2D(cudaTextureObject_t texObject, float x, float y)
{
    return ::cudacpu::device::sample<T, 2>(texObject, x, y, 0.0f);
}

template <class T>
__device__ __forceinline__ T tex3D(cudaTextureObject_t texObject, float x, float y, float z)
{
    return ::cudacpu::device::sample<T, 3>(texObject, x, y, z);
}
