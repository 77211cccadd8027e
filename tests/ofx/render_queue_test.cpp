// Which command queue a frame runs on: the host's stream, or queues of the device cache taken in turn
// over the devices and returned after every frame. The cache is made on the first frame without a host
// stream and goes with the plug-in; a case that makes one leaves the thread's contexts as it found them, so
// the cases share a process.
#include "render_fixture.h"

#include <memory>
#include <set>

namespace vantelor::ofx::testing {
namespace {

/// The streams that the launches since the last counter reset ran on.
std::set<CUstream> launch_streams()
{
    std::set<CUstream> streams;
    for (const auto& launch : cudacpu::launch_log())
        streams.insert(launch.stream);
    return streams;
}

/// The context current on this thread, or null.
CUcontext current_context()
{
    CUcontext current = nullptr;
    EXPECT_EQ(cuCtxGetCurrent(&current), CUDA_SUCCESS);
    return current;
}

TEST(RenderQueues, WithoutAHostStreamFramesTakeTheDevicesInTurnAndReturnTheirQueues)
{
    cudacpu::configure_devices({cudacpu::DeviceConfig{}, cudacpu::DeviceConfig{}});
    auto effect = std::make_unique<SceneInstance>(shipped_bundle(), 24, 16);
    std::vector<CUstream> frames;
    std::uint64_t contexts = 0;
    for (int frame = 0; frame < 40; ++frame) {
        cudacpu::reset_counters();
        ASSERT_TRUE(effect->render().empty());
        const auto streams = launch_streams();
        ASSERT_EQ(streams.size(), 1u) << "one queue per frame";
        frames.push_back(*streams.begin());
        if (frame == 1)
            contexts = cudacpu::counters().live_contexts;
    }
    // A queue that was not returned would leave the next frame of its device another one, and after 16
    // frames a further context.
    EXPECT_NE(frames[0], frames[1]);
    for (std::size_t i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], frames[i - 2]) << "frame " << i;
    EXPECT_EQ(cudacpu::counters().live_contexts, contexts);
    // The cache's contexts never stay current on the host's thread: they would take the host's own CUDA calls,
    // and fail them once the plug-in unloads and destroys them.
    EXPECT_EQ(current_context(), nullptr);
    effect.reset();
    EXPECT_EQ(current_context(), nullptr);
    cudacpu::reset_devices();
}

TEST(RenderQueues, WithAHostStreamTheFrameStaysOnItAndOnDeviceMemory)
{
    SceneInstance reference(shipped_bundle(), 24, 16);
    SceneInstance effect(shipped_bundle(), 24, 16);
    RenderOptions device;
    device.device_memory = true;
    const auto streams_before = cudacpu::counters().live_streams;
    cudacpu::reset_counters();
    const auto messages = effect.render(device);
    for (const auto& m : messages)
        ADD_FAILURE() << m.type << " " << m.text;
    EXPECT_EQ(launch_streams().size(), 1u);
    EXPECT_EQ(cudacpu::counters().live_streams, streams_before) << "no device cache was made";
    const auto wrapped = cudacpu::call_count("cuMemGetAddressRange");

    cudacpu::reset_counters();
    ASSERT_TRUE(reference.render().empty());
    EXPECT_EQ(wrapped, cudacpu::call_count("cuMemGetAddressRange") + 2) << "device frames are used where they are";
    EXPECT_EQ(effect.output(), reference.output());
}

TEST(RenderQueues, AHostThatHandsAFreshStreamPerFrameLoadsTheModuleOnce)
{
    SceneInstance effect(shipped_bundle(), 24, 16);
    RenderOptions device;
    device.device_memory = true;
    ASSERT_TRUE(effect.render(device).empty());
    const auto modules = cudacpu::counters().live_modules;
    cudacpu::reset_counters();
    for (int frame = 1; frame < 100; ++frame)
        ASSERT_TRUE(effect.render(device).empty()) << "frame " << frame;
    EXPECT_EQ(cudacpu::counters().live_modules, modules);
    EXPECT_EQ(cudacpu::counters().module_loads, 0u);
    EXPECT_EQ(cudacpu::counters().function_lookups, 0u);
}

TEST(RenderQueues, AnUnloadedEffectLeavesNoDeviceMemoryContextsStreamsOrModules)
{
    // Each round loads the plug-in, renders, and unloads it again: whatever the plug-in made goes with it,
    // device memory kept for reuse included, and the kernel module it loaded into the host's own context,
    // which the host keeps. Frames on the device cache's queues leave the cache's context current on the
    // host's thread, which then makes its stream there.
    struct Case {
        const char* what;
        bool device_cache;
    };
    const Case cases[] = {{"host streams", false}, {"device cache, then a host stream", true}};
    for (const Case& c : cases) {
        const auto before = cudacpu::counters();
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            {
                SceneInstance effect(shipped_bundle(), 24, 16);
                if (c.device_cache) {
                    ASSERT_TRUE(effect.render().empty());
                }
                RenderOptions device;
                device.device_memory = true;
                ASSERT_TRUE(effect.render(device).empty());
            }
            const auto after = cudacpu::counters();
            EXPECT_EQ(after.device_bytes_pooled, 0u);
            EXPECT_EQ(after.device_bytes_in_use, before.device_bytes_in_use);
            EXPECT_EQ(after.live_contexts, before.live_contexts);
            EXPECT_EQ(after.live_streams, before.live_streams);
            EXPECT_EQ(after.live_modules, before.live_modules);
            EXPECT_EQ(after.live_allocations, before.live_allocations);
            EXPECT_EQ(after.live_arrays, before.live_arrays);
            EXPECT_EQ(after.live_texture_objects, before.live_texture_objects);
            EXPECT_EQ(after.live_surface_objects, before.live_surface_objects);
        }
    }
}

TEST(RenderQueuesDeathTest, AHostThatExitsWithTheEffectLoadedEndsCleanly)
{
    // The plug-in's device cache and caches are destroyed by the exit's static destructors, after the
    // thread's own thread-local objects (the layer's context stack among them). The sanitizers' builds see
    // a read of freed memory there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static SceneInstance* kept = new SceneInstance(shipped_bundle(), 24, 16);
            RenderOptions device;
            device.device_memory = true;
            const bool rendered = kept->render().empty() && kept->render(device).empty();
            std::exit(rendered ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantelor::ofx::testing
