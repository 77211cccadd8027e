// The halation and bloom mixer: its layers and its arguments.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/film_bloom.h>
#include <vantelor/processing/kernels/halation_bloom_mixer.h>
#include <vantelor/processing/kernels/halation_kernel.h>

namespace {

using vantelor::HalationBloomMixer;
using vantelor::State;

// Runs the mixer with halation, bloom, both or neither switched on and compares its output with
// that of the separate stages, or with the source. The launch log shows which layers were made and
// which switches reached the final mixing pass. Tests that read the log reset the counters just
// before the mixer runs and copy the log before running a separate stage, whose launches would
// otherwise be mixed in.
class Mixer : public StageTest {
protected:
    // The basic size equals the frame's height, so the working image is not reduced and small
    // frames are processed at full size.
    static State halation_on(std::size_t height)
    {
        State state;
        state.halation_options.enabled = true;
        state.halation_options.basic_size = static_cast<float>(height);
        state.halation_options.local_diffusion.value = 40.0f;
        return state;
    }

    // Searches from the end, so it finds the final launch where a kernel ran more than once. The
    // result refers into the log passed in, which must outlive it; a kernel that never ran throws.
    const cudacpu::LaunchRecord& last_launch(const std::vector<cudacpu::LaunchRecord>& log, const std::string& name)
    {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->kernel == name)
                return *it;
        throw std::runtime_error("no launch of " + name);
    }
};

TEST_F(Mixer, HalationAloneMatchesTheHalationStage)
{
    const std::size_t w = 48, h = 32;
    const auto frame = rectangle(w, h, 20, 12, 28, 20, {3, 3, 3, 1});
    State state = halation_on(h);
    state.halation_options.mask_view.mode = true;  // reaches the mixing pass only
    const auto source = texture_of(frame, w, h);
    const auto mixed = blank(w, h);
    cudacpu::reset_counters();
    HalationBloomMixer(stream, state, source, mixed, no_wait, "").process();
    const auto log = cudacpu::launch_log();
    const auto& mix = last_launch(log, "kernel_halation_bloom_mixer");
    // Arguments 4 and 5 tell the mixing pass whether bloom and halation are on, and argument 7
    // carries halation's mask view.
    EXPECT_EQ(param<bool>(mix, 4), false);
    EXPECT_EQ(param<bool>(mix, 5), true);
    EXPECT_EQ(param<bool>(mix, 6), false);
    EXPECT_EQ(param<bool>(mix, 7), true);
    EXPECT_FALSE(param<bool>(last_launch(log, "kernel_halation_layer"), 5));  // the layer is the effect

    // The mask view of the mixer shows the glow alone: the halation stage's output less the source.
    state.halation_options.mask_view.mode = false;
    // The separate stage needs the mask view off, as it would otherwise output its highlight mask
    // and not the frame with the glow.
    const auto direct = blank(w, h);
    vantelor::HalationKernel(stream, state, source, direct, no_wait, "").process();
    const auto glow = floats_of(direct);
    const auto shown = floats_of(mixed);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Alpha is left out, because the view does not show it as a difference of the two frames.
        if (i % 4 == 3)
            continue;
        ASSERT_NEAR(shown[i], glow[i] - frame[i], 2e-3f) << i;
    }
}

TEST_F(Mixer, BothToolsOffCopiesTheSourceInOnePass)
{
    const std::size_t w = 8, h = 6;
    const auto frame = ramp(w * h, 0.01f);
    State state;
    const auto destination = blank(w, h);
    cudacpu::reset_counters();
    HalationBloomMixer(stream, state, texture_of(frame, w, h), destination, no_wait, "").process();
    // With neither tool on, the destination must still be written, and without making any layer
    // first.
    EXPECT_EQ(cudacpu::counters().launches, 1u);
    expect_frame(floats_of(destination), frame);
}

TEST_F(Mixer, BloomAloneMatchesTheBloomStage)
{
    const std::size_t w = 40, h = 24;
    const auto frame = rectangle(w, h, 16, 8, 24, 16, {2, 2, 2, 1}, {0.05f, 0.05f, 0.05f, 1});
    State state;
    state.bloom_options.enabled = true;
    state.bloom_options.basic_size = static_cast<float>(h);
    state.bloom_options.bloom.diffusion_amount.value = 20.0f;
    const auto source = texture_of(frame, w, h);
    const auto mixed = blank(w, h);
    cudacpu::reset_counters();
    HalationBloomMixer(stream, state, source, mixed, no_wait, "").process();
    const auto log = cudacpu::launch_log();
    const auto& mix = last_launch(log, "kernel_halation_bloom_mixer");
    EXPECT_EQ(param<bool>(mix, 4), true);
    EXPECT_EQ(param<bool>(mix, 5), false);
    EXPECT_EQ(param<bool>(mix, 6), false);
    EXPECT_TRUE(param<bool>(last_launch(log, "kernel_glowBlender"), 4));  // the layer is the light alone
    EXPECT_EQ(cudacpu::launch_count("kernel_halation_layer"), 0u);

    // With no mask view on, the mixer's result is the whole picture, so it is compared directly
    // with the bloom stage's output, alpha included.
    const auto direct = blank(w, h);
    vantelor::FilmBloomKernel(stream, state, source, direct, no_wait, "").process();
    const auto expected = floats_of(direct);
    const auto shown = floats_of(mixed);
    for (std::size_t i = 0; i < shown.size(); ++i)
        ASSERT_NEAR(shown[i], expected[i], 2e-3f) << i;
}

// The layers carry the source's lights as its storage holds them: in float a light far above the half range
// comes out as bright as it went in, in half at the largest half; no pixel comes out darker than it went in.
TEST_F(Mixer, LightsAboveTheHalfRangeKeepTheirLevel)
{
    const std::size_t w = 48, h = 32;
    auto frame = constant(w, h, {0.125f, 0.125f, 0.125f, 1});
    const std::size_t lights[] = {12, 30};
    // Both levels are above the largest half, 65504. The second is also close to the top of the
    // float range: adding just four such values would overflow to infinity.
    const float levels[] = {1e6f, 1e38f};
    for (std::size_t l = 0; l < 2; ++l)
        for (std::size_t c = 0; c < 3; ++c)
            frame[(16 * w + lights[l]) * 4 + c] = levels[l];
    // Both tools are on, so the lights pass through both layers and the mix.
    State state = halation_on(h);
    state.bloom_options.enabled = true;
    state.bloom_options.basic_size = static_cast<float>(h);
    for (const Format format : {Format::rgba32float, Format::rgba16float}) {
        const bool half = format == Format::rgba16float;
        SCOPED_TRACE(half ? "half" : "float");
        const auto mixed = blank(w, h, format);
        HalationBloomMixer(stream, state, texture_of(frame, w, h, format), mixed, no_wait, "").process();
        const auto out = floats_of(mixed);
        // A lower bound, since glow may add to a light. In half storage neither level fits, so the
        // bound there is the largest half.
        for (std::size_t l = 0; l < 2; ++l)
            EXPECT_GE(at(out, w, lights[l], 16, 0), half ? 65504.0f : levels[l]) << levels[l];
        // Covers the dim background and alpha as well as the lights. A NaN fails too, as no
        // comparison with it is true.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_GE(out[i], std::min(frame[i], 65504.0f)) << "component " << i;
    }
}

TEST_F(Mixer, NeedsASourceAndADestination)
{
    // Building the mixer without textures is allowed; the check comes in process(), which throws
    // when both are null and also when only the destination is.
    HalationBloomMixer mixer(stream, halation_on(8), nullptr, nullptr, no_wait, "");
    EXPECT_THROW(mixer.process(), std::invalid_argument);
    EXPECT_THROW(mixer.process(blank(4, 4), nullptr), std::invalid_argument);
}

}  // namespace
