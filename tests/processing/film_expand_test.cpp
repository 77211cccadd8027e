// The expand stage: its arguments and its levels through the real kernel.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/film_expand.h>

namespace {

// Checks the expand kernel against the same formula worked out on the CPU. Each case writes its
// levels, impact and mode into a state, processes two pixels, then compares first the launch
// arguments and then each channel of the output. The pixels include values above 1, a zero channel
// and an alpha of 0.5, which must come through unchanged.
class FilmExpand : public StageTest {};

TEST_F(FilmExpand, MapsBlackAndWhitePoints)
{
    const std::vector<float> frame = {0.1f, 0.5f, 0.9f, 1.0f, 1.5f, 0.2f, 0.0f, 0.5f};
    struct Case {
        const char* name;
        float blacks, whites, impact;
        int mode;
    };
    const Case cases[] = {
        {"defaults", 0.0f, 100.0f, 1.0f, 0},          {"levels", 10.0f, 90.0f, 1.0f, 0},
        {"half impact", 10.0f, 90.0f, 0.5f, 0},       {"luma", 10.0f, 90.0f, 1.0f, 1},
        {"white below black", 20.0f, 20.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        vantelor::State state;
        state.expand.blacks.value = c.blacks;
        state.expand.whites.value = c.whites;
        state.expand.value.impact = c.impact;
        state.expand.value.mode = c.mode;
        vantelor::FilmExpandKernel kernel(stream, state, nullptr, nullptr, no_wait, "");
        const auto destination = blank(2, 1);
        cudacpu::reset_counters();
        kernel.process(texture_of(frame, 2, 1), destination);
        const auto log = cudacpu::launch_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FLOAT_EQ(param<float>(log[0], 2), c.blacks / 100.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(log[0], 3), c.whites / 100.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(log[0], 4), c.impact) << c.name;
        EXPECT_EQ(param<int>(log[0], 5), c.mode) << c.name;
        const auto out = floats_of(destination);
        // Blacks 10 and whites 90 give b = 0.1 and g = 1.25, so 0.9 becomes 1 and 0.1 becomes 0.
        // When both points are 20 the floor of 1e-4 holds g at about 10000 instead of dividing by
        // zero.
        const float b = c.blacks / 100.0f, g = 1.0f / std::max(c.whites / 100.0f - b, 1e-4f);
        for (std::size_t p = 0; p < 2; ++p) {
            const float* s = &frame[p * 4];
            const float l = 0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2];
            for (std::size_t ch = 0; ch < 3; ++ch) {
                // Mode 1 scales all three channels by one factor taken from luma, which keeps
                // their ratios. Both pixels have a luma above zero, so the division is defined.
                const float e = c.mode == 1 ? s[ch] * (l - b) * g / l : (s[ch] - b) * g;
                // At half impact 0.9 lands midway between itself and 1, at 0.95. The tolerance
                // grows with the expanded value, which reaches thousands when the points coincide.
                EXPECT_NEAR(out[p * 4 + ch], s[ch] + c.impact * (e - s[ch]), 1e-4f * std::max(1.0f, std::fabs(e)))
                    << c.name << " pixel " << p << " channel " << ch;
            }
            EXPECT_FLOAT_EQ(out[p * 4 + 3], s[3]) << c.name;
        }
    }
}

}  // namespace
