// Freed device memory kept by size class. Under the address sanitizer a kept block is poisoned, and so is the
// tail of a block beyond what its allocation asked for: a read or write through a freed pointer, or past the
// end of an allocation, is still reported.

#include "device_pool.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace cudacpu {

namespace {

constexpr std::size_t alignment = 256;
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::atomic<std::chrono::steady_clock::duration::rep> idle_release{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(10)).count()};

/// New memory of a size class. Blocks of whole huge pages ask the kernel for huge pages: a frame's first
/// touch of its textures then faults once per 2 MiB instead of once per 4 KiB, and the kernels' scattered
/// texture reads miss the TLB less.
void* fresh(std::size_t size)
{
    if (size < huge_page)
        return std::aligned_alloc(alignment, size);
    void* p = std::aligned_alloc(huge_page, size);
    if (p)
        madvise(p, size, MADV_HUGEPAGE);  // only advice: without huge pages the block works the same
    return p;
}

void release(void* p, std::size_t size)
{
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    std::free(p);
}

}  // namespace

std::size_t size_class(std::size_t bytes)
{
    // Up to 64 KiB in steps of 256 bytes; above, 8 steps per doubling; from 2 MiB on, whole huge pages.
    const std::size_t step = bytes <= (std::size_t{1} << 16) ? alignment
                             : bytes < huge_page             ? std::bit_floor(bytes) / 8
                                                             : std::max(std::bit_floor(bytes) / 8, huge_page);
    if (bytes > SIZE_MAX - step)
        return 0;
    return (bytes + step - 1) / step * step;
}

DevicePool::~DevicePool()
{
    trim_to(0);
}

void* DevicePool::take(std::size_t bytes)
{
    release_idle();
    const std::size_t size = size_class(bytes);
    if (size == 0)
        return nullptr;
    void* p = nullptr;
    // The newest block of the class: the likeliest still in cache.
    const auto found =
        std::find_if(blocks_.rbegin(), blocks_.rend(), [&](const Block& block) { return block.size == size; });
    if (found != blocks_.rend()) {
        p = found->p;
        kept_bytes_ -= size;
        blocks_.erase(std::next(found).base());
    } else {
        p = fresh(size);
        if (!p && !blocks_.empty()) {
            trim_to(0);
            p = fresh(size);
        }
        if (!p)
            return nullptr;
    }
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<unsigned char*>(p) + bytes, size - bytes);
    return p;
}

void DevicePool::keep(void* p, std::size_t bytes)
{
    const std::size_t size = size_class(bytes);
    ASAN_POISON_MEMORY_REGION(p, size);
    blocks_.push_back(Block{p, size, std::chrono::steady_clock::now()});
    kept_bytes_ += size;
    release_idle();
}

void DevicePool::trim_to(std::size_t bytes)
{
    release_oldest(bytes, std::chrono::steady_clock::time_point::min());
}

void DevicePool::set_idle_release(std::chrono::steady_clock::duration after)
{
    idle_release = after.count();
}

void DevicePool::release_idle()
{
    release_oldest(SIZE_MAX,
                   std::chrono::steady_clock::now() - std::chrono::steady_clock::duration(idle_release.load()));
}

void DevicePool::release_oldest(std::size_t keep_bytes, std::chrono::steady_clock::time_point kept_before)
{
    std::size_t n = 0;
    for (; n < blocks_.size() && (kept_bytes_ > keep_bytes || blocks_[n].kept_since <= kept_before); ++n) {
        release(blocks_[n].p, blocks_[n].size);
        kept_bytes_ -= blocks_[n].size;
    }
    blocks_.erase(blocks_.begin(), blocks_.begin() + std::ptrdiff_t(n));
}

}  // namespace cudacpu
