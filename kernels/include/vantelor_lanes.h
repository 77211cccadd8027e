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

/// fabsf of a single pixel's value (the sign bit cleared, as on the lanes of the CPU).
__device__ __forceinline__ float lanes_magnitude(float x)
{
    return fabsf(x);
}
