// The output blend stage: the mix with the unprocessed frame, and its place in the post stages.

#include "chain_fixture.h"
#include "mask_state.h"

#include <vantelor/processing/film.h>
#include <vantelor/processing/kernels/output_blend.h>

#include <limits>
#include <stdexcept>

namespace {

using vantelor::State;

class OutputBlend : public ChainTest {};

TEST_F(OutputBlend, MixesTheProcessedFrameWithTheOriginal)
{
    const std::vector<float> processed = {1.0f, 0.0f, 2.0f, 1.0f};
    const std::vector<float> original = {0.0f, 1.0f, 0.0f, 0.5f};
    for (const float opacity : {0.0f, 25.0f, 100.0f}) {
        State state;
        state.output.opacity.value = opacity;
        vantelor::OutputBlendKernel blend(stream, state, texture_of(original, 1, 1), nullptr, nullptr, false, "");
        const auto out = run(blend, processed, 1, 1);
        const float a = opacity / 100.0f;
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(out[c], original[c] + a * (processed[c] - original[c]), 1e-6f) << opacity;
    }
}

// At the ends the blend is exactly one frame or the other, however far apart the two are: a light the
// chain brought down from 1e16 is not lost to the difference, nor an infinite original turned to NaN.
TEST_F(OutputBlend, FullOpacityGivesTheProcessedFrameAndNoneTheOriginal)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> processed = {65504.0f, inf, 2.0f, 1.0f};
    const std::vector<float> original = {1e16f, inf, inf, 1.0f};
    for (const float opacity : {0.0f, 100.0f}) {
        State state;
        state.output.opacity.value = opacity;
        vantelor::OutputBlendKernel blend(stream, state, texture_of(original, 1, 1), nullptr, nullptr, false, "");
        EXPECT_EQ(run(blend, processed, 1, 1), opacity > 0.0f ? processed : original) << opacity;
    }
}

TEST_F(OutputBlend, WithoutTheOriginalNothingRuns)
{
    vantelor::OutputBlendKernel blend(stream, State{}, nullptr, nullptr, nullptr, false, "");
    cudacpu::reset_counters();
    EXPECT_THROW(run(blend, constant(1, 1, {1, 1, 1, 1}), 1, 1), std::logic_error);
    EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_output_blend"), 0u);
}

TEST_F(OutputBlend, FilmHandsItTheFramesSource)
{
    // Only the output record present: the post stage is the blend, always on, and it reads the film's own
    // source, not the base's result.
    State state = vantelor::test::state_without_tools();
    state.output.present = true;
    state.output.opacity.value = 0.0f;
    state.vignette_options.present = true;
    state.vignette_options.enabled = true;
    state.vignette_options.exposure.value = -2.0f;
    const auto frame = constant(5, 3, {0.5f, 0.5f, 0.5f, 1.0f});
    vantelor::processor::Film film(stream, state);
    const auto destination = blank(5, 3);
    cudacpu::reset_counters();
    film.process(texture_of(frame, 5, 3), destination, false);
    EXPECT_EQ(cudacpu::launch_count("kernel_vignette"), 1u);
    EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_output_blend"), 1u);
    expect_constant(floats_of(destination), {0.5f, 0.5f, 0.5f, 1.0f}, 1e-6f);
}

}  // namespace
