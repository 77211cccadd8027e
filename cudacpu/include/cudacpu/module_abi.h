#pragma once
// What a kernel module exports: one table of named kernels. Each kernel runs a range of blocks of a grid,
// its threads in turn; parameters arrive as CUDA passes them, one pointer per parameter.

#include <vector_types.h>

namespace cudacpu {

struct LaunchShape {
    dim3 grid;
    dim3 block;
};

/// Runs blocks [first, end) of the launch (blocks numbered x fastest, then y, then z). Returns 0, or a
/// CUDA error code when a thread faulted (for example a trapped surface access out of bounds).
using BlockRunner = int (*)(void* const* params, const LaunchShape& shape, unsigned long long first,
                            unsigned long long end);

struct KernelEntry {
    const char* name;
    BlockRunner run;
    unsigned param_count;
    const unsigned* param_sizes;
    unsigned max_threads;  // the most threads a block of the kernel may have (its registers' limit on a GPU)
};

struct KernelTable {
    unsigned abi_version;
    unsigned count;
    const KernelEntry* entries;
};

inline constexpr unsigned kernel_table_abi = 2;
inline constexpr const char* kernel_table_symbol = "cudacpu_kernel_table";
using KernelTableFunction = const KernelTable* (*)();

}  // namespace cudacpu
