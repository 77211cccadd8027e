// The asynchronous mode (CUDACPU_ASYNC=1): the host returns from an enqueue while the work waits its turn,
// copies into host memory wait for it, copies from host memory take their bytes at once, the legacy null
// stream orders itself against blocking streams, events complete when their stream reaches them, faults
// surface at the next synchronisation, and frees wait for the work that uses the memory. A gate kernel holds
// a stream until the test opens it. Skipped in the synchronous mode, where nothing is ever pending.

#include "fixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool async_mode()
{
    const char* value = std::getenv("CUDACPU_ASYNC");
    return value && std::strcmp(value, "1") == 0;
}

class Async : public CudaTest {
protected:
    void SetUp() override
    {
        if (!async_mode())
            GTEST_SKIP() << "needs CUDACPU_ASYNC=1";
        CudaTest::SetUp();
        gate = device_buffer<int>(1);
        result = device_buffer<int>(1);
        *gate = 0;  // device memory of the CPU layer is host memory
        *result = 0;
    }

    void TearDown() override
    {
        if (async_mode())
            CudaTest::TearDown();
    }

    /// Enqueues the gate kernel on `on`: it writes `value` to `result` once the gate opens.
    void hold(cudaStream_t on, int value)
    {
        void* params[] = {&gate, &value, &result};
        ASSERT_EQ(cuLaunchKernel(probe("kernel_probe_gate"), 1, 1, 1, 1, 1, 1, 0, on, params, nullptr), CUDA_SUCCESS);
    }

    void open() { __atomic_store_n(gate, 1, __ATOMIC_RELEASE); }

    int* gate = nullptr;
    int* result = nullptr;
};

TEST_F(Async, LaunchReturnsBeforeItsWorkAndReadBackWaitsForIt)
{
    hold(stream, 7);
    EXPECT_EQ(__atomic_load_n(result, __ATOMIC_ACQUIRE), 0);
    // The read-back into host memory waits behind the gate: open it from another thread.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open();
    });
    int host = 0;
    EXPECT_EQ(cudaMemcpyAsync(&host, result, sizeof host, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    opener.join();
    EXPECT_EQ(host, 7);
}

TEST_F(Async, UploadTakesItsBytesAtOnceAndLandsInOrder)
{
    hold(stream, 7);
    int host = 5;
    ASSERT_EQ(cudaMemcpyAsync(result, &host, sizeof host, cudaMemcpyHostToDevice, stream), cudaSuccess);
    host = 9;  // reusing the source at once is allowed
    EXPECT_EQ(__atomic_load_n(result, __ATOMIC_ACQUIRE), 0);
    open();
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(*result, 5);  // after the kernel's 7, in stream order
}

TEST_F(Async, EventsCompleteWhenTheirStreamReachesThem)
{
    cudaEvent_t event = nullptr;
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    hold(stream, 7);
    ASSERT_EQ(cudaEventRecord(event, stream), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(event), cudaErrorNotReady);
    float ms = 0;
    EXPECT_EQ(cudaEventElapsedTime(&ms, event, event), cudaErrorNotReady);
    open();
    EXPECT_EQ(cudaEventSynchronize(event), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(event), cudaSuccess);
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(cudaEventDestroy(event), cudaSuccess);
}

TEST_F(Async, TheNullStreamAndBlockingStreamsWaitForEachOtherButNotForNonBlockingOnes)
{
    cudaStream_t free_running = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&free_running, cudaStreamNonBlocking), cudaSuccess);
    // A read-back of the result on `reader` while `held` holds the gate kernel: it waits for the kernel's
    // value when the streams are ordered, else it completes at once with the value before.
    struct Case {
        const char* what;
        cudaStream_t held, reader;
        bool waits;
    };
    const Case cases[] = {
        {"null stream after a blocking stream", stream, nullptr, true},
        {"blocking stream after the null stream", nullptr, stream, true},
        {"null stream beside a non-blocking stream", free_running, nullptr, false},
        {"non-blocking stream beside the null stream", nullptr, free_running, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *gate = 0;
        *result = 0;
        hold(c.held, 4);
        // A read-back that waits is let through by a thread; one that does not wait opens the gate itself once
        // it has returned, so that its read comes before the kernel's write (the thread still opens it after
        // a while, should the read-back wait where it must not).
        std::atomic<bool> read{false};
        std::thread opener([&] {
            for (int ms = 0; ms < (c.waits ? 20 : 2000) && !read; ++ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!read)
                open();
        });
        int host = 1;
        EXPECT_EQ(cudaMemcpyAsync(&host, result, sizeof host, cudaMemcpyDeviceToHost, c.reader), cudaSuccess);
        EXPECT_EQ(host, c.waits ? 4 : 0);
        if (!c.waits) {
            read = true;
            open();
        }
        opener.join();
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    }
    EXPECT_EQ(cudaStreamDestroy(free_running), cudaSuccess);
}

TEST_F(Async, FreeWaitsForTheWorkThatUsesTheMemory)
{
    hold(stream, 7);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open();
    });
    EXPECT_EQ(cudaFree(result), cudaSuccess);  // the kernel has written before the memory goes
    // The freed block serves the next allocation of its size; the old work never writes into it.
    int* reused = device_buffer<int>(1);
    EXPECT_EQ(reused, result);
    *reused = 0;
    opener.join();
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(*reused, 0);
}

TEST_F(Async, FaultSurfacesAtTheNextSynchronisationOnce)
{
    cudaArray_t array = nullptr;
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    ASSERT_EQ(cudaMallocArray(&array, &desc, 2, 2, cudaArraySurfaceLoadStore), cudaSuccess);
    cudaSurfaceObject_t surface = surface_of(array);
    ASSERT_NE(surface, 0u);
    int mode = cudaBoundaryModeTrap;
    void* params[] = {&surface, &mode};
    EXPECT_EQ(cuLaunchKernel(probe("kernel_probe_surface"), 1, 1, 1, 3, 2, 1, 0, stream, params, nullptr),
              CUDA_SUCCESS);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(cudaDestroySurfaceObject(surface), cudaSuccess);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

}  // namespace
