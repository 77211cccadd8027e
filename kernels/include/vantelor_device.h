#pragma once
// The one header of every kernel source. Under nvcc it brings the real CUDA headers; under g++ the CPU
// implementation of the same CUDA C++ subset. A kernel is one `extern "C" __global__` definition followed
// by one `VANTELOR_KERNEL(name);` line, which adds it to the module's table on the CPU and is empty for nvcc.

#ifdef __CUDACC__
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#define VANTELOR_KERNEL(name) static_assert(true, "")
// Unrolls a loop of a fixed count, so that the small arrays it indexes stay in registers, not local memory.
#define VANTELOR_UNROLL _Pragma("unroll")
#else
#define VANTELOR_UNROLL
#include <cudacpu/device.h>
#define VANTELOR_KERNEL(name) CUDACPU_KERNEL(name)
#endif
