// Devices, the context stack, streams, events, error names and injected failures.

#include "fixture.h"

#include <malloc.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Api = CudaTest;

// Pins the properties of the device the layer offers when no test has configured one.
TEST_F(Api, DefaultDeviceDescribesComputeCapability86)
{
    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 1);
    cudaDeviceProp props{};
    ASSERT_EQ(cudaGetDeviceProperties(&props, 0), cudaSuccess);
    EXPECT_EQ(props.major, 8);
    EXPECT_EQ(props.minor, 6);
    EXPECT_EQ(props.maxBlocksPerMultiProcessor, 16);
    EXPECT_EQ(props.maxThreadsPerBlock, 1024);
    EXPECT_GT(props.multiProcessorCount, 0);
    EXPECT_GT(std::strlen(props.name), 0u);
    // The size_t operand keeps the shift from overflowing int: 12 << 30 is 12884901888 bytes.
    EXPECT_EQ(props.totalGlobalMem, std::size_t{12} << 30);
}

// Replaces the device list and checks that each index answers with its own entry, in the order
// given.
TEST_F(Api, ConfiguredDevicesAnswerTheirOwnProperties)
{
    cudacpu::DeviceConfig old_device;
    old_device.name = "Old device";
    old_device.major = 3;
    old_device.minor = 5;
    old_device.multiprocessors = 40;
    cudacpu::DeviceConfig big_device;
    big_device.multiprocessors = 82;
    big_device.max_blocks_per_multiprocessor = 32;
    cudacpu::configure_devices({old_device, big_device});

    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    EXPECT_EQ(count, 2);
    cudaDeviceProp props{};
    ASSERT_EQ(cudaGetDeviceProperties(&props, 0), cudaSuccess);
    EXPECT_STREQ(props.name, "Old device");
    EXPECT_EQ(props.major, 3);
    EXPECT_EQ(props.multiProcessorCount, 40);
    ASSERT_EQ(cudaGetDeviceProperties(&props, 1), cudaSuccess);
    EXPECT_EQ(props.multiProcessorCount, 82);
    EXPECT_EQ(props.maxBlocksPerMultiProcessor, 32);

    // Two devices have the indices 0 and 1, so 2 is the first invalid one. Reading the last error
    // also clears it, hence the success on the second read.
    EXPECT_EQ(cudaGetDeviceProperties(&props, 2), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Api, NoDeviceGivesZeroCountAndNoDeviceError)
{
    cudacpu::configure_devices({});
    // Starts at -1 so that the zero checked below must have been written by the failing call.
    int count = -1;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
    EXPECT_EQ(count, 0);
    CUcontext other = nullptr;
    EXPECT_EQ(cuCtxCreate(&other, 0, 0), CUDA_ERROR_INVALID_DEVICE);
}

// Follows the context stack of this thread through create, push, pop and destroy, and checks that
// another thread starts with an empty stack of its own.
TEST_F(Api, ContextStackIsPerThreadAndBalanced)
{
    CUcontext current = nullptr;
    ASSERT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    EXPECT_EQ(current, context);  // cuCtxCreate made it current

    CUcontext second = nullptr;
    ASSERT_EQ(cuCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    // The stack now holds the fixture's context, second, and the fixture's context again, so one
    // pop returns that last entry and leaves second current.
    ASSERT_EQ(cuCtxPushCurrent(context), CUDA_SUCCESS);
    CUcontext popped = nullptr;
    ASSERT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    EXPECT_EQ(popped, context);
    cuCtxGetCurrent(&current);
    EXPECT_EQ(current, second);

    std::thread([&] {
        // Starts non-null, so a null afterwards shows that the call wrote it.
        CUcontext seen = context;
        cuCtxGetCurrent(&seen);
        EXPECT_EQ(seen, nullptr);
        CUdevice device = -1;
        EXPECT_EQ(cuCtxGetDevice(&device), CUDA_ERROR_INVALID_CONTEXT);
        EXPECT_EQ(cuCtxPopCurrent(nullptr), CUDA_ERROR_INVALID_CONTEXT);
        // The same context may be current on two threads at once: second is still current on the
        // main thread here.
        EXPECT_EQ(cuCtxPushCurrent(second), CUDA_SUCCESS);
        EXPECT_EQ(cuCtxGetDevice(&device), CUDA_SUCCESS);
        EXPECT_EQ(device, 0);
        EXPECT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
    }).join();

    // Destroying the current context pops it; a destroyed context cannot be pushed again.
    ASSERT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
    cuCtxGetCurrent(&current);
    EXPECT_EQ(current, context);
    EXPECT_EQ(cuCtxPushCurrent(second), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxDestroy(second), CUDA_ERROR_INVALID_CONTEXT);
}

// Streams made through the runtime attach to the current context, and destroying that context
// invalidates them without a separate destroy call.
TEST_F(Api, StreamsBelongToTheirContextAndDieWithIt)
{
    CUcontext owner = nullptr;
    ASSERT_EQ(cuStreamGetCtx(stream, &owner), CUDA_SUCCESS);
    EXPECT_EQ(owner, context);

    CUcontext second = nullptr;
    ASSERT_EQ(cuCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    ASSERT_EQ(cuStreamGetCtx(other, &owner), CUDA_SUCCESS);
    EXPECT_EQ(owner, second);

    // Only one stream belongs to second, so its destruction must lower the count by exactly one.
    const auto before = cudacpu::counters().live_streams;
    ASSERT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
    EXPECT_EQ(cudacpu::counters().live_streams, before - 1);
    EXPECT_EQ(cuStreamGetCtx(other, &owner), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cudaStreamDestroy(other), cudaErrorInvalidResourceHandle);

    // The fixture's context is current again after the destroy, so this stream is made there. The
    // driver call can destroy it because both APIs share the handle.
    cudaStream_t third = nullptr;
    ASSERT_EQ(cudaStreamCreate(&third), cudaSuccess);
    EXPECT_NE(third, other) << "a stream handle just destroyed is not handed out again";
    EXPECT_EQ(cuStreamDestroy(third), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(third), CUDA_ERROR_INVALID_HANDLE);
}

/// Makes and destroys a stream in the current context.
void stream_round()
{
    cudaStream_t s = nullptr;
    ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(s), cudaSuccess);
}

/// Makes a context with 16 streams and destroys it: a plug-in's device cache loaded and unloaded.
void context_round()
{
    CUcontext c = nullptr;
    ASSERT_EQ(cuCtxCreate(&c, 0, 0), CUDA_SUCCESS);
    for (int i = 0; i < 16; ++i) {
        cudaStream_t s = nullptr;
        ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
    }
    // The 16 streams are deliberately not destroyed one by one: the context has to take them
    // along.
    ASSERT_EQ(cuCtxDestroy(c), CUDA_SUCCESS);
}

TEST_F(Api, DestroyedContextsAndStreamsLeaveNothingBehind)
{
    // A host that makes a stream per frame, or loads and unloads a plug-in with its context and 16
    // streams, must not grow with the rounds.
    struct Case {
        const char* what;
        void (*make_and_destroy)();
    };
    // Both functions return void, as the ASSERT macros inside them require.
    const Case cases[] = {{"a stream", stream_round}, {"a context with 16 streams", context_round}};
    constexpr int rounds = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < rounds; ++round)
            c.make_and_destroy();  // the layer's containers grown, and the destroyed records it keeps a while
        // The 200 rounds before this reading serve as warm-up, so only growth that continues
        // afterwards is measured. The uordblks field gives the bytes malloc currently has in use.
        const std::size_t before = mallinfo2().uordblks;
        for (int round = 0; round < rounds; ++round)
            c.make_and_destroy();
        // The unsigned difference wraps when memory has shrunk, and the cast turns it back into a
        // negative number, which passes the limit.
        const auto kept = static_cast<std::ptrdiff_t>(mallinfo2().uordblks - before);
        // The limit allows for noise but not for a steady leak: 21 bytes lost per round would make
        // 4200 bytes over 200 rounds.
        EXPECT_LE(kept, 4096) << kept << " bytes kept over " << rounds << " rounds";
    }
}

// Covers two stale handles: a stream destroyed at once, and a context destroyed while it is still
// on another thread's stack. Both must answer with errors even after their records have been
// freed.
TEST_F(Api, AStaleHandleAnswersAnErrorOnceItsRecordIsFreed)
{
    // Handles are the addresses of the layer's records; a freed record is never read through one.
    cudaStream_t stale_stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stale_stream), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(stale_stream), cudaSuccess);

    // A context current on a thread while another thread destroys it.
    CUcontext stale_context = nullptr;
    ASSERT_EQ(cuCtxCreate(&stale_context, 0, 0), CUDA_SUCCESS);
    // Creation made the context current here too. The pop leaves it current on the user thread
    // alone, and the fixture's context serves the rounds below.
    ASSERT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex: 1 means the user thread has pushed the context, 2 that it has been
    // destroyed and the rounds are over.
    int step = 0;
    std::thread user([&] {
        ASSERT_EQ(cuCtxPushCurrent(stale_context), CUDA_SUCCESS);
        std::unique_lock lock(mutex);
        step = 1;
        changed.notify_all();
        // Waiting releases the mutex, which lets the main thread see step 1 and later set step 2.
        changed.wait(lock, [&] { return step == 2; });
        CUdevice device = -1;
        // A destroyed context that is still current gives its own error, unlike the
        // invalid-context error for an empty stack.
        EXPECT_EQ(cuCtxGetDevice(&device), CUDA_ERROR_CONTEXT_IS_DESTROYED);
        int runtime_device = -1;
        EXPECT_EQ(cudaGetDevice(&runtime_device), cudaErrorContextIsDestroyed);
        void* memory = nullptr;
        EXPECT_EQ(cudaMalloc(&memory, 16), cudaErrorContextIsDestroyed);
        // The stale entry can still be popped, so the thread leaves its stack balanced.
        EXPECT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
    }
    ASSERT_EQ(cuCtxDestroy(stale_context), CUDA_SUCCESS);
    // More rounds than the layer keeps destroyed records for: both records are freed, and none of these
    // objects is live to be handed either address.
    for (int round = 0; round < 100; ++round)
        context_round();
    {
        // Changing the step under the mutex keeps the waiter from missing it between testing the
        // condition and going to sleep.
        std::lock_guard lock(mutex);
        step = 2;
    }
    changed.notify_all();
    user.join();

    // From here the handles are used after their records have gone, through both the driver and
    // the runtime calls.
    CUcontext owner = nullptr;
    EXPECT_EQ(cuStreamGetCtx(stale_stream, &owner), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cudaStreamSynchronize(stale_stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMemsetAsync(device_buffer<int>(1), 0, sizeof(int), stale_stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(stale_stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cuCtxPushCurrent(stale_context), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxDestroy(stale_context), CUDA_ERROR_INVALID_CONTEXT);
    // Clears the error that the failed runtime calls above left behind.
    cudaGetLastError();
}

TEST_F(Api, ARuntimeStreamsPrimaryContextCanBePushed)
{
    // What a library does with a stream a host made through the runtime, with no context current: find
    // its context and push it.
    CUcontext fixture_context = nullptr;
    // With the stack empty, the runtime has to fall back on the device's primary context for the
    // new stream.
    ASSERT_EQ(cuCtxPopCurrent(&fixture_context), CUDA_SUCCESS);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    CUcontext context = nullptr;
    ASSERT_EQ(cuStreamGetCtx(stream, &context), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxPushCurrent(context), CUDA_SUCCESS);
    CUdevice device = -1;
    EXPECT_EQ(cuCtxGetDevice(&device), CUDA_SUCCESS);
    EXPECT_EQ(device, 0);
    CUcontext popped = nullptr;
    EXPECT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    EXPECT_EQ(popped, context);
    // The primary context is distinct from the one the fixture made with cuCtxCreate.
    EXPECT_NE(context, fixture_context);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    // Puts back the context popped at the start, so the fixture finds its stack as it left it.
    EXPECT_EQ(cuCtxPushCurrent(fixture_context), CUDA_SUCCESS);
}

// Walks two events through their life: unrecorded, recorded, complete and destroyed, with an
// invalid-handle error at either end.
TEST_F(Api, EventsCompleteWhenRecorded)
{
    cudaEvent_t start = nullptr, stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
    float ms = -1.0f;
    // Neither event has been recorded yet, so there is no time to measure between them.
    EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle);
    // The two events are recorded on different streams, the null stream and the fixture's, and can
    // still be compared.
    ASSERT_EQ(cudaEventRecord(start, nullptr), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);
    EXPECT_EQ(cudaEventQuery(stop), cudaSuccess);
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    EXPECT_GE(ms, 0.0f);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaEventSynchronize(stop), cudaErrorInvalidResourceHandle);
}

// One numeric code with its name in each API. A null driver_name marks a code that the driver call
// must reject.
struct ErrorNameCase {
    int code;
    const char* runtime_name;
    const char* driver_name;
};

// The two APIs share numbers but not always meanings: 201 is an uninitialised device to the
// runtime and an invalid context to the driver. No fixture is used, since looking up names needs
// no context.
TEST(ErrorNames, ReadAsCudaNamesThem)
{
    const ErrorNameCase cases[] = {
        {0, "cudaSuccess", "CUDA_SUCCESS"},
        {1, "cudaErrorInvalidValue", "CUDA_ERROR_INVALID_VALUE"},
        {2, "cudaErrorMemoryAllocation", "CUDA_ERROR_OUT_OF_MEMORY"},
        {200, "cudaErrorInvalidKernelImage", "CUDA_ERROR_INVALID_IMAGE"},
        {201, "cudaErrorDeviceUninitialized", "CUDA_ERROR_INVALID_CONTEXT"},
        {301, "cudaErrorFileNotFound", "CUDA_ERROR_FILE_NOT_FOUND"},
        {400, "cudaErrorInvalidResourceHandle", "CUDA_ERROR_INVALID_HANDLE"},
        {500, "cudaErrorSymbolNotFound", "CUDA_ERROR_NOT_FOUND"},
        {700, "cudaErrorIllegalAddress", "CUDA_ERROR_ILLEGAL_ADDRESS"},
        {9, "cudaErrorInvalidConfiguration", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(c.code)), c.runtime_name);
        const char* name = nullptr;
        const CUresult r = cuGetErrorName(static_cast<CUresult>(c.code), &name);
        if (c.driver_name) {
            EXPECT_EQ(r, CUDA_SUCCESS);
            EXPECT_STREQ(name, c.driver_name);
        } else {
            EXPECT_EQ(r, CUDA_ERROR_INVALID_VALUE);
        }
    }
    // An unknown code still yields readable text from the runtime, not a null pointer.
    EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");
    EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
}

// An injected failure counts calls from the moment it is set and is used up once it has struck.
TEST_F(Api, InjectedFailureHitsTheNthCallOnly)
{
    // The fixture's earlier stream does not count towards the 2: a succeeds, b fails as the second
    // call from here, and c succeeds again.
    cudacpu::fail_call("cudaStreamCreate", 2, cudaErrorMemoryAllocation);
    cudaStream_t a = nullptr, b = nullptr, c = nullptr;
    EXPECT_EQ(cudaStreamCreate(&a), cudaSuccess);
    EXPECT_EQ(cudaStreamCreate(&b), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaStreamCreate(&c), cudaSuccess);
    // Unlike the injection, this counter covers the whole test and includes the failed call: one
    // from the fixture and three from here.
    EXPECT_EQ(cudacpu::call_count("cudaStreamCreate"), 4u);  // the fixture's stream included

    cudacpu::fail_call("cuCtxPushCurrent", 1, CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuCtxPushCurrent(context), CUDA_ERROR_INVALID_CONTEXT);
    // The failed push left nothing on the stack, so the single pop below balances this one.
    EXPECT_EQ(cuCtxPushCurrent(context), CUDA_SUCCESS);
    EXPECT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
}

}  // namespace
