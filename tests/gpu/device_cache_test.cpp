// The device cache: default device, growth, returns, failure paths and many threads at once.

#include "cudacpu/fixture.h"

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/gpu/device_cache.h"

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using vantelor::get_device_id;
using vantelor::gpu_device_cache;

/// A fresh device table for each test; the thread's context stack is emptied afterwards, whatever a failed
/// case left on it.
class DeviceCache : public ::testing::Test {
protected:
    // The baseline is read last, after both resets. Tests compare live contexts and streams with
    // it, so they count what the cache itself made.
    void SetUp() override
    {
        cudacpu::reset_devices();
        cudacpu::reset_counters();
        baseline = cudacpu::counters();
    }

    void TearDown() override
    {
        CUcontext current = nullptr;
        // Pops until the driver reports no current context. The loop ends because each pop takes
        // one entry off and an empty stack reads as null.
        cuCtxGetCurrent(&current);
        while (current) {
            cuCtxPopCurrent(nullptr);
            cuCtxGetCurrent(&current);
        }
        // Put back here too, so a table set by one test doesn't reach whatever runs next.
        cudacpu::reset_devices();
    }

    // The other properties keep their defaults, so devices made this way differ in the number of
    // multiprocessors and nothing else.
    static cudacpu::DeviceConfig device_with(int multiprocessors)
    {
        cudacpu::DeviceConfig d;
        d.multiprocessors = multiprocessors;
        return d;
    }

    // Finds the context a queue lives in, which tells queues of different pool entries apart. The
    // cache hands out const void*, hence the const_cast. The check is an EXPECT because an ASSERT
    // can't be used in a function that returns a value; on failure the result is null.
    static CUcontext context_of(const void* queue)
    {
        CUcontext c = nullptr;
        EXPECT_EQ(cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(queue)), &c), CUDA_SUCCESS);
        return c;
    }

    cudacpu::Counters baseline;
};

TEST_F(DeviceCache, DefaultDeviceHasTheMostMultiprocessors)
{
    // The larger device is put second, so a cache that simply took the first device would fail
    // here.
    cudacpu::configure_devices({device_with(40), device_with(82)});
    {
        // The cache gets a block of its own so that it is destroyed before the device table is
        // replaced below.
        gpu_device_cache cache;
        const auto devices = cache.get_device_list(2);
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(cache.get_default_device(), devices[1]);
        EXPECT_EQ(get_device_id(devices[1]), 1);
        EXPECT_EQ(cache.get_device(1), devices[1]);
        EXPECT_EQ(cache.get_device(2), nullptr);
        // The contexts are compared and not the queues, since the two calls may well give
        // different queues of the same context.
        EXPECT_EQ(context_of(cache.get_default_command_queue()), context_of(cache.get_command_queue(1)));
    }
    cudacpu::configure_devices({device_with(40), device_with(40)});
    gpu_device_cache cache;
    // With equal counts, the first device stays the default.
    EXPECT_EQ(cache.get_default_device(), cache.get_device_list(2)[0]);
}

// A host that keeps a context of its own current finds it current again once the cache has made its
// contexts: theirs would otherwise take the host's CUDA calls.
TEST_F(DeviceCache, MakingTheCacheLeavesTheCallersContextCurrent)
{
    cudacpu::configure_devices({device_with(40), device_with(82)});
    CUcontext host = nullptr;
    // Creating the context makes it current, which puts the test in the place of a host that was
    // using CUDA already.
    ASSERT_EQ(cuCtxCreate(&host, 0, 0), CUDA_SUCCESS);
    {
        gpu_device_cache cache;
        ASSERT_EQ(cache.get_device_list(2).size(), 2u);
        CUcontext current = nullptr;
        ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
        EXPECT_EQ(current, host);
    }
    // By now the cache has been destroyed too. Popping the host's one context must leave an empty
    // stack, which shows that no context of the cache was left beneath it.
    ASSERT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
    CUcontext current = nullptr;
    EXPECT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(cuCtxDestroy(host), CUDA_SUCCESS);
}

TEST_F(DeviceCache, DeviceListFlagsAndHandles)
{
    gpu_device_cache cache;
    // The argument acts as a set of bits: 2 gives the device, 4 and 0 give nothing, and the
    // default equals 6, which is 2 and 4 together.
    EXPECT_TRUE(cache.get_device_list(4).empty());
    EXPECT_TRUE(cache.get_device_list(0).empty());
    EXPECT_EQ(cache.get_device_list(), cache.get_device_list(6));
    EXPECT_EQ(cache.get_device_list().size(), 1u);
    // A null device gives -1, which can't be mistaken for device 0.
    EXPECT_EQ(get_device_id(nullptr), -1);
    EXPECT_EQ(cudacpu::counters().live_contexts, baseline.live_contexts + 1);
    // One device means one context with 16 streams, all made when the cache is built and before a
    // queue is asked for.
    EXPECT_EQ(cudacpu::counters().live_streams, baseline.live_streams + 16);
}

TEST_F(DeviceCache, SeventeenthTakeGrowsASecondContext)
{
    gpu_device_cache cache;
    // A set drops duplicates, so a size of 16 after 16 takes proves that no queue was handed out
    // twice.
    std::set<const void*> taken;
    for (int i = 0; i < 16; ++i)
        taken.insert(cache.get_command_queue(0));
    EXPECT_EQ(taken.size(), 16u);
    EXPECT_EQ(cache.get_device_list(2).size(), 1u);

    // All 16 queues are taken, so this call has to make a second context with 16 more streams.
    // That gives 2 contexts and 32 streams in all.
    const void* seventeenth = cache.get_command_queue(0);
    ASSERT_NE(seventeenth, nullptr);
    EXPECT_FALSE(taken.count(seventeenth));
    const auto devices = cache.get_device_list(2);
    // The list has an entry for each context and not for each device, so device 0 now appears
    // twice. Code that counts devices by the length of this list would be wrong after growth.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(get_device_id(devices[0]), 0);
    EXPECT_EQ(get_device_id(devices[1]), 0);
    EXPECT_NE(context_of(seventeenth), context_of(*taken.begin()));
    // Looking a device up by its id gives the first entry, so the answer doesn't change when the
    // pool grows.
    EXPECT_EQ(cache.get_device(0), devices[0]);
    EXPECT_EQ(cudacpu::counters().live_contexts, baseline.live_contexts + 2);
    EXPECT_EQ(cudacpu::counters().live_streams, baseline.live_streams + 32);
}

TEST_F(DeviceCache, UnknownDeviceGivesNothingAndCreatesNothing)
{
    gpu_device_cache cache;
    // An id that isn't in the table must not be treated like a device whose queues are all busy,
    // which would make a new context.
    EXPECT_EQ(cache.get_command_queue(3), nullptr);
    EXPECT_EQ(cache.get_device_list().size(), 1u);
    EXPECT_EQ(cudacpu::counters().live_contexts, baseline.live_contexts + 1);
}

TEST_F(DeviceCache, ReturnsFreeQueuesForTheNextTake)
{
    gpu_device_cache cache;
    const void* first = cache.get_command_queue(0);
    const void* second = cache.get_command_queue(0);
    EXPECT_NE(first, second);
    // The result says whether the queue belongs to the pool, not whether it was busy. That is why
    // returning it twice gives true both times.
    EXPECT_TRUE(cache.return_command_queue(first));
    EXPECT_TRUE(cache.return_command_queue(first));  // already free: still the pool's
    // The returned queue is reused although others were never taken, so a caller must not touch a
    // queue after giving it back.
    EXPECT_EQ(cache.get_command_queue(0), first);
    int not_a_queue = 0;
    // A pointer the pool doesn't know, null included, is refused with false and not with an
    // exception.
    EXPECT_FALSE(cache.return_command_queue(&not_a_queue));
    EXPECT_FALSE(cache.return_command_queue(nullptr));
}

TEST_F(DeviceCache, WithoutDevicesEverythingIsEmpty)
{
    cudacpu::configure_devices({});
    // Having no devices is a valid state: the constructor succeeds, and later requests answer with
    // null or false.
    gpu_device_cache cache;
    EXPECT_TRUE(cache.get_device_list().empty());
    EXPECT_EQ(cache.get_default_device(), nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
    EXPECT_EQ(cache.get_command_queue(0), nullptr);
    EXPECT_FALSE(cache.return_command_queue(nullptr));
}

TEST_F(DeviceCache, WithoutADriverEverythingIsEmpty)
{
    // A machine without the NVIDIA driver answers the count with the runtime's reason: no devices, not a
    // failure.
    cudacpu::fail_call("cudaGetDeviceCount", 1, cudaErrorInsufficientDriver);
    // The devices are counted in the constructor, so the failure has to be set before this line.
    gpu_device_cache cache;
    cudacpu::clear_failures();
    EXPECT_TRUE(cache.get_device_list().empty());
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
}

TEST_F(DeviceCache, FailedDeviceQueriesAreReportedAndLeaveNothingBehind)
{
    // A failed count would give an empty cache without a word, a failed property query a default device
    // chosen from zeroed properties.
    cudacpu::configure_devices({cudacpu::DeviceConfig{}, cudacpu::DeviceConfig{}});
    for (const char* call : {"cudaGetDeviceCount", "cudaGetDeviceProperties"}) {
        // Two devices need two property queries. Failing the second checks the case where the
        // first device has already been read without trouble. The count is failed on its first
        // call alone.
        for (unsigned nth : {1u, 2u}) {
            if (std::string(call) == "cudaGetDeviceCount" && nth == 2)
                continue;
            cudacpu::fail_call(call, nth, cudaErrorInvalidDevice);
            try {
                gpu_device_cache cache;
                // Reached when the constructor returns normally, which means the failure was
                // swallowed.
                ADD_FAILURE() << call << " failure " << nth << " was not reported";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(call), std::string::npos) << e.what();
            }
            // Cleared on each turn, so a failure that was never used can't hit the next case.
            cudacpu::clear_failures();
            // A constructor that throws gets no destructor call, so whatever it made must have
            // been released on the way out.
            EXPECT_EQ(cudacpu::counters().live_contexts, baseline.live_contexts) << call;
            EXPECT_EQ(cudacpu::counters().live_streams, baseline.live_streams) << call;
        }
    }
}

TEST_F(DeviceCache, DestructionReleasesEverythingAndNeverThrows)
{
    {
        gpu_device_cache cache;
        // The 17th take grows the pool, so there are two contexts to destroy.
        for (int i = 0; i < 17; ++i)
            cache.get_command_queue(0);
        // Set as the last statement of the block, so it hits the third stream that the cache's
        // destructor destroys. An exception leaving the destructor would end the whole test
        // program.
        cudacpu::fail_call("cuStreamDestroy", 3, CUDA_ERROR_INVALID_HANDLE);
    }
    const auto after = cudacpu::counters();
    EXPECT_EQ(after.live_contexts, baseline.live_contexts);
    EXPECT_EQ(after.live_streams, baseline.live_streams) << "the stream whose destroy failed dies with its context";
    // Both contexts are destroyed despite the failed stream, so one error doesn't stop the rest of
    // the clean-up.
    EXPECT_EQ(cudacpu::call_count("cuCtxDestroy"), 2u);
}

TEST_F(DeviceCache, HalfBuiltItemReleasesWhatItMade)
{
    CUcontext before = nullptr;
    cuCtxGetCurrent(&before);
    // The fifth of 16 streams fails, so the context and four streams exist already and have to be
    // released.
    cudacpu::fail_call("cudaStreamCreate", 5, cudaErrorMemoryAllocation);
    try {
        gpu_device_cache cache;
        FAIL() << "construction should throw";
    } catch (const std::runtime_error& e) {
        // The expected text starts at the error number, which leaves out the path and source line
        // before it.
        EXPECT_NE(std::string(e.what()).find("2(cudaErrorMemoryAllocation), kernel: ; : cudaStreamCreate(&stream)"),
                  std::string::npos)
            << e.what();
    }
    CUcontext after = nullptr;
    cuCtxGetCurrent(&after);
    EXPECT_EQ(after, before) << "pushes and pops balanced";
    EXPECT_EQ(cudacpu::counters().live_contexts, baseline.live_contexts);
    EXPECT_EQ(cudacpu::counters().live_streams, baseline.live_streams);

    // A failure on the second device releases the first device's item as well.
    cudacpu::configure_devices({device_with(20), device_with(30)});
    // The first device's context succeeds and the second one's fails. The count starts when the
    // failure is set, so contexts created earlier in this test don't matter.
    cudacpu::fail_call("cuCtxCreate", 2, CUDA_ERROR_OUT_OF_MEMORY);
    EXPECT_THROW(gpu_device_cache{}, std::runtime_error);
    cuCtxGetCurrent(&after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(cudacpu::counters().live_contexts, baseline.live_contexts);
    EXPECT_EQ(cudacpu::counters().live_streams, baseline.live_streams);
    // Back to the default table, since the rest of the test expects a single device.
    cudacpu::reset_devices();

    // A failed growth appends nothing; the next request grows normally.
    gpu_device_cache cache;
    // Takes all 16 queues, so the next request has no choice but to grow.
    for (int i = 0; i < 16; ++i)
        cache.get_command_queue(0);
    cudacpu::fail_call("cuCtxCreate", 1, CUDA_ERROR_OUT_OF_MEMORY);
    EXPECT_THROW(cache.get_command_queue(0), std::runtime_error);
    EXPECT_EQ(cache.get_device_list().size(), 1u);
    // The failed growth must leave the pool usable: the same request now succeeds and adds the
    // second entry.
    EXPECT_NE(cache.get_command_queue(0), nullptr);
    EXPECT_EQ(cache.get_device_list().size(), 2u);
}

TEST_F(DeviceCache, ManyThreadsTakeLaunchAndReturnWhileThePoolGrows)
{
    gpu_device_cache cache;
    // The first context's queues stay busy, so the workers' first takes grow the pool while others scan it.
    std::vector<const void*> held;
    for (int i = 0; i < 16; ++i)
        held.push_back(cache.get_command_queue(0));
    // There are more threads than the 16 queues of one context, so the pool may have to grow more
    // than once while it is in use.
    constexpr int threads = 24;
    constexpr int rounds = 10;
    std::mutex busy_mutex;
    // The test's own record of queues in use, kept apart from the pool's so that it can catch the
    // pool handing one out twice. busy_mutex guards it.
    std::set<const void*> busy;
    // Workers only count their failures. The total is checked on the main thread once they have
    // all been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop goes on changing it. The rest is captured
        // by reference, which holds because the threads are joined before those objects go away.
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const void* queue = cache.get_command_queue(0);
                if (!queue) {
                    ++failures;
                    continue;
                }
                {
                    std::lock_guard lock(busy_mutex);
                    if (!busy.insert(queue).second)
                        ++failures;  // handed out twice
                }
                try {
                    const vantelor::cuda::Context ctx(queue);
                    // The current context belongs to a thread, and a new thread has none. Loading
                    // the module and allocating memory need the queue's context, so it is pushed
                    // around the work.
                    ctx.with_context([&] {
                        CUmodule module = nullptr;
                        CUfunction fill = nullptr;
                        VANTELOR_CUDA_CHECK(cuModuleLoad(&module, VANTELOR_PROBE_MODULE));
                        VANTELOR_CUDA_CHECK(cuModuleGetFunction(&fill, module, "kernel_probe_fill"));
                        float* out = nullptr;
                        VANTELOR_CUDA_CHECK(cudaMalloc(reinterpret_cast<void**>(&out), 4096 * sizeof(float)));
                        // Each thread fills with its own number, so results mixed up between
                        // threads show. Thread 3 expects 3 + 4095 = 4098 in the last element, and
                        // floats hold such whole numbers exactly.
                        float value = float(t);
                        int count = 4096;
                        void* params[] = {&out, &value, &count};
                        // 16 groups of 256 threads cover the 4096 elements.
                        VANTELOR_CUDA_CHECK(
                            cuLaunchKernel(fill, 16, 1, 1, 256, 1, 1, 0, ctx.get_cu_command_queue(), params, nullptr));
                        float last = 0;
                        // Goes through the same queue as the launch, so it runs after the kernel.
                        // The target is ordinary host memory, for which the call returns once the
                        // copy is done, so the value can be compared straight away.
                        VANTELOR_CUDA_CHECK(cudaMemcpyAsync(&last, out + 4095, sizeof last, cudaMemcpyDeviceToHost,
                                                            ctx.get_cu_command_queue()));
                        if (last != value + 4095)
                            ++failures;
                        VANTELOR_CUDA_CHECK(cudaFree(out));
                        VANTELOR_CUDA_CHECK(cuModuleUnload(module));
                    });
                } catch (const std::exception&) {
                    ++failures;
                }
                {
                    // Taken off the record before the queue is returned. The other way round,
                    // another thread could take the queue while it is still listed here and be
                    // counted as a duplicate.
                    std::lock_guard lock(busy_mutex);
                    busy.erase(queue);
                }
                if (!cache.return_command_queue(queue))
                    ++failures;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    // A lower bound, because the number of contexts depends on how many threads held a queue at
    // the same moment.
    EXPECT_GE(cache.get_device_list().size(), 2u);
    for (const void* queue : held)
        EXPECT_TRUE(cache.return_command_queue(queue));
    // Growth must stay on the device that was asked for, however many contexts it added.
    for (const void* device : cache.get_device_list())
        EXPECT_EQ(get_device_id(device), 0);
}

}  // namespace
