// A host that renders from threads it renews: what the process holds must not grow with the host's threads.
#include "render_fixture.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace vantelor::ofx::testing {
namespace {

std::size_t thread_count()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

/// The process's address space in KiB.
std::size_t address_space_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            return std::stoul(line.substr(7));
    return 0;
}

TEST(HostThreads, RenderingFromRenewedThreadsKeepsThreadsAndAddressSpaceFlat)
{
    // Two clips rendered at once, each on a host thread that is replaced every 25 frames; the frames are
    // large enough that kernel grids are spread over the cores.
    SceneInstance clips[] = {{shipped_bundle(), 256, 128}, {shipped_bundle(), 256, 128}};
    const auto renew = [&] {
        std::vector<std::thread> threads;
        for (SceneInstance& clip : clips)
            threads.emplace_back([&clip] {
                for (int frame = 0; frame < 25; ++frame)
                    ASSERT_TRUE(clip.render().empty());
            });
        for (std::thread& thread : threads)
            thread.join();
    };
    for (int round = 0; round < 4; ++round)
        renew();
    const std::size_t threads = thread_count(), address_space = address_space_kib();
    for (int round = 0; round < 24; ++round)
        renew();
    EXPECT_LE(thread_count(), threads);
    EXPECT_LE(address_space_kib(), address_space + 16 * 1024) << "KiB, from " << address_space;
}

}  // namespace
}  // namespace vantelor::ofx::testing
