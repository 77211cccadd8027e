// A machine where no GPU can be used (no driver, or no device): the shipped bundle loads in a host and
// describes itself, and a frame renders as on an empty device cache: the render succeeds without a message
// to the host, and the output is the source, passed through without any GPU object. On the cuda road this
// is the machine itself (built and run where the NVIDIA driver is absent); on the cpu road the CPU layer's
// device table is emptied before the plug-in makes its device cache, once per process (CTest runs each case
// in a process of its own).
#include "render_fixture.h"

#include <utility>

namespace vantelor::ofx::testing {
namespace {

class NoDevice : public ::testing::Test {
protected:
#ifdef VANTELOR_CPU_LAYER
    void SetUp() override
    {
        cudacpu::configure_devices({});
        cudacpu::reset_counters();
        before = cudacpu::counters();
    }
    void TearDown() override
    {
        cudacpu::reset_devices();
    }

    cudacpu::Counters before;
#endif
};

TEST_F(NoDevice, TheBundleLoadsAndDescribesItself)
{
    EffectHost h(shipped_bundle());
    EXPECT_EQ(h.plugin().identifier(), "com.vantelor.halation.v7");
    EXPECT_EQ(h.plugin().describe().props().get_string(kOfxPropLabel), "Vantelor Halation 7.3.11");
    EXPECT_FALSE(h.plugin().describe_in_context(kOfxImageEffectContextFilter).params().empty());
}

TEST_F(NoDevice, AFrameIsTheSourcePassedThrough)
{
    // One pixel, one row, one column and odd sizes: the copy covers every row whole.
    const std::pair<int, int> sizes[] = {{1, 1}, {37, 1}, {1, 9}, {31, 17}};
    for (const auto& [width, height] : sizes) {
        SceneInstance effect(shipped_bundle(), width, height);
        for (const auto& m : effect.render())
            ADD_FAILURE() << width << "x" << height << ": " << m.type << " " << m.id << " " << m.text;
        EXPECT_FALSE(effect.instance->last_render_was_identity()) << "the effect's own render ran";
        EXPECT_EQ(effect.output(), floats(night_scene(width, height))) << width << "x" << height;
    }
#ifdef VANTELOR_CPU_LAYER
    const auto after = cudacpu::counters();
    EXPECT_EQ(after.module_loads, 0u);
    EXPECT_EQ(after.launches, 0u);
    EXPECT_EQ(after.live_streams, before.live_streams);
    EXPECT_EQ(after.live_allocations, before.live_allocations);
    EXPECT_EQ(after.live_arrays, before.live_arrays);
    EXPECT_EQ(cudacpu::call_count("cudaMallocArray") + cudacpu::call_count("cudaMalloc"), 0u)
        << "no GPU object is made without a device";
#endif
}

}  // namespace
}  // namespace vantelor::ofx::testing
