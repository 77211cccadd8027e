// The halation stages in the film chain: the halation stage, or the halation-bloom mixer when both tools
// are present, built from the presence bytes and switched by the tools' enabled flags.

#include "chain_fixture.h"
#include "mask_state.h"

#include <vantelor/processing/film.h>

namespace {

using vantelor::State;
using vantelor::processor::Film;
using vantelor::test::state_without_tools;

class BaseHalation : public ChainTest {
protected:
    /// Runs a film over a small frame with one light and returns the output.
    std::vector<float> render(const State& state)
    {
        Film film(stream, state);
        const auto source = texture_of(light_frame(), 24, 16);
        const auto destination = blank(24, 16);
        cudacpu::reset_counters();
        film.process(source, destination, false);
        return floats_of(destination);
    }

    static std::vector<float> light_frame()
    {
        std::vector<float> frame(24 * 16 * 4, 0.0f);
        for (std::size_t i = 3; i < frame.size(); i += 4)
            frame[i] = 1.0f;
        for (std::size_t y = 6; y < 10; ++y)
            for (std::size_t x = 10; x < 14; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    frame[(y * 24 + x) * 4 + c] = 4.0f;
        return frame;
    }

    static State with_halation(bool enabled)
    {
        State state = state_without_tools();
        state.halation_options.present = true;
        state.halation_options.enabled = enabled;
        state.halation_options.basic_size = 16.0f;
        state.halation_options.local_diffusion.value = 40.0f;
        return state;
    }
};

TEST_F(BaseHalation, HalationStageFollowsItsSwitch)
{
    for (const bool enabled : {false, true}) {
        const auto out = render(with_halation(enabled));
        EXPECT_EQ(cudacpu::launch_count("kernel_halation_layer"), enabled ? 1u : 0u);
        EXPECT_EQ(cudacpu::launch_count("kernel_halation_bloom_mixer"), 0u);
        // The glow reaches the chain's output only when the stage runs.
        EXPECT_EQ(out[(8 * 24 + 16) * 4] > 0.01f, enabled);
    }
}

TEST_F(BaseHalation, WithBloomPresentTheMixerRunsInstead)
{
    State state = with_halation(true);
    state.bloom_options.present = true;
    const auto out = render(state);
    EXPECT_EQ(cudacpu::launch_count("kernel_halation_bloom_mixer"), 1u);
    EXPECT_EQ(cudacpu::launch_count("kernel_halation_layer"), 1u);
    EXPECT_GT(out[(8 * 24 + 16) * 4], 0.01f);

    // Both tools off: the mixer stays on and only copies.
    state.halation_options.enabled = false;
    EXPECT_EQ(render(state), light_frame());
    EXPECT_EQ(cudacpu::launch_count("kernel_halation_bloom_mixer"), 1u);
    EXPECT_EQ(cudacpu::launch_count("kernel_halation_layer"), 0u);

    // Bloom alone: the mixer renders its layer and nothing of halation.
    state.bloom_options.enabled = true;
    state.bloom_options.basic_size = 16.0f;
    const auto bloomed = render(state);
    EXPECT_EQ(cudacpu::launch_count("kernel_glowBlender"), 1u);
    EXPECT_EQ(cudacpu::launch_count("kernel_halation_layer"), 0u);
    EXPECT_GT(bloomed[(8 * 24 + 16) * 4], 0.01f);
}

TEST_F(BaseHalation, BloomWithoutHalationIsItsOwnStage)
{
    State state = state_without_tools();
    state.bloom_options.present = true;
    state.bloom_options.basic_size = 16.0f;
    for (const bool enabled : {false, true}) {
        state.bloom_options.enabled = enabled;
        const auto out = render(state);
        EXPECT_EQ(cudacpu::launch_count("kernel_glowBlender"), enabled ? 1u : 0u);
        EXPECT_EQ(cudacpu::launch_count("kernel_halation_bloom_mixer"), 0u);
        EXPECT_EQ(out[(8 * 24 + 16) * 4] > 0.01f, enabled);
    }
}

}  // namespace
