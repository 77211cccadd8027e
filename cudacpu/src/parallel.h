#pragma once
// Work spread over the host's cores: kernel grids and large copies.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>

namespace cudacpu {

/// The one task arena that every launching thread's work runs in, as wide as the host's cores. A thread
/// that called oneTBB outside it would get an arena of its own, and a host that renews its rendering
/// threads would leave the process more worker threads and memory with every new one.
tbb::task_arena& shared_arena();

#if defined(__SANITIZE_THREAD__)
/// Runs `work` on the calling thread and on every helper thread of the process at once, and returns once
/// each of them has returned from it. The helpers live as long as the process: under the thread sanitizer a
/// thread's start and end cost more than most launches' work, and the launches of a test run in thousands.
void run_on_helpers(const std::function<void()>& work);
#endif

/// Calls body(first, end) over [0, count) in chunks of at least `grain`, on several threads.
template <typename Body>
void parallel_chunks(unsigned long long count, unsigned long long grain, const Body& body)
{
#if defined(__SANITIZE_THREAD__)
    // oneTBB hands tasks over inside its own library, which the thread sanitizer cannot see; sanitized
    // builds spread the chunks over threads of their own so that everything the kernels touch stays checked.
    std::atomic<unsigned long long> next{0};
    run_on_helpers([&] {
        for (unsigned long long first; (first = next.fetch_add(grain)) < count;)
            body(first, std::min(count, first + grain));
    });
#else
    // Isolated, so a launching thread never picks up blocks of another thread's launch while it waits.
    shared_arena().execute([&] {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(
                tbb::blocked_range<unsigned long long>(0, count, grain),
                [&](const tbb::blocked_range<unsigned long long>& range) { body(range.begin(), range.end()); });
        });
    });
#endif
}

/// Copies of this many bytes or more are spread over threads, in pieces of `copy_piece_bytes`: below it
/// handing out the pieces costs more than it saves.
constexpr std::size_t parallel_copy_bytes = std::size_t(1) << 20;
constexpr std::size_t copy_piece_bytes = std::size_t(1) << 18;

/// Whether a copy of `bytes` whose ends cover [dst, dst_end) and [src, src_end) is spread over threads:
/// large enough, and the two spans apart (an overlapping copy keeps memmove's order).
inline bool spread_copy(const unsigned char* dst, const unsigned char* dst_end, const unsigned char* src,
                        const unsigned char* src_end, std::size_t bytes)
{
    return bytes >= parallel_copy_bytes && (dst_end <= src || src_end <= dst);
}

/// Copies `count` bytes as memmove does; a large copy between ranges that do not overlap is spread over
/// several threads, as a GPU's copy engines move a frame at the memory's speed rather than one core's.
void copy_bytes(void* dst, const void* src, std::size_t count);

}  // namespace cudacpu
