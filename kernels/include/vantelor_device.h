#pragma once
// The one header of every kernel source. Under nvcc it brings the real CUDA headers; under g++ the CPU
// implementation of the same CUDA C++ subset. A kernel is one `extern "C" __global__` definition followed
// by one `VANTELOR_KERNEL(name);` line, which adds it to the module's table on the CPU with its thread bound,
// VANTELOR_BLOCK_THREADS, or `threads` with `VANTELOR_KERNEL_THREADS(name, threads);` (512 above 64 registers
// a thread). Launches drop block rows to CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, which a GPU answers from
// the registers and the CPU layer from the bound (the kernel_resources test checks that the registers fit it
// on every architecture). nvcc gets no __launch_bounds__: with it, ptxas trades registers for occupancy, spilling.
//
// A kernel whose work is one pixel of a two-dimensional launch writes it as a VANTELOR_ROW loop holding a
// VANTELOR_COLUMNS loop and is added with `VANTELOR_ROW_KERNEL(name);` (or VANTELOR_ROW_KERNEL_THREADS). On a
// GPU the loops are the thread's own pixel; on the CPU the kernel is called once per thread row and the inner
// loop runs that row's pixels, so that work which does not change along the row is done once and the
// compiler can keep the row in registers and vector lanes. The body is the same code either way: it may
// `continue`, never `return`.
//
// Every source reads as the CUDA a GPU runs. Where the CPU runs a piece faster in another form (whole runs of
// texels, vector registers, half bits), that form lives in a CPU-only header of include/cpu/ named after the
// file it serves (cpu/texture.h for vantelor_texture.h, cpu/morphology.h for morphology.cu), and the GPU form
// calls out to it in one line under `#ifndef __CUDACC__`; a run form returns whether it did the work, and
// where it did not the GPU form follows.
//
// VANTELOR_PIXEL_FORM builds the CPU module in the form a GPU runs: every kernel called once per thread, one
// pixel per call, and every `#ifdef __CUDACC__` choice taking its GPU side. Only the CUDA built-ins
// (intrinsics, textures, surfaces, half conversion) remain the CPU layer's.

/// The thread bound of a kernel added without one: the most threads per block of any device.
#define VANTELOR_BLOCK_THREADS 1024

#ifdef __CUDACC__
#include <cuda_fp16.h>
#include <cuda_runtime.h>
#define VANTELOR_KERNEL_THREADS(name, threads) static_assert((threads) > 0 && (threads) <= VANTELOR_BLOCK_THREADS)
#define VANTELOR_ROW_KERNEL_THREADS(name, threads) VANTELOR_KERNEL_THREADS(name, threads)
// Unrolls a loop of a fixed count, so that the small arrays it indexes stay in registers, not local memory.
#define VANTELOR_UNROLL _Pragma("unroll")
#define VANTELOR_ROW_THREADS 1
#define VANTELOR_RUN 1
#elif defined(VANTELOR_PIXEL_FORM)
#include <cudacpu/device.h>
#define __CUDACC__ 1
#define VANTELOR_KERNEL_THREADS(name, threads) CUDACPU_KERNEL(name, threads)
#define VANTELOR_ROW_KERNEL_THREADS(name, threads) CUDACPU_KERNEL(name, threads)
#define VANTELOR_UNROLL
#define VANTELOR_ROW_THREADS 1
#define VANTELOR_RUN 1
#else
#include <cudacpu/device.h>
#define VANTELOR_KERNEL_THREADS(name, threads) CUDACPU_KERNEL(name, threads)
#define VANTELOR_ROW_KERNEL_THREADS(name, threads) CUDACPU_ROW_KERNEL(name, threads)
#define VANTELOR_UNROLL
#define VANTELOR_ROW_THREADS cudacpuRowThreads
#define VANTELOR_RUN 64
#endif
#define VANTELOR_KERNEL(name) VANTELOR_KERNEL_THREADS(name, VANTELOR_BLOCK_THREADS)
#define VANTELOR_ROW_KERNEL(name) VANTELOR_ROW_KERNEL_THREADS(name, VANTELOR_BLOCK_THREADS)

/// The row y of this call's pixels, when inside `height`: the body runs once or not at all. Work that is the
/// same along the row (texel rows, invariant terms) belongs here, before VANTELOR_COLUMNS.
#define VANTELOR_ROW(y, height)                                                                                        \
    for (int y = int(blockIdx.y * blockDim.y + threadIdx.y), vantelor_row_once_ = y < int(height); vantelor_row_once_; \
         vantelor_row_once_ = 0)

/// The columns x of this call's pixels inside `width`: the thread's own column over VANTELOR_ROW_THREADS
/// columns. The body may `continue` to skip a pixel.
#define VANTELOR_COLUMNS(x, width)                                                                                     \
    for (int x = int(blockIdx.x * blockDim.x + threadIdx.x),                                                           \
             vantelor_column_end_ = min(int(width), x + int(VANTELOR_ROW_THREADS));                                    \
         x < vantelor_column_end_; ++x)

/// The runs of up to VANTELOR_RUN columns that this call covers in its row inside `width`: x0 is a run's
/// first column, n its length. On the CPU a run is a short array the compiler keeps in vector lanes (taps
/// outside, the run's pixels inside); under nvcc the one run is the thread's own column.
#define VANTELOR_COLUMN_RUNS(x0, n, width)                                                                             \
    for (int x0 = int(blockIdx.x * blockDim.x + threadIdx.x),                                                          \
             vantelor_runs_end_ = min(int(width), x0 + int(VANTELOR_ROW_THREADS)),                                     \
             n = min(int(VANTELOR_RUN), vantelor_runs_end_ - x0);                                                      \
         x0 < vantelor_runs_end_; x0 += int(VANTELOR_RUN), n = min(int(VANTELOR_RUN), vantelor_runs_end_ - x0))
