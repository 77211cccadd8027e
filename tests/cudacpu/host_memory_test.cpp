// The span of a host frame that a kernel writing it whole advises for huge pages: only whole 2 MiB pages
// inside the frame, never a byte of the host's memory around it.

#include <cudacpu/device/host_memory.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using cudacpu::device::whole_huge_pages;

constexpr std::uintptr_t page = std::uintptr_t{2} << 20;  // a huge page

TEST(HostMemory, WholeHugePagesStayInsideTheFrame)
{
    struct Case {
        const char* name;
        std::uintptr_t first;
        std::size_t bytes;
        std::uintptr_t begin, end;  // begin == end: none
    };
    const Case cases[] = {
        {"aligned frame of two pages", 4 * page, 2 * page, 4 * page, 6 * page},
        {"unaligned start and end", 4 * page + 16, 3 * page, 5 * page, 7 * page},
        {"ends one byte short of a page", 4 * page, 2 * page - 1, 4 * page, 5 * page},
        {"starts one byte into a page", 4 * page + 1, 2 * page, 5 * page, 6 * page},
        {"half a page", 4 * page, page / 2, 0, 0},
        {"across a boundary, no whole page", 5 * page - 16, page, 0, 0},
        {"empty", 4 * page, 0, 0, 0},
        {"wraps the address space", UINTPTR_MAX - page, 4 * page, 0, 0},
        {"at the top of the address space", UINTPTR_MAX - 16, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = whole_huge_pages(c.first, c.bytes);
        EXPECT_EQ(pages.begin, c.begin);
        EXPECT_EQ(pages.end, c.end);
    }
}

}  // namespace
