// The cache of values kept per command queue: its key's context and queue, the queue's release, the bound,
// builds that keep nothing, and builds on several threads.

#include "gpu/gpu_fixture.h"

#include "vantelor/gpu/cuda/queue_cache.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

using Cache = vantelor::cuda::QueueCache<int, std::shared_ptr<int>>;

class QueueCacheTest : public GpuTest {
protected:
    /// The value the cache serves for `key` on `queue`, counting the builds it runs.
    std::shared_ptr<int> ask(Cache& cache, const void* queue, int key)
    {
        return cache.get(queue, key, [&] {
            ++builds;
            return std::make_shared<int>(key);
        });
    }

    int builds = 0;
};

TEST_F(QueueCacheTest, AReleasedQueueKeepsNothingAndOthersKeepTheirs)
{
    Cache cache;
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    const auto mine = ask(cache, stream, 1);
    const auto theirs = ask(cache, other, 1);
    EXPECT_NE(mine, theirs) << "each queue has its own";
    EXPECT_EQ(ask(cache, stream, 1), mine);
    EXPECT_EQ(builds, 2);

    vantelor::cuda::release_command_queue_state(stream);
    const auto again = ask(cache, stream, 1);
    EXPECT_NE(again, mine) << "a released queue's value is never served again";
    EXPECT_EQ(ask(cache, other, 1), theirs) << "another queue's release keeps it";
    EXPECT_EQ(*mine, 1) << "a value still held lives on";
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

TEST_F(QueueCacheTest, ADestroyedContextsValueIsNeverServed)
{
    // The default stream has one address in every context: only the context tells two apart.
    Cache cache;
    CUcontext first = nullptr;
    ASSERT_EQ(cuCtxCreate(&first, 0, 0), CUDA_SUCCESS);
    const auto dead = ask(cache, nullptr, 1);
    ASSERT_EQ(cuCtxDestroy(first), CUDA_SUCCESS);
    CUcontext second = nullptr;
    ASSERT_EQ(cuCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    EXPECT_NE(ask(cache, nullptr, 1), dead);
    EXPECT_EQ(builds, 2);
    cache.clear();
    ASSERT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
}

TEST_F(QueueCacheTest, TheBoundDropsTheLeastRecentlyAsked)
{
    Cache cache(2);
    struct Step {
        int key;
        int builds;  // after the ask
    };
    const Step steps[] = {{1, 1}, {2, 2}, {1, 2}, {3, 3}, {1, 3}, {2, 4}, {3, 5}};
    for (const Step& s : steps) {
        ask(cache, stream, s.key);
        EXPECT_EQ(builds, s.builds) << "key " << s.key;
    }
}

TEST_F(QueueCacheTest, EmptyAndThrowingBuildsKeepNothing)
{
    Cache cache;
    EXPECT_FALSE(cache.get(stream, 1, [] { return std::shared_ptr<int>(); }));
    EXPECT_THROW(cache.get(stream, 2, []() -> std::shared_ptr<int> { throw std::runtime_error("lost device"); }),
                 std::runtime_error);
    EXPECT_TRUE(ask(cache, stream, 1));
    EXPECT_TRUE(ask(cache, stream, 2));
    EXPECT_EQ(builds, 2) << "both asked again built again";
}

TEST_F(QueueCacheTest, ABuildOverlappingAReleaseOrClearIsNotKept)
{
    // What a build began with may be gone when it ends: a cleared cache (new profiles fetched) or a released
    // queue must not get it back.
    struct Case {
        const char* what;
        void (*drop)(Cache&, const void*);
    };
    const Case cases[] = {
        {"clear", [](Cache& cache, const void*) { cache.clear(); }},
        {"release", [](Cache&, const void* queue) { vantelor::cuda::release_command_queue_state(queue); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        builds = 0;
        const auto stale = cache.get(stream, 1, [&] {
            c.drop(cache, stream);
            return std::make_shared<int>(1);
        });
        EXPECT_NE(ask(cache, stream, 1), stale);
        EXPECT_EQ(builds, 1);
    }
}

TEST_F(QueueCacheTest, OneBuildPerKeyAndNoWaitForAnotherKeysBuild)
{
    // Thread 1 builds key 1 and holds its build until key 2 has been served and thread 2, which asks for key 1
    // meanwhile, has either begun a build of its own (a cache without one build per key does so at once) or
    // waited half a second for thread 1's. A cache that built under one lock would never serve key 2.
    Cache cache;
    std::promise<void> key2_served;
    std::promise<void> building;
    std::promise<void> second_asking;
    std::promise<void> second_building;
    std::atomic<int> key1_builds{0};
    auto first = std::async(std::launch::async, [&] {
        return cache.get(stream, 1, [&] {
            ++key1_builds;
            building.set_value();
            key2_served.get_future().wait();
            second_asking.get_future().wait();
            second_building.get_future().wait_for(std::chrono::milliseconds(500));
            return std::make_shared<int>(1);
        });
    });
    building.get_future().wait();
    auto second = std::async(std::launch::async, [&] {
        second_asking.set_value();
        return cache.get(stream, 1, [&] {
            ++key1_builds;
            second_building.set_value();
            return std::make_shared<int>(1);
        });
    });
    auto other =
        std::async(std::launch::async, [&] { return cache.get(stream, 2, [] { return std::make_shared<int>(2); }); });
    const bool served = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    key2_served.set_value();
    ASSERT_TRUE(served) << "key 2 waited for key 1's build";
    EXPECT_EQ(*other.get(), 2);
    const auto value = first.get();
    EXPECT_EQ(second.get(), value);
    EXPECT_EQ(key1_builds.load(), 1);
}

}  // namespace
