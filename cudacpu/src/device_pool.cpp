// Freed device memory kept by size class. Under the address sanitizer a kept block is poisoned, and so is the
// tail of a block beyond what its allocation asked for: a read or write through a freed pointer, or past the
// end of an allocation, is still reported.

#include "device_pool.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace cudacpu {

namespace {

constexpr std::size_t alignment = 256;

std::atomic<std::chrono::steady_clock::duration::rep> idle_release{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(10)).count()};

void release(void* p, std::size_t size)
{
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    std::free(p);
}

}  // namespace

std::size_t size_class(std::size_t bytes)
{
    // Up to 64 KiB in steps of 256 bytes; above, 8 steps per doubling.
    const std::size_t step = bytes <= (std::size_t{1} << 16) ? alignment : std::bit_floor(bytes) / 8;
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
        p = std::aligned_alloc(alignment, size);
        if (!p && !blocks_.empty()) {
            trim_to(0);
            p = std::aligned_alloc(alignment, size);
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
