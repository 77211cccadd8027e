#pragma once
// Per-pixel maths on lanes: on a GPU a lane is one float, the thread's own pixel; on the CPU eight pixels of a
// run at once, one channel in a 256-bit register (cpu/lanes.h), each lane doing the operations of the
// one-pixel form in the same order. A kernel loops over its run LANES pixels at a time, the run padded to
// whole groups (pad_run).

#include <vantelor_device.h>

#ifdef __CUDACC__
typedef float Lanes;
typedef bool LaneMask;
#define LANES 1

__device__ __forceinline__ Lanes lanes_splat(float v)
{
    return v;
}

/// Lanes values[0 .. LANES), and their store.
__device__ __forceinline__ Lanes lanes_load(const float* values)
{
    return *values;
}

__device__ __forceinline__ void lanes_store(float* values, Lanes v)
{
    *values = v;
}

/// Whether any lane of a mask is set.
__device__ __forceinline__ bool lanes_any(LaneMask m)
{
    return m;
}

/// The channels of pixels run[0 .. LANES), one lane group each.
__device__ __forceinline__ void lanes_channels(const float4* run, Lanes& x, Lanes& y, Lanes& z, Lanes& w)
{
    x = run->x;
    y = run->y;
    z = run->z;
    w = run->w;
}

/// Pixels run[0 .. LANES) from their channels (see lanes_channels).
__device__ __forceinline__ void lanes_pixels(Lanes x, Lanes y, Lanes z, Lanes w, float4* run)
{
    *run = make_float4(x, y, z, w);
}
#else
#include <cpu/lanes.h>  // eight lanes, and the float forms of lanes_max, lanes_min and lanes_saturate
#endif

/// fmaxf, fminf and __saturatef of single pixels' values; lanes of the CPU have their own forms with the same
/// rules (a NaN operand gives the other one; saturate takes NaN to 0).
__device__ __forceinline__ float lanes_max(float a, float b)
{
    return fmaxf(a, b);
}

__device__ __forceinline__ float lanes_min(float a, float b)
{
    return fminf(a, b);
}

__device__ __forceinline__ float lanes_saturate(float x)
{
    return __saturatef(x);
}

/// sqrtf, floorf and 2^n (n a whole number in [-126, 127]) of single pixels' values; the CPU's lanes have
/// their own forms giving the same bits.
__device__ __forceinline__ float lanes_sqrt(float x)
{
    return sqrtf(x);
}

__device__ __forceinline__ float lanes_floor(float x)
{
    return floorf(x);
}

__device__ __forceinline__ float lanes_power_of_two(float n)
{
    return __int_as_float((int(n) + 127) << 23);
}

/// powf of a single pixel's value; the CPU's lanes call it lane by lane, so each lane has a single value's
/// bits.
__device__ __forceinline__ float lanes_pow(float x, float y)
{
    return powf(x, y);
}

/// fabsf of a single pixel's value (the sign bit cleared, as on the lanes of the CPU).
__device__ __forceinline__ float lanes_magnitude(float x)
{
    return fabsf(x);
}

/// 2^x within about 2e-7 relative (x clamped to [-126, 126]): 2^i from the exponent bits, i the nearest whole
/// number, times a polynomial of the rest f in [-0.5, 0.5]. Exactly 1 at x = 0. The same operations on a
/// GPU's one value and on the CPU's lanes, so both give the same bits.
__device__ __forceinline__ Lanes lanes_exp2(Lanes x)
{
    x = lanes_min(lanes_max(x, lanes_splat(-126.0f)), lanes_splat(126.0f));
    const Lanes i = lanes_floor(x + 0.5f);
    const Lanes f = x - i;
    Lanes p = 1.535336188319500e-4f * f + 1.339887440266574e-3f;
    p = p * f + 9.618437357674640e-3f;
    p = p * f + 5.550332471162809e-2f;
    p = p * f + 2.402264791363012e-1f;
    p = p * f + 6.931472028550421e-1f;
    return (1.0f + p * f) * lanes_power_of_two(i);
}
