// Context records of command queues and the CUDA call check.

#include "gpu_fixture.h"

#include "vantelor/gpu/cuda/context.h"

#include <regex>
#include <stdexcept>
#include <string>

namespace {

using vantelor::cuda::check_cuda_call;
using vantelor::cuda::Context;

// Starts from null, so an empty context stack gives null. The tests compare this value before and
// after a call to see whether pushes and pops balanced.
CUcontext current()
{
    CUcontext c = nullptr;
    cuCtxGetCurrent(&c);
    return c;
}

TEST(CheckCudaCall, SuccessDoesNothingAndFailuresReadAsFixed)
{
    // Zero is the success value of both the runtime's and the driver's result types, so one check
    // serves calls of either kind.
    EXPECT_NO_THROW(check_cuda_call(0, "cudaMalloc(&p, n)", 12, "src/platforms/cuda/Memory.cpp", "k"));
    EXPECT_EQ(
        thrown_text([] { check_cuda_call(2, "cudaMalloc(&p, n)", 12, "src/platforms/cuda/Memory.cpp", "k"); }),
        "CUDA error at src/platforms/cuda/Memory.cpp:12 2(cudaErrorMemoryAllocation), kernel: k; : cudaMalloc(&p, n)");
    // Driver results are named by the runtime's name of the same number.
    EXPECT_EQ(thrown_text([] { check_cuda_call(CUDA_ERROR_NOT_FOUND, "cuModuleGetFunction(...)", 3, "f.cpp"); }),
              "CUDA error at f.cpp:3 500(cudaErrorSymbolNotFound), kernel: ; : cuModuleGetFunction(...)");
    // The folders of the machine that built the layer are left out: the text reaches the user.
    const std::pair<const char*, const char*> files[] = {
        {"/home/builder/src/vantelor/gpu/src/platforms/cuda/Texture.cpp", "src/platforms/cuda/Texture.cpp"},
        {"C:\\build\\src\\gpu\\src\\platforms\\cuda\\Texture.cpp", "src\\platforms\\cuda\\Texture.cpp"},
        // Headers, below a folder named src or not, and as a compiler cache names them, relative to the build.
        {"/home/builder/src/vantelor/gpu/include/vantelor/gpu/kernels/cuda/texture2d.h",
         "include/vantelor/gpu/kernels/cuda/texture2d.h"},
        {"/opt/build/gpu/include/vantelor/gpu/kernels/cuda/texture2d.h",
         "include/vantelor/gpu/kernels/cuda/texture2d.h"},
        {"../../gpu/include/vantelor/gpu/kernels/cuda/texture2d.h", "include/vantelor/gpu/kernels/cuda/texture2d.h"},
        {"C:\\src\\gpu\\include\\vantelor\\gpu\\cuda\\context.h", "include\\vantelor\\gpu\\cuda\\context.h"},
        // A layout with neither folder: the file's name alone.
        {"/home/builder/work/Texture.cpp", "Texture.cpp"},
        {"D:\\work\\Texture.cpp", "Texture.cpp"},
        {"Texture.cpp", "Texture.cpp"},
    };
    // The kernel argument is left out here, so the expected text has nothing between "kernel: "
    // and the semicolon. A path keeps its own kind of slash after it is cut.
    for (const auto& [file, named] : files)
        EXPECT_EQ(thrown_text([&] { check_cuda_call(1, "cudaMallocArray(...)", 7, file); }),
                  std::string("CUDA error at ") + named +
                      ":7 1(cudaErrorInvalidValue), kernel: ; : cudaMallocArray(...)");
}

// The context records outlive a test's streams, whose addresses a later test may be handed again: each case
// starts without them.
using ContextRecords = GpuTest;

TEST_F(ContextRecords, TheDriverIsAskedOncePerQueue)
{
    // Calls are compared with this starting count and not with zero, so calls made before this
    // point don't matter.
    const auto asked = cudacpu::call_count("cuStreamGetCtx");
    const Context first(stream);
    // The same stream again: its record is already kept, so this one must be filled without a
    // driver call, yet give the same context, device and limits.
    const Context second(stream);
    EXPECT_EQ(cudacpu::call_count("cuStreamGetCtx"), asked + 1);
    EXPECT_EQ(first.get_command_context(), context);
    EXPECT_EQ(second.get_command_context(), context);
    EXPECT_EQ(second.get_device_id(), 0);
    EXPECT_TRUE(second.is_half_float_supported());
    EXPECT_EQ(second.get_block_max_size(), 1024u);
    EXPECT_EQ(second.get_max_thread_dims(), (std::array<int, 3>{1024, 1024, 64}));
    EXPECT_EQ(second.get_cu_command_queue(), stream);

    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    // The record belongs to the queue and not to its context. This stream lives in the same
    // context as the first, but still costs one driver call of its own, which makes two in all.
    const Context third(other);
    EXPECT_EQ(cudacpu::call_count("cuStreamGetCtx"), asked + 2);
    EXPECT_EQ(third.get_command_context(), context);
}

TEST_F(ContextRecords, HalfFloatSupportFollowsComputeCapability)
{
    // Compute capability 6.1 stands for a device with half floats and 3.5 for one without. Their
    // order in the table gives them device ids 0 and 1, which is why the loop expects support
    // where device == 0.
    cudacpu::DeviceConfig pascal, kepler;
    pascal.major = 6;
    pascal.minor = 1;
    kepler.major = 3;
    kepler.minor = 5;
    cudacpu::configure_devices({pascal, kepler});
    for (int device : {0, 1}) {
        CUcontext c = nullptr;
        // Creating a context also makes it current, so the stream created next belongs to this
        // device. The record must then find the device through the stream.
        ASSERT_EQ(cuCtxCreate(&c, 0, device), CUDA_SUCCESS);
        cudaStream_t s = nullptr;
        ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
        const Context ctx(s);
        EXPECT_EQ(ctx.get_device_id(), device);
        EXPECT_EQ(ctx.is_half_float_supported(), device == 0);
        // Destroying a context that is current also takes it off the stack, so the next turn
        // starts from the same stack as this one.
        ASSERT_EQ(cuCtxDestroy(c), CUDA_SUCCESS);
    }
}

TEST_F(ContextRecords, AFailedPropertyQueryIsReportedAndNothingIsKept)
{
    // Zero limits kept for the queue would store its half textures as floats for good.
    cudacpu::fail_call("cudaGetDeviceProperties", 1, cudaErrorInvalidDevice);
    // The injected failure hits the next property query and no later one, so the second
    // construction below can succeed without clearing anything.
    const std::string text = ::thrown_text([&] { Context ctx(stream); });
    // The message has to carry both the error's name and the text of the failing call, so the two
    // are looked for separately.
    EXPECT_NE(text.find("cudaErrorInvalidDevice"), std::string::npos) << text;
    EXPECT_NE(text.find("get_device_properties(&props)"), std::string::npos) << text;
    // Same queue as in the failed attempt. Real limits here show that the record was filled by a
    // new query and not taken from the broken one.
    const Context ctx(stream);
    EXPECT_TRUE(ctx.is_half_float_supported());
    EXPECT_EQ(ctx.get_block_max_size(), 1024u);
}

TEST_F(ContextRecords, TextureLimitsByType)
{
    const Context ctx(stream);
    using Size = std::array<std::uint64_t, 3>;
    // Dimensions that a type doesn't use are given as 1, not 0, so a product of the three is still
    // the number of texels.
    EXPECT_EQ(ctx.get_max_texture_size(0), (Size{131072, 1, 1}));
    EXPECT_EQ(ctx.get_max_texture_size(1), (Size{131072, 65536, 1}));
    EXPECT_EQ(ctx.get_max_texture_size(2), (Size{16384, 16384, 16384}));
    // Types 0, 1 and 2 have one, two and three dimensions. A number outside that range, above or
    // below, gives ones and doesn't throw.
    EXPECT_EQ(ctx.get_max_texture_size(3), (Size{1, 1, 1}));
    EXPECT_EQ(ctx.get_max_texture_size(-1), (Size{1, 1, 1}));
}

TEST_F(ContextRecords, FailedQueriesThrowLeaveTheStackAsItWasAndStoreNothing)
{
    const CUcontext before = current();
    // The first of two failure points: the driver can't name the stream's context, so there is no
    // context to push yet.
    cudacpu::fail_call("cuStreamGetCtx", 1, CUDA_ERROR_INVALID_HANDLE);
    const std::string text = ::thrown_text([&] { Context ctx(stream); });
    // The driver's invalid handle is 400 and is shown under the runtime's name for that number.
    // The source line is matched as any digits, so edits to Context.cpp don't break the test.
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex(
            R"(CUDA error at .*src/platforms/cuda/Context\.cpp:\d+ 400\(cudaErrorInvalidResourceHandle\), kernel: ; : cuStreamGetCtx\(get_cu_command_queue\(\), &device_ref_\.context\))")))
        << text;
    EXPECT_EQ(current(), before);

    // The second failure point comes later: the context is known and has been pushed, so the error
    // path has something to undo.
    cudacpu::fail_call("cuCtxGetDevice", 1, CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_NE(::thrown_text([&] { Context ctx(stream); }).find("cuCtxGetDevice(&device_ref_.device_id)"),
              std::string::npos);
    EXPECT_EQ(current(), before) << "the pushed context is popped on the failure path";

    // Counted after both failed attempts, so the one extra call expected below belongs to the
    // third construction alone.
    const auto asked = cudacpu::call_count("cuStreamGetCtx");
    const Context ctx(stream);  // nothing was stored: the driver is asked again
    EXPECT_EQ(cudacpu::call_count("cuStreamGetCtx"), asked + 1);
    EXPECT_EQ(ctx.get_command_context(), context);
}

TEST_F(ContextRecords, PushAndPopFailuresNameTheirCalls)
{
    // Built before any failure is set, so the pushes and pops made while the record is filled
    // can't use up the failures meant for the calls below.
    const Context ctx(stream);
    cudacpu::fail_call("cuCtxPushCurrent", 1, CUDA_ERROR_INVALID_CONTEXT);
    const std::string push = ::thrown_text([&] { ctx.push(); });
    // Cutting at "; : " leaves just the text of the call, without path, line and error name. If
    // the separator were missing, substr would throw and the test would fail as well.
    EXPECT_EQ(push.substr(push.find("; : ")), "; : cuCtxPushCurrent(get_command_context())") << push;

    // A real push, so that the pop has a context to remove.
    ctx.push();
    cudacpu::fail_call("cuCtxPopCurrent", 1, CUDA_ERROR_INVALID_CONTEXT);
    const std::string pop = ::thrown_text([&] { ctx.pop(); });
    EXPECT_EQ(pop.substr(pop.find("; : ")), "; : cuCtxPopCurrent(&(device_ref_.context))") << pop;
    // The pop that failed left the context on the stack. This one removes it and balances the push
    // above.
    ctx.pop();
}

TEST_F(ContextRecords, WithContextPopsOnEveryPath)
{
    CUcontext other = nullptr;
    ASSERT_EQ(cuCtxCreate(&other, 0, 0), CUDA_SUCCESS);  // now current, above the fixture's context
    // The queue was made in the fixture's context, so the record points there although another
    // context is current now.
    const Context ctx(stream);
    CUcontext inside = nullptr;
    ctx.with_context([&] { inside = current(); });
    EXPECT_EQ(inside, context);
    EXPECT_EQ(current(), other);
    // The exception must arrive with its own type, and the context must be popped while it passes
    // through.
    EXPECT_THROW(ctx.with_context([] { throw std::runtime_error("work failed"); }), std::runtime_error);
    EXPECT_EQ(current(), other);
    // The callback's result is handed on to the caller, which the memory query below relies on to
    // return its status.
    EXPECT_EQ(ctx.with_context([] { return 7; }), 7);

    std::size_t total = 0, free = 0;
    // The budget of 1 << 20 is 1048576 bytes on device 0. It lowers the free amount, while the
    // total stays at 12 GiB; that is written with size_t because 12 << 30 doesn't fit an int.
    cudacpu::set_memory_budget(0, 1 << 20);
    ASSERT_EQ(ctx.with_context([&] { return ctx.get_memory_info(&total, &free); }), cudaSuccess);
    EXPECT_EQ(total, std::size_t{12} << 30);
    EXPECT_EQ(free, std::size_t{1} << 20);
    // The context is current, so destroying it also takes it off the stack and the fixture's
    // context is on top again.
    ASSERT_EQ(cuCtxDestroy(other), CUDA_SUCCESS);
}

}  // namespace
