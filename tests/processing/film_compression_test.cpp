// Film compression: its arguments and the shoulder it puts on highlights.

#include "chain_fixture.h"

#include <vantelor/processing/kernels/film_compression.h>

namespace {

using vantelor::FilmCompression;
using vantelor::State;

// Runs a row of pixels through the film compression kernel and checks both the arguments it is
// launched with and the curve that comes out. Each test sets up a state, and compressed() turns a
// list of levels into RGBA pixels, builds a kernel from that state and returns the output, four
// floats per level. Output index i * 4 is therefore the red of level i, which carries the level
// itself whether the pixel is grey or tinted.
class FilmCompressionTest : public ChainTest {
protected:
    /// One pixel per value of `levels`, each grey or tinted (r, 0.5 r, 0.25 r).
    std::vector<float> compressed(const State& state, const std::vector<float>& levels, bool tinted)
    {
        std::vector<float> frame;
        for (const float v : levels)
            frame.insert(frame.end(), {v, tinted ? 0.5f * v : v, tinted ? 0.25f * v : v, 1.0f});
        // The state is handed over at construction, so a test that edits its state has to call
        // compressed() again to see the effect.
        FilmCompression kernel(stream, state, nullptr, nullptr, no_wait, "");
        return run(kernel, frame, levels.size(), 1);
    }
};

TEST_F(FilmCompressionTest, DefaultsBindTheUnmappedWhitePoint)
{
    const State state;
    compressed(state, {0.5f}, false);
    EXPECT_FLOAT_EQ(argument<float>("kernel_vantelor_film_compression", 2), 0.6f);
    EXPECT_FLOAT_EQ(argument<float>("kernel_vantelor_film_compression", 3), 0.27f);
    EXPECT_FLOAT_EQ(argument<float>("kernel_vantelor_film_compression", 4), 1.0f);
    EXPECT_FLOAT_EQ(argument<float>("kernel_vantelor_film_compression", 5), 0.5f);
}

TEST_F(FilmCompressionTest, HighlightsRollOffSmoothlyBelowTheWhitePoint)
{
    State state;
    state.film_compression.impact.value = 100.0f;
    std::vector<float> levels;
    for (int i = 0; i <= 80; ++i)
        levels.push_back(-0.5f + 0.05f * static_cast<float>(i));  // -0.5 .. 3.5
    const auto out = compressed(state, levels, false);
    // The knee lies one default range (0.27) below white, at 0.73. With steps of 0.05, the levels
    // up to 0.70 must come back bit for bit.
    const float knee = 1.0f - 0.27f;
    // Starts one step below the first level, at -0.55, so the first comparison sees an ordinary
    // step of 0.05.
    float previous = levels[0] - 0.05f;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const float v = out[i * 4];
        if (levels[i] <= knee) {
            EXPECT_EQ(v, levels[i]) << levels[i];  // shadows and midtones untouched
        }
        EXPECT_LT(v, 1.0f) << levels[i];         // never reaches white: no clipping
        EXPECT_GT(v, previous) << levels[i];     // strictly monotonic
        EXPECT_LE(v - previous, 0.05f + 1e-5f);  // slope at most 1: no kink at the knee
        previous = v;
    }
}

TEST_F(FilmCompressionTest, ColourDensityKeepsOrBleachesHighlights)
{
    State state;
    state.film_compression.impact.value = 100.0f;
    state.film_compression.color_density.value = 100.0f;
    // The tinted pixel is (2, 1, 0.5): full density must keep its ratios of 0.5 and 0.25, while
    // zero density pulls green towards red.
    const auto kept = compressed(state, {2.0f}, true);
    EXPECT_NEAR(kept[1] / kept[0], 0.5f, 1e-5f);
    EXPECT_NEAR(kept[2] / kept[0], 0.25f, 1e-5f);
    state.film_compression.color_density.value = 0.0f;
    const auto bleached = compressed(state, {2.0f}, true);
    EXPECT_GT(bleached[1] / bleached[0], 0.6f);
    EXPECT_LT(bleached[0], 1.0f);
}

TEST_F(FilmCompressionTest, ZeroImpactOrZeroRangeStayFinite)
{
    State state;
    state.film_compression.impact.value = 0.0f;
    const std::vector<float> levels{0.1f, 1.0f, 50.0f};
    const auto out = compressed(state, levels, true);
    // Red of the third pixel: without impact even 50 passes unchanged.
    EXPECT_EQ(out[8], 50.0f);
    state.film_compression.impact.value = 100.0f;
    state.film_compression.range.value = 0.0f;
    state.film_compression.white_point.value = 50.0f;  // white 0.5
    for (const float v : compressed(state, levels, true)) {
        EXPECT_TRUE(std::isfinite(v));
        // The loop also visits alpha, which is 1, so the bound has to include 1.
        EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
