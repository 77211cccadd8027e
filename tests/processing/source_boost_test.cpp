// Source boost: exposure compensation and the developer's tone and colour.

#include "chain_fixture.h"

#include <vantelor/processing/kernels/source_boost.h>

namespace {

using vantelor::SourceBoost;
using vantelor::State;

// Runs the source boost on a list of RGBA pixels laid out as an image one row high. Each call
// builds a new kernel from the state, so a test can change the state between calls and compare
// results. The bound arguments are read by kernel name and index, after the run that set them.
class SourceBoostTest : public ChainTest {
protected:
    std::vector<float> boosted(const State& state, const std::vector<float>& frame)
    {
        SourceBoost kernel(stream, state, nullptr, nullptr, no_wait, "");
        return run(kernel, frame, frame.size() / 4, 1);
    }
};

TEST_F(SourceBoostTest, DefaultsCopyAndBindTheDeveloperSwitch)
{
    const auto frame = ramp(7, 0.05f);
    State state;
    EXPECT_EQ(boosted(state, frame), frame);
    // Reads what the run just above has bound, so it has to follow that call and come before the
    // next.
    EXPECT_FALSE(argument<bool>("kernel_vantelor_source_boost", 7));
    state.input.developer.enabled = true;
    EXPECT_EQ(boosted(state, frame), frame);  // a developer at its defaults changes nothing either
    EXPECT_TRUE(argument<bool>("kernel_vantelor_source_boost", 7));
    EXPECT_FLOAT_EQ(argument<float>("kernel_vantelor_source_boost", 5), 1.0f);
}

TEST_F(SourceBoostTest, ExposureIsInStops)
{
    State state;
    state.input.camera.exposure.compensation = -1.0f;
    const auto out = boosted(state, {0.8f, 0.4f, 0.2f, 0.5f});
    // One stop down halves the colours, 0.8 to 0.4, and leaves alpha at 0.5. The argument checked
    // next holds the stops, not the factor 0.5.
    EXPECT_EQ(out, (std::vector<float>{0.4f, 0.2f, 0.1f, 0.5f}));
    EXPECT_EQ(argument<float>("kernel_vantelor_source_boost", 2), -1.0f);
}

TEST_F(SourceBoostTest, ContrastPivotsOnTheMidtonePoint)
{
    State state;
    state.input.developer.enabled = true;
    state.input.developer.contrast.value = 100.0f;  // exponent 2
    const auto out =
        boosted(state, {0.18f, 0.18f, 0.18f, 1, 0.36f, 0.36f, 0.36f, 1, 0.09f, 0.09f, 0.09f, 1, 0, 0, 0, 1});
    EXPECT_NEAR(out[0], 0.18f, 1e-6f);
    // The curve is pivot * (x / pivot)^2: 0.18 * 2^2 = 0.72, and 0.18 * 0.5^2 = 0.045 for the next
    // pixel. Black must stay exactly 0.
    EXPECT_NEAR(out[4], 0.72f, 1e-5f);
    EXPECT_NEAR(out[8], 0.045f, 1e-6f);
    EXPECT_EQ(out[12], 0.0f);
    state.input.developer.midtone_point.value = 50.0f;  // pivot one stop up
    // With the pivot moved to 0.36 this value stays put; at the old pivot it would become 0.72.
    EXPECT_NEAR(boosted(state, {0.36f, 0.36f, 0.36f, 1})[0], 0.36f, 1e-5f);
}

TEST_F(SourceBoostTest, ColourContrastAndBoostScaleChroma)
{
    State state;
    state.input.developer.enabled = true;
    state.input.developer.color_contrast.value = 0.0f;
    const auto grey = boosted(state, {0.6f, 0.3f, 0.1f, 1});
    EXPECT_NEAR(grey[0], grey[1], 1e-6f);
    EXPECT_NEAR(grey[1], grey[2], 1e-6f);

    // Set back from 0, where the result is grey and no chroma is left for the boost to show.
    state.input.developer.color_contrast.value = 100.0f;
    state.input.developer.color_boost.value = 100.0f;
    const auto muted = boosted(state, {0.5f, 0.4f, 0.4f, 1});
    const auto vivid = boosted(state, {0.5f, 0.05f, 0.05f, 1});
    // The chroma is measured as red minus green: 0.1 has to exceed 0.15 after the boost, while
    // 0.45 has to stay below 0.54.
    EXPECT_GT(muted[0] - muted[1], 0.1f * 1.5f);   // a muted colour nearly doubles its chroma
    EXPECT_LT(vivid[0] - vivid[1], 0.45f * 1.2f);  // a vivid one barely moves
}

}  // namespace
