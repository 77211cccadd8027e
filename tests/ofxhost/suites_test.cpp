// Suites that the test plug-in does not reach, called as a plug-in would through OfxHost::fetchSuite.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>

#include "gain_fixture.h"

namespace vantelor::ofxhost {
namespace {

using testing::fetch;

// Each test builds its own host, directly or through the gain fixtures, fetches a suite as a
// struct of function pointers and calls it with raw handles. Results are judged by the returned
// status and by what lands in the out-parameters. The threading tests pass state on their own
// stack to the callbacks through the void pointer argument, so they depend on multiThread
// returning after the last callback has finished. The fixture tests reach the instance or
// descriptor directly for setup and handles, then go through the suite for the calls being
// checked.
TEST(Suites, EveryStandardSuiteIsOfferedInItsVersions)
{
    Host host;
    const struct {
        const char* name;
        int version;
        bool offered;
    } cases[] = {
        {kOfxPropertySuite, 1, true},    {kOfxImageEffectSuite, 1, true}, {kOfxParameterSuite, 1, true},
        {kOfxMessageSuite, 1, true},     {kOfxMessageSuite, 2, true},     {kOfxMemorySuite, 1, true},
        {kOfxMultiThreadSuite, 1, true}, {kOfxInteractSuite, 1, true},    {kOfxParameterSuite, 2, false},
        {"OfxNoSuchSuite", 1, false},
    };
    // A null pointer means not offered, so an unknown name and a known name at an unknown version,
    // such as the parameter suite at 2, must look alike.
    for (const auto& c : cases)
        EXPECT_EQ(fetch<void>(host, c.name, c.version) != nullptr, c.offered) << c.name << " " << c.version;
}

TEST(Suites, MultiThreadRunsEveryIndexOnItsOwnThread)
{
    Host host;
    const auto* threads = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
    struct Seen {
        std::mutex mutex;
        std::set<unsigned> indices;
        std::atomic<int> spawned{0};
        // The callback is a plain function pointer, so its lambda cannot capture; the suite has to
        // travel inside the argument.
        const OfxMultiThreadSuiteV1* suite;
    } seen;
    seen.suite = threads;
    ASSERT_EQ(threads->multiThread(
                  [](unsigned index, unsigned count, void* arg) {
                      auto& s = *static_cast<Seen*>(arg);
                      // 99 lies outside the indices 0 to 2, so a call that leaves it unwritten
                      // cannot pass for a match.
                      unsigned reported = 99;
                      s.suite->multiThreadIndex(&reported);
                      s.spawned += s.suite->multiThreadIsSpawnedThread();
                      // std::set is not safe for concurrent inserts. The spawned counter is atomic
                      // and needs no lock.
                      std::lock_guard lock(s.mutex);
                      if (reported == index && count == 3)
                          s.indices.insert(index);
                  },
                  3, &seen),
              kOfxStatOK);
    EXPECT_EQ(seen.indices, (std::set<unsigned>{0, 1, 2}));
    // Three out of three means that index 0 also runs on a spawned thread, not on the caller.
    EXPECT_EQ(seen.spawned, 3);
    EXPECT_EQ(threads->multiThreadIsSpawnedThread(), 0);

    OfxMutexHandle mutex = nullptr;
    ASSERT_EQ(threads->mutexCreate(&mutex, 1), kOfxStatOK);  // created locked once
    EXPECT_EQ(threads->mutexTryLock(mutex), kOfxStatOK);     // recursive on the owning thread
    // Two unlocks balance the two locks held: one from creation, one from the try.
    EXPECT_EQ(threads->mutexUnLock(mutex), kOfxStatOK);
    EXPECT_EQ(threads->mutexUnLock(mutex), kOfxStatOK);
    EXPECT_EQ(threads->mutexDestroy(mutex), kOfxStatOK);
}

// A host confined to a CPU set (a container, a render node's slot) reports that set's cores, not the
// machine's, and a call for "every CPU" runs that many indices.
TEST(Suites, MultiThreadCountsTheCoresTheProcessMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int core = 0;
    // Core 0 may be outside the allowed set, so the lowest permitted core is searched for.
    while (!CPU_ISSET(core, &all))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // this thread only: the set it and its threads get

    Host host;
    const auto* threads = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
    unsigned cpus = 0;
    // EXPECT rather than ASSERT while the thread is pinned: a failing ASSERT would leave the test
    // before the affinity is restored, and later tests on this thread would run confined.
    EXPECT_EQ(threads->multiThreadNumCPUs(&cpus), kOfxStatOK);
    std::atomic<unsigned> calls{0};
    // A thread count of 0 asks for as many calls as there are usable CPUs, here one.
    EXPECT_EQ(threads->multiThread([](unsigned, unsigned, void* arg) { ++*static_cast<std::atomic<unsigned>*>(arg); },
                                   0, &calls),
              kOfxStatOK);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(cpus, 1u);
    EXPECT_EQ(calls, 1u);
}

TEST(Suites, MemoryAndImageMemory)
{
    testing::GainInstance h;
    const auto* memory = fetch<OfxMemorySuiteV1>(h.host, kOfxMemorySuite, 1);
    void* block = nullptr;
    ASSERT_EQ(memory->memoryAlloc(nullptr, 64, &block), kOfxStatOK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory->memoryFree(block), kOfxStatOK);

    const auto* effects = fetch<OfxImageEffectSuiteV1>(h.host, kOfxImageEffectSuite, 1);
    OfxImageMemoryHandle image = nullptr;
    ASSERT_EQ(effects->imageMemoryAlloc(h.instance->handle(), 128, &image), kOfxStatOK);
    void* pixels = nullptr;
    EXPECT_EQ(effects->imageMemoryLock(image, &pixels), kOfxStatOK);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(effects->imageMemoryUnlock(image), kOfxStatOK);
    EXPECT_EQ(effects->imageMemoryFree(image), kOfxStatOK);
    EXPECT_EQ(effects->imageMemoryFree(image), kOfxStatErrBadHandle);  // freed twice
    EXPECT_EQ(effects->clipReleaseImage(nullptr), kOfxStatErrBadHandle);
}

TEST(Suites, KeyIndexDerivativeAndIntegral)
{
    testing::GainInstance h;
    const auto* params = fetch<OfxParameterSuiteV1>(h.host, kOfxParameterSuite, 1);
    // Two keys give a straight line from 1 to 3 over ten frames: the slope is (3 - 1) / 10 = 0.2
    // and the area (1 + 3) / 2 * 10 = 20.
    h.instance->set_key("gain", 0, std::vector<double>{1.0});
    h.instance->set_key("gain", 10, std::vector<double>{3.0});
    const OfxParamHandle gain = h.instance->param("gain")->handle();
    // Direction 0 wants a key exactly at the time, -1 the nearest one before and 1 the nearest one
    // after. The search is strict: from time 10 forwards the key at 10 itself does not count.
    const struct {
        double time;
        int direction;
        OfxStatus status;
        int index;
    } cases[] = {{0, 0, kOfxStatOK, 0}, {5, 0, kOfxStatFailed, -1},  {5, -1, kOfxStatOK, 0},
                 {5, 1, kOfxStatOK, 1}, {10, 1, kOfxStatFailed, -1}, {0, -1, kOfxStatFailed, -1}};
    for (const auto& c : cases) {
        int index = -1;
        EXPECT_EQ(params->paramGetKeyIndex(gain, c.time, c.direction, &index), c.status)
            << c.time << " " << c.direction;
        if (c.status == kOfxStatOK) {
            EXPECT_EQ(index, c.index);
        }
    }
    double slope = 0, area = 0;
    EXPECT_EQ(params->paramGetDerivative(gain, 5.0, &slope), kOfxStatOK);
    EXPECT_NEAR(slope, 0.2, 1e-9);
    EXPECT_EQ(params->paramGetIntegral(gain, 0.0, 10.0, &area), kOfxStatOK);
    EXPECT_DOUBLE_EQ(area, 20.0);
    EXPECT_EQ(params->paramGetIntegral(gain, -10.0, 0.0, &area), kOfxStatOK);  // before the first key: constant
    EXPECT_DOUBLE_EQ(area, 10.0);
    EXPECT_EQ(params->paramDeleteKey(gain, 5.0), kOfxStatErrBadIndex);
}

TEST(Suites, MessagesOfADescriptorStayWithTheHost)
{
    testing::GainHost h;
    Effect& descriptor = h.plugin().describe();
    const auto* messages = fetch<OfxMessageSuiteV2>(h.host, kOfxMessageSuite, 2);
    // The variadic arguments are formatted by the host, so "%d%%" with 50 must be stored as "50%".
    EXPECT_EQ(messages->message(descriptor.handle(), kOfxMessageQuestion, "q", "%d%%", 50), kOfxStatReplyYes);
    ASSERT_EQ(h.host.messages().size(), 1u);
    EXPECT_EQ(h.host.messages()[0].text, "50%");
}

}  // namespace
}  // namespace vantelor::ofxhost
