#pragma once
// The CUDA qualifiers and the running thread's built-in variables (threadIdx, blockIdx, blockDim, gridDim)
// for kernels that g++ builds into a CPU kernel module.
//
// Qualifiers: `__device__` implies `inline` here, so write `__device__` or `__device__ __forceinline__`
// (never `__device__ inline`). Kernels use no shared memory, no __syncthreads and no atomics.

#include <vector_types.h>

// Standard headers whose code spells GCC's attribute `__noinline__` come before the qualifier macros: the
// kernels' CPU run forms use them, and after the macro they would not compile.
#include <memory>
#include <mutex>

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
