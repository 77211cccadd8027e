#pragma once
// Kernel registration and the block runner: each kernel is added to the module's table with a runner that
// calls it for every thread (or thread row) of a range of blocks.

#include <cudacpu/device/builtins.h>
#include <cudacpu/module_abi.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
    /// once per thread row of a strip of blocks instead, with `row_threads` (cudacpuRowThreads below) saying how
    /// many threads along x the call stands for: the kernel's own loop over its pixels covers them.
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
