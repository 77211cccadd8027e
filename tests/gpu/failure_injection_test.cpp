// Every CUDA call that an upload, a Gaussian blur, a resample and a read-back make, failed in turn: the
// operation reports the failure or gives the pixels of a clean run, nothing crashes, the context stack is
// left as it was and no device object outlives the operation's own objects.

#include "image_fixture.h"

#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/transfer.h"
#include "vantelor/gpu/unary_kernel.h"

#include <exception>
#include <functional>
#include <optional>
#include <string_view>

namespace {

using vantelor::TextureHolder;

/// Every API of the CPU layer that the GPU layer calls.
constexpr std::string_view apis[] = {"cuStreamGetCtx",
                                     "cuCtxGetDevice",
                                     "cuCtxPushCurrent",
                                     "cuCtxPopCurrent",
                                     "cudaGetDeviceProperties",
                                     "cuModuleLoad",
                                     "cuModuleLoadData",
                                     "cuModuleGetFunction",
                                     "cuFuncGetParamInfo",
                                     "cuFuncGetAttribute",
                                     "cuLaunchKernel",
                                     "cudaEventCreate",
                                     "cudaEventRecord",
                                     "cudaEventSynchronize",
                                     "cudaEventDestroy",
                                     "cudaMalloc",
                                     "cudaFree",
                                     "cudaMemcpyAsync",
                                     "cuMemGetAddressRange",
                                     "cudaMallocArray",
                                     "cudaMalloc3DArray",
                                     "cudaFreeArray",
                                     "cudaCreateSurfaceObject",
                                     "cudaCreateTextureObject",
                                     "cuSurfObjectDestroy",
                                     "cuTexObjectDestroy",
                                     "cudaMemcpy2DToArrayAsync",
                                     "cudaMemcpy2DFromArrayAsync",
                                     "cudaMemcpy3DAsync",
                                     "cudaMemGetInfo"};

/// Calls that release: when they fail, what they would have released stays, by definition.
bool releases(std::string_view api)
{
    return api == "cudaFree" || api == "cudaFreeArray" || api == "cuSurfObjectDestroy" || api == "cuTexObjectDestroy" ||
           api == "cudaEventDestroy";
}

class FailureInjection : public ImageTest {
protected:
    // The kinds of device objects an operation may leave behind. The defaulted comparison covers
    // all five, so a field added here is compared without further work. Contexts, streams and
    // modules aren't counted.
    struct Live {
        std::uint64_t allocations, arrays, textures, surfaces, events;
        bool operator==(const Live&) const = default;
    };

    // These are totals for the whole CPU layer and not for one operation, so a single reading
    // means little; compare two.
    static Live live()
    {
        const cudacpu::Counters c = cudacpu::counters();
        return {c.live_allocations, c.live_arrays, c.live_texture_objects, c.live_surface_objects, c.live_events};
    }

    CUcontext current_context() const
    {
        CUcontext c = nullptr;
        cuCtxGetCurrent(&c);
        return c;
    }
};

TEST_F(FailureInjection, EveryFailedCallIsReportedAndLeavesNothingBehind)
{
    const std::size_t w = 12, h = 7;
    const auto frame = ramp(w * h, 0.01f);
    const bool wait = true;  // the launches' events are part of what may fail
    using Operation = std::function<std::vector<float>()>;
    // Called inside the operations and not once before them, so the calls that make the source
    // texture are counted and failed as well.
    const auto upload = [&] {
        return TextureHolder::Make(stream,
                                   desc_of(w, h, 1, Format::rgba16float, vantelor::TextureDesc::Type::texture_2d),
                                   frame.data(), false);
    };
    // Each entry makes its textures as locals and returns plain floats. Once it returns or throws,
    // its own objects are gone, and what is still live has leaked. The lambdas refer to the locals
    // above, so the table can't outlive this test.
    const struct {
        const char* name;
        Operation run;
    } operations[] = {
        {"upload",
         [&] {
             vantelor::Rgba2Texture in(stream, frame.data(), w, h, false, true, "kernel_buffer_to_texture", wait, "");
             return floats_of(in.get_texture());
         }},
        {"Gaussian blur",
         [&] {
             const auto source = upload();
             const auto destination = blank(w, h);
             vantelor::GaussianBlur(stream, source, destination, {3.0f, 20.0f, 0.0f, 2.0f}, vantelor::ChannelOptions{},
                                    0, 0.001f, wait, "")
                 .process();
             return floats_of(destination);
         }},
        {"resample",
         [&] {
             const auto source = upload();
             // From 12 by 7 to 5 by 9, so one run shrinks the width and enlarges the height.
             const auto destination = blank(5, 9);
             vantelor::ResampleKernel(stream, source, destination, 1, wait, "").process();
             return floats_of(destination);
         }},
        {"read-back",
         [&] {
             const auto source = upload();
             // Filled with -1 so that a read-back which claims success without writing leaves
             // values that stand out from the clean pixels.
             std::vector<float> out(w * h * 4, -1.0f);
             vantelor::RgbaFromTexture(stream, out.data(), source, false, true, "kernel_texture_to_buffer", wait, "");
             return out;
         }},
    };

    for (const auto& operation : operations) {
        // A clean run: its pixels, and how often it calls each API.
        vantelor::clear_function_caches();
        vantelor::cuda::clear_context_records();
        cudacpu::reset_counters();
        const std::vector<float> clean = operation.run();
        std::vector<std::pair<std::string_view, std::uint64_t>> calls;
        // An API with no calls is dropped, as there is nothing to fail in it.
        for (const std::string_view api : apis)
            if (const std::uint64_t n = cudacpu::call_count(api))
                calls.emplace_back(api, n);
        // Without any calls the loops below would do nothing and the test would pass without
        // checking a thing.
        ASSERT_FALSE(calls.empty());

        // An API that the clean run called three times gets three runs, failing its first, second
        // and third call in turn.
        for (const auto& [api, count] : calls)
            for (std::uint64_t nth = 1; nth <= count; ++nth) {
                SCOPED_TRACE(testing::Message() << operation.name << ": call " << nth << " of " << api << " fails");
                // Caches and records are forgotten, so the queries and module loads are made again.
                vantelor::clear_function_caches();
                vantelor::cuda::clear_context_records();
                cudacpu::reset_counters();
                // Read after the caches are emptied, so objects released by that don't blur the
                // comparison.
                const Live before = live();
                // The number 2 means out of memory to both the runtime and the driver, so one
                // value suits every API in the table.
                cudacpu::fail_call(api, static_cast<unsigned>(nth), 2);
                // Stays empty when the operation throws, which tells a reported failure from a run
                // that claims success.
                std::optional<std::vector<float>> pixels;
                std::string error;
                try {
                    pixels = operation.run();
                } catch (const std::exception& e) {
                    error = e.what();
                }
                // Cleared before the checks, because the pops further down go through the CPU
                // layer too and must not meet a failure that is still waiting.
                cudacpu::clear_failures();
                if (pixels) {
                    // An operation may survive a failed call, but then its result must equal the
                    // clean run exactly. An ASSERT ends the test at the first wrong picture.
                    ASSERT_EQ(*pixels, clean) << "reported success with other pixels";
                } else {
                    EXPECT_FALSE(error.empty());
                }
                // A pop that fails leaves its context on the stack by its nature, so the stack
                // can't be checked for that API.
                if (api != "cuCtxPopCurrent") {
                    EXPECT_EQ(current_context(), context) << "the context stack changed";
                }
                // Takes off whatever a failed pop left, so the next run starts with the fixture's
                // context on top. The test for null ends the loop if that context isn't on the
                // stack at all.
                while (current_context() != context && current_context())
                    cuCtxPopCurrent(nullptr);
                // When the release itself was failed, the object has to stay. For all other calls
                // the five counts must be back where they started, whether the operation succeeded
                // or threw.
                if (!releases(api)) {
                    EXPECT_EQ(live(), before) << "device objects outlive the operation";
                }
            }
    }
}

}  // namespace
