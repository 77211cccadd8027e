/*
 * Scalar math, rounding and bit-cast functions under CUDA's names, as thin inline wrappers over
 * the C library, compiler built-ins and plain casts. Order matters: math.h comes in before fmaxf
 * and fminf turn into macros, and the float overloads of min and max come after, so they reach the
 * inline helpers. The functions keep no state of their own between calls.
 */
#pragma once
// The device math functions and integer intrinsics that kernels call, as the C library and compiler
// built-ins give them.

#include <cudacpu/device/builtins.h>

#include <math.h>

#include <cstring>

// One overload per integer type, without a common template: a call that mixes int and unsigned int
// is ambiguous and fails to compile instead of converting silently.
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
    // With a NaN in a both tests fail and b is returned; with a NaN in b the second test picks a.
    // Equal operands give b, so (0.0f, -0.0f) gives -0.0f. The b != b test needs a build that
    // honours NaN, so -ffinite-math-only would break it.
    return (a > b || b != b) ? a : b;
}
__forceinline__ inline float min_float(float a, float b)
{
    return (a < b || b != b) ? a : b;
}
}  // namespace cudacpu::device
// Function-like macros also rewrite qualified calls, so std::fmaxf(a, b) no longer compiles after
// this point.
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
    // The built-in is undefined for 0, hence the separate case. A negative x has its top bit set
    // and gives 0.
    return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x));
}

__device__ float __saturatef(float x)
{
    // NaN fails the first comparison and becomes 0.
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
    // The squares are not scaled: a component of 2e19 squares past the float range and gives
    // infinity, whereas hypotf in rhypotf avoids such intermediate overflow.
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
    // rintf follows the thread's rounding mode; under the default, ties go to even, so 2.5 gives 2
    // and 3.5 gives 4. The rounded value must fit an int, as the cast is otherwise undefined.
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
    // Copying the bytes keeps the bits without breaking strict aliasing: 1.0f gives 0x3f800000.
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
