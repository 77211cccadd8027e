#pragma once
// The freed device memory of one device, kept for reuse: a render frees its scratch textures at the end of a
// frame and asks for the same sizes again for the next, and memory taken fresh from the host costs a page
// fault for every page it touches. Blocks are kept by size class, reused newest first, and go back to the
// host when asked (cudaMemPoolTrimTo), when unused for a while, or when the host refuses new memory.
// Nothing here counts against the device's budget: only live allocations do.

#include <chrono>
#include <cstddef>
#include <vector>

namespace cudacpu {

class DevicePool {
public:
    DevicePool() = default;
    DevicePool(const DevicePool&) = delete;
    DevicePool& operator=(const DevicePool&) = delete;
    ~DevicePool();

    /// Memory for `bytes` (256-byte aligned): a kept block of its size class, else a new one; null when the
    /// host refuses even after the pool gave everything back.
    void* take(std::size_t bytes);
    /// Keeps the memory of a freed allocation of `bytes` that take() gave.
    void keep(void* p, std::size_t bytes);
    /// Gives kept blocks back to the host, the longest unused first, until at most `bytes` stay kept.
    void trim_to(std::size_t bytes);
    /// Bytes of the blocks kept for reuse.
    std::size_t kept_bytes() const { return kept_bytes_; }

    /// Blocks unused for longer go back to the host at the pool's next take or keep.
    static void set_idle_release(std::chrono::steady_clock::duration after);

private:
    struct Block {
        void* p = nullptr;
        std::size_t size = 0;  // the size class
        std::chrono::steady_clock::time_point kept_since;
    };
    void release_idle();
    /// Releases blocks from the oldest on while more than `keep_bytes` are kept or the block was kept
    /// before `kept_before`.
    void release_oldest(std::size_t keep_bytes, std::chrono::steady_clock::time_point kept_before);

    std::vector<Block> blocks_;  // in the order they were kept
    std::size_t kept_bytes_ = 0;
};

/// The bytes a block for `bytes` takes: a multiple of 256, at most an eighth more than asked for large
/// blocks (and whole 2 MiB huge pages from 2 MiB on), so that sizes that differ a little share blocks. 0 when
/// `bytes` cannot be rounded.
std::size_t size_class(std::size_t bytes);

}  // namespace cudacpu
