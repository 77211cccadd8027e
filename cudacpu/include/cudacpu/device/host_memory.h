#pragma once
// Host memory that a kernel writes in place: a device that reaches host memory writes a host's frame
// without a copy.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace cudacpu::device {

/// The whole 2 MiB pages of [first, first + bytes): [begin, end), empty when there are none.
struct HugePages {
    std::uintptr_t begin = 0, end = 0;
};

inline HugePages whole_huge_pages(std::uintptr_t first, std::size_t bytes)
{
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const std::uintptr_t last = first + bytes;
    if (last < first || first > UINTPTR_MAX - (huge_page - 1))
        return {};
    const std::uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1), end = last & ~(huge_page - 1);
    return end > begin ? HugePages{begin, end} : HugePages{};
}

/// Asks for huge pages over the whole 2 MiB pages of [p, p + bytes), memory a kernel is about to write
/// whole. A frame the host mapped fresh for this render is otherwise paged in 4 KiB at a time as the threads
/// first write it, a fault each, which costs a 4K frame many times the writing; memory already paged in
/// stays as it is. Only advice: where it is refused (memory not mapped privately, huge pages off) nothing
/// changes. Memory outside the span is never advised, so the host's other memory keeps its pages.
inline void advise_whole_write(void* p, std::size_t bytes)
{
    const HugePages pages = whole_huge_pages(reinterpret_cast<std::uintptr_t>(p), bytes);
    if (pages.end > pages.begin)
        madvise(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, MADV_HUGEPAGE);
}

}  // namespace cudacpu::device
