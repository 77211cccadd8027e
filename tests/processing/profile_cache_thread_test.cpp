// The profile caches asked from several render threads at once: profiles of one key are built once and
// shared, other profiles are read and built meanwhile, and a queue released at the end of a thread's
// render takes its profiles with it while the others go on.

#include "profile_fixture.h"

#include <latch>
#include <set>
#include <thread>

namespace {

using namespace vantelor;

using ProfileCacheThreads = ProfileFileTest;

TEST_F(ProfileCacheThreads, OneBuildPerKeySharedAcrossThreads)
{
    // Tables large enough that the first asks of all threads, released together, overlap the one build.
    const std::string shared = profile_file("shared.xmp", {test::table_png(5), test::table_png(5)});
    const std::string film = profile_file("film.xmp", {test::table_png(3)});
    const std::string camera = profile_file("camera.xmp", {test::table_png(2)}, true);
    constexpr int sharing_threads = 4, asks = 3;
    std::vector<std::shared_ptr<FilmProfile>> shared_seen(sharing_threads * asks);
    std::vector<std::size_t> own_sizes(asks), film_sizes(asks), camera_sizes(asks);
    const auto size_of = [](const std::shared_ptr<CLut>& lut) { return lut ? lut->get_lut_size() : 0; };
    std::latch start(sharing_threads + 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < sharing_threads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < asks; ++i)
                shared_seen[t * asks + i] = film_profile_cache().get(stream, shared, "", space, 2);
        });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < asks; ++i) {
            const auto profile = film_profile_cache().get(stream, film, "", space, 2);
            film_sizes[i] = profile ? size_of(profile->get_lut(0)) : 0;
        }
    });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < asks; ++i) {
            const auto profile = camera_profile_cache().get(stream, camera, "", space, 2);
            camera_sizes[i] = profile && profile->get_transform() ? profile->get_transform()->get_lut_size() : 0;
        }
    });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // Renders on queues of their own, each released at its end (ThreadQueue) while the others ask.
        for (int i = 0; i < asks; ++i) {
            const ThreadQueue own;
            const auto profile = film_profile_cache().get(own.queue, shared, "", space, 2);
            own_sizes[i] = profile ? size_of(profile->get_lut(1)) : 0;
        }
    });
    for (auto& t : threads)
        t.join();

    // Every build makes a profile object of its own: one object seen by all threads is one build.
    const std::set<std::shared_ptr<FilmProfile>> builds(shared_seen.begin(), shared_seen.end());
    EXPECT_EQ(builds.size(), 1u) << "builds of the one key and queue";
    ASSERT_TRUE(shared_seen[0]);
    EXPECT_EQ(size_of(shared_seen[0]->get_lut(1)), 25u);
    for (int i = 0; i < asks; ++i) {
        EXPECT_EQ(film_sizes[i], 9u) << i;
        EXPECT_EQ(camera_sizes[i], 4u) << i;
        EXPECT_EQ(own_sizes[i], 25u) << i;
    }
}

}  // namespace
