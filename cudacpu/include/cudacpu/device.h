#pragma once
// The CUDA C++ subset that kernel sources use, for kernels that g++ builds into a CPU kernel module: the
// function qualifiers, vector types, thread indices, textures and surfaces through their object handles,
// half conversion and the device math functions. A kernel source includes this header through the
// project's device header only; under nvcc the real CUDA headers take its place.
//
// Qualifiers: `__device__` implies `inline` here, so write `__device__` or `__device__ __forceinline__`
// (never `__device__ inline`). Kernels use no shared memory, no __syncthreads and no atomics.

#include <cudacpu/module_abi.h>
#include <cudacpu/records.h>
#include <surface_types.h>
#include <texture_types.h>
#include <vector_functions.h>
#include <vector_types.h>

#include <immintrin.h>
#include <math.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#define __global__
#define __device__ inline
#define __host__
#define __forceinline__ __attribute__((always_inline))
#define __noinline__ __attribute__((noinline))
#define __constant__ inline const

namespace cudacpu::device {

/// The built-in variables of the running thread. Each worker thread runs blocks of its own, so they are
/// thread-local and set by the block runner before each kernel call.
struct Builtins {
    uint3 thread_idx{0, 0, 0};
    uint3 block_idx{0, 0, 0};
    dim3 block_dim;
    dim3 grid_dim;
    unsigned row_threads = 1;  // consecutive threads along x that this call runs (row kernels: a thread row)
    int fault = 0;             // a CUDA error raised by a thread of the running blocks
};

// Initial-exec: a plain thread-pointer access, so reading an index costs what reading a variable does. The
// module then takes a few bytes of the loader's static TLS reserve, which every module of the project shares.
[[gnu::tls_model("initial-exec")]] inline thread_local Builtins builtins;

}  // namespace cudacpu::device

#define threadIdx (static_cast<const uint3&>(::cudacpu::device::builtins.thread_idx))
#define blockIdx (static_cast<const uint3&>(::cudacpu::device::builtins.block_idx))
#define blockDim (static_cast<const dim3&>(::cudacpu::device::builtins.block_dim))
#define gridDim (static_cast<const dim3&>(::cudacpu::device::builtins.grid_dim))
inline constexpr int warpSize = 32;

// ---- Half precision ------------------------------------------------------------------------------------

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

/// Floats to four halves in the low 64 bits, rounded to nearest even, after the storage rule of half
/// textures: NaN becomes +0 (the clamp keeps NaN, its second operand, and the mask clears it) and
/// magnitudes beyond 65504, the largest finite half, are held to it before rounding.
__forceinline__ inline __m128i packed_halves(__m128 v)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-65504.0f)), _mm_set1_ps(65504.0f));
    return _mm_cvtps_ph(_mm_and_ps(clamped, _mm_cmpord_ps(v, v)), _MM_FROUND_TO_NEAREST_INT);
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

/// Four floats as halves (see packed_halves), stored to memory.
__forceinline__ inline void store_halves(void* p, __m128 v)
{
    _mm_storel_epi64(static_cast<__m128i*>(p), packed_halves(v));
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

// ---- Math ----------------------------------------------------------------------------------------------

#define CUDACPU_MINMAX(T)                                                                                              \
    __device__ T min(T a, T b)                                                                                         \
    {                                                                                                                  \
        return b < a ? b : a;                                                                                          \
    }                                                                                                                  \
    __device__ T max(T a, T b)                                                                                         \
    {                                                                                                                  \
        return a < b ? b : a;                                                                                          \
    }
CUDACPU_MINMAX(int)
CUDACPU_MINMAX(unsigned int)
CUDACPU_MINMAX(long long)
CUDACPU_MINMAX(unsigned long long)
#undef CUDACPU_MINMAX
namespace cudacpu::device {
// fmaxf and fminf with the C library's rule (a NaN operand gives the other one; equal operands give the
// second), written so that the compiler emits maxss/minss and a select instead of a library call.
__forceinline__ inline float max_float(float a, float b)
{
    return (a > b || b != b) ? a : b;
}
__forceinline__ inline float min_float(float a, float b)
{
    return (a < b || b != b) ? a : b;
}
}  // namespace cudacpu::device
#define fmaxf(a, b) ::cudacpu::device::max_float((a), (b))
#define fminf(a, b) ::cudacpu::device::min_float((a), (b))

__device__ float min(float a, float b)
{
    return fminf(a, b);
}
__device__ float max(float a, float b)
{
    return fmaxf(a, b);
}
__device__ double min(double a, double b)
{
    return fmin(a, b);
}
__device__ double max(double a, double b)
{
    return fmax(a, b);
}

/// The position of the lowest set bit, counted from 1; 0 when none is set.
__device__ int __ffsll(long long x)
{
    return __builtin_ffsll(x);
}
/// The number of leading zero bits; 64 for 0.
__device__ int __clzll(long long x)
{
    return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x));
}

__device__ float __saturatef(float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}
__device__ float rsqrtf(float x)
{
    return 1.0f / sqrtf(x);
}
__device__ float __frcp_rn(float x)
{
    return 1.0f / x;
}
__device__ float __fdividef(float a, float b)
{
    return a / b;
}
__device__ float fdividef(float a, float b)
{
    return a / b;
}
__device__ float __expf(float x)
{
    return expf(x);
}
__device__ float __exp10f(float x)
{
    return exp10f(x);
}
__device__ float __logf(float x)
{
    return logf(x);
}
__device__ float __log2f(float x)
{
    return log2f(x);
}
__device__ float __log10f(float x)
{
    return log10f(x);
}
__device__ float __powf(float a, float b)
{
    return powf(a, b);
}
__device__ float __sinf(float x)
{
    return sinf(x);
}
__device__ float __cosf(float x)
{
    return cosf(x);
}
__device__ float __tanf(float x)
{
    return tanf(x);
}
__device__ void __sincosf(float x, float* s, float* c)
{
    sincosf(x, s, c);
}
__device__ float norm3df(float a, float b, float c)
{
    return sqrtf(a * a + b * b + c * c);
}
__device__ float rnorm3df(float a, float b, float c)
{
    return 1.0f / sqrtf(a * a + b * b + c * c);
}
__device__ float rhypotf(float a, float b)
{
    return 1.0f / hypotf(a, b);
}
__device__ int __float2int_rn(float x)
{
    return static_cast<int>(rintf(x));
}
__device__ int __float2int_rz(float x)
{
    return static_cast<int>(x);
}
__device__ int __float2int_rd(float x)
{
    return static_cast<int>(floorf(x));
}
__device__ int __float2int_ru(float x)
{
    return static_cast<int>(ceilf(x));
}
__device__ unsigned int __float2uint_rn(float x)
{
    return static_cast<unsigned int>(rintf(x));
}
__device__ float __int2float_rn(int x)
{
    return static_cast<float>(x);
}
__device__ float __uint2float_rn(unsigned int x)
{
    return static_cast<float>(x);
}
__device__ int __float_as_int(float x)
{
    int i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}
__device__ float __int_as_float(int i)
{
    float x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}
__device__ unsigned int __float_as_uint(float x)
{
    return static_cast<unsigned int>(__float_as_int(x));
}
__device__ float __uint_as_float(unsigned int u)
{
    return __int_as_float(static_cast<int>(u));
}

// ---- Textures ------------------------------------------------------------------------------------------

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

/// The address of a surface access of `bytes` at byte offset x, row y, slice z after the boundary mode;
/// null when the access is dropped (zero mode reads 0, trap mode marks the launch faulty).
__forceinline__ inline unsigned char* surface_address(cudaSurfaceObject_t object, long x, long y, long z, long bytes,
                                                      cudaSurfaceBoundaryMode mode)
{
    const auto* s = reinterpret_cast<const SurfaceRecord*>(object);
    if (!s)
        return nullptr;
    const ImageView& im = s->image;
    const long row_bytes = long(im.row_pitch);  // rows of an array hold their texels without padding
    const long h = long(im.height), d = long(im.depth);
    if (bytes > row_bytes || static_cast<unsigned long>(x) > static_cast<unsigned long>(row_bytes - bytes) ||
        static_cast<unsigned long>(y) >= static_cast<unsigned long>(h) ||
        static_cast<unsigned long>(z) >= static_cast<unsigned long>(d)) [[unlikely]] {
        if (mode == cudaBoundaryModeTrap) {
            builtins.fault = 700;  // cudaErrorIllegalAddress
            return nullptr;
        }
        if (mode == cudaBoundaryModeZero || bytes > row_bytes)
            return nullptr;
        x = x < 0 ? 0 : (x + bytes > row_bytes ? row_bytes - bytes : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        z = z < 0 ? 0 : (z >= d ? d - 1 : z);
    }
    return im.data + z * long(im.slice_pitch) + y * long(im.row_pitch) + x;
}

/// A row of a surface resolved once for many accesses: its first byte and its length in bytes. A row outside
/// the surface (or no surface) has no bytes, so every access to it takes the checked path below.
struct SurfaceRow {
    unsigned char* data = nullptr;
    long bytes = 0;
};

__forceinline__ inline SurfaceRow surface_row(cudaSurfaceObject_t object, long y, long z)
{
    const auto* s = reinterpret_cast<const SurfaceRecord*>(object);
    if (!s || static_cast<unsigned long>(y) >= s->image.height || static_cast<unsigned long>(z) >= s->image.depth)
        [[unlikely]] {
        builtins.fault = 700;  // cudaErrorIllegalAddress, as a trapping access outside the surface
        return SurfaceRow{};
    }
    const ImageView& im = s->image;
    return SurfaceRow{im.data + z * long(im.slice_pitch) + y * long(im.row_pitch), long(im.row_pitch)};
}

/// The address of `bytes` at byte offset x of a resolved row; null, and the launch marked faulty, outside it.
__forceinline__ inline unsigned char* row_address(const SurfaceRow& row, long x, long bytes)
{
    // A span longer than the row (a row that did not resolve has no bytes) must not wrap the subtraction.
    if (bytes < 0 || bytes > row.bytes || static_cast<unsigned long>(x) > static_cast<unsigned long>(row.bytes - bytes))
        [[unlikely]] {
        builtins.fault = 700;
        return nullptr;
    }
    return row.data + x;
}

template <typename T>
__forceinline__ inline void surface_write(const T& value, cudaSurfaceObject_t object, long x, long y, long z,
                                          cudaSurfaceBoundaryMode mode)
{
    if (unsigned char* p = surface_address(object, x, y, z, long(sizeof(T)), mode))
        std::memcpy(p, &value, sizeof(T));
}

template <typename T>
__forceinline__ inline T surface_read(cudaSurfaceObject_t object, long x, long y, long z, cudaSurfaceBoundaryMode mode)
{
    T value{};
    if (const unsigned char* p = surface_address(object, x, y, z, long(sizeof(T)), mode))
        std::memcpy(&value, p, sizeof(T));
    return value;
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

template <class T>
__device__ __forceinline__ void surf1Dwrite(T data, cudaSurfaceObject_t surfObj, int x,
                                            cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    ::cudacpu::device::surface_write(data, surfObj, x, 0, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ void surf2Dwrite(T data, cudaSurfaceObject_t surfObj, int x, int y,
                                            cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    ::cudacpu::device::surface_write(data, surfObj, x, y, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ void surf3Dwrite(T data, cudaSurfaceObject_t surfObj, int x, int y, int z,
                                            cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    ::cudacpu::device::surface_write(data, surfObj, x, y, z, boundaryMode);
}

template <class T>
__device__ __forceinline__ T surf1Dread(cudaSurfaceObject_t surfObj, int x,
                                        cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    return ::cudacpu::device::surface_read<T>(surfObj, x, 0, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ T surf2Dread(cudaSurfaceObject_t surfObj, int x, int y,
                                        cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    return ::cudacpu::device::surface_read<T>(surfObj, x, y, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ T surf3Dread(cudaSurfaceObject_t surfObj, int x, int y, int z,
                                        cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    return ::cudacpu::device::surface_read<T>(surfObj, x, y, z, boundaryMode);
}

// ---- Kernel registration and the block runner ------------------------------------------------------------

namespace cudacpu::device {

template <typename Signature>
struct Launcher;

template <typename... Args>
struct Launcher<void(Args...)> {
    static_assert((std::is_trivially_copyable_v<Args> && ...), "kernel parameters are copied bytewise");
    static constexpr unsigned count = sizeof...(Args);
    static constexpr unsigned sizes[count + 1] = {static_cast<unsigned>(sizeof(Args))..., 0};

    /// Runs blocks [first, end): parameters are read once, then every thread of every block calls the
    /// kernel, which is inlined here so a thread costs little more than its own work. A row kernel is called
    /// once per thread row of a strip of blocks instead, with `row_threads` saying how many threads along x
    /// the call stands for (its pixel loop covers them; see VANTELOR_COLUMNS).
    template <void (*Kernel)(Args...), bool Rows>
    [[gnu::flatten]] static int run(void* const* params, const LaunchShape& shape, unsigned long long first,
                                    unsigned long long end)
    {
        return run_blocks<Kernel, Rows>(params, shape, first, end, std::index_sequence_for<Args...>{});
    }

private:
    template <typename T>
    static T load(const void* p)
    {
        T value;
        std::memcpy(static_cast<void*>(&value), p, sizeof(T));
        return value;
    }

    template <void (*Kernel)(Args...), bool Rows, std::size_t... I>
    static int run_blocks(void* const* params, const LaunchShape& shape, unsigned long long first,
                          unsigned long long end, std::index_sequence<I...>)
    {
        std::tuple<std::remove_cv_t<Args>...> args{load<std::remove_cv_t<Args>>(params[I])...};
        Builtins& b = builtins;
        b.block_dim = shape.block;
        b.grid_dim = shape.grid;
        b.fault = 0;
        b.row_threads = 1;
        const unsigned long long gx = shape.grid.x, gy = shape.grid.y;
        // Threads of a block may run in any order. Blocks that share a grid row run as one strip, thread row
        // by thread row, so each thread row reads and writes memory in one long run instead of many short ones.
        for (unsigned long long id = first; id < end;) {
            const unsigned long long row = id / gx;
            const unsigned long long strip_begin = id % gx;
            const unsigned long long strip_end = std::min(gx, strip_begin + (end - id));
            b.block_idx.y = unsigned(row % gy);
            b.block_idx.z = unsigned(row / gy);
            for (unsigned z = 0; z < shape.block.z; ++z)
                for (unsigned y = 0; y < shape.block.y; ++y) {
                    b.thread_idx.y = y;
                    b.thread_idx.z = z;
                    if constexpr (Rows) {
                        b.block_idx.x = unsigned(strip_begin);
                        b.thread_idx.x = 0;
                        b.row_threads = unsigned((strip_end - strip_begin) * shape.block.x);
                        Kernel(std::get<I>(args)...);
                        continue;
                    }
                    for (unsigned long long bx = strip_begin; bx < strip_end; ++bx) {
                        b.block_idx.x = unsigned(bx);
                        for (unsigned x = 0; x < shape.block.x; ++x) {
                            b.thread_idx.x = x;
                            Kernel(std::get<I>(args)...);
                        }
                    }
                }
            id += strip_end - strip_begin;
        }
        return b.fault;
    }
};

inline std::vector<KernelEntry>& registry()
{
    static std::vector<KernelEntry> entries;
    return entries;
}

struct Registrar {
    explicit Registrar(const KernelEntry& entry) { registry().push_back(entry); }
};

template <typename Signature, Signature* Kernel, bool Rows>
KernelEntry entry_of(const char* name, unsigned max_threads)
{
    using L = Launcher<Signature>;
    return KernelEntry{name, &L::template run<Kernel, Rows>, L::count, L::sizes, max_threads};
}

}  // namespace cudacpu::device

/// Adds a kernel to the module's table under its own name, with the most threads a block of it may have
/// (on a GPU, what its registers allow): called once per thread, or
/// (CUDACPU_ROW_KERNEL) once per thread row, for kernels whose pixel loop runs `row_threads` threads along x.
#define CUDACPU_KERNEL(name, max_threads)                                                                              \
    static const ::cudacpu::device::Registrar cudacpu_registrar_##name                                                 \
    {                                                                                                                  \
        ::cudacpu::device::entry_of<decltype(name), &name, false>(#name, max_threads)                                  \
    }
#define CUDACPU_ROW_KERNEL(name, max_threads)                                                                          \
    static const ::cudacpu::device::Registrar cudacpu_registrar_##name                                                 \
    {                                                                                                                  \
        ::cudacpu::device::entry_of<decltype(name), &name, true>(#name, max_threads)                                   \
    }

/// Threads along x that the running call stands for: 1, or a thread row's for a row kernel.
#define cudacpuRowThreads (static_cast<unsigned>(::cudacpu::device::builtins.row_threads))
