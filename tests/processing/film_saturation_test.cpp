// The print saturation stage through the real kernel.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/film_saturation.h>

namespace {

class FilmSaturation : public StageTest {};

TEST_F(FilmSaturation, ScalesChromaAboutLuma)
{
    // The second pixel's red of 2.0 lies above white, so a stage that clamped its result to 1
    // would fail at k = 1.
    const std::vector<float> frame = {0.8f, 0.4f, 0.2f, 0.5f, 2.0f, 1.0f, 0.5f, 1.0f};
    struct Case {
        float value;  // on 0..100, mapped to 0..1
        float k;
    };
    for (const Case c : {Case{100.0f, 1.0f}, Case{50.0f, 0.5f}, Case{0.0f, 0.0f}}) {
        vantelor::State state;
        state.print_options.saturation.value = c.value;
        vantelor::FilmSaturationKernel kernel(stream, state, nullptr, nullptr, no_wait, "");
        const auto destination = blank(2, 1);
        // Drops the launches of earlier cases; the log must hold exactly one entry before log[0]
        // is read.
        cudacpu::reset_counters();
        kernel.process(texture_of(frame, 2, 1), destination);
        const auto log = cudacpu::launch_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_FLOAT_EQ(param<float>(log[0], 2), 0.0f);
        EXPECT_FLOAT_EQ(param<float>(log[0], 3), c.k);
        const auto out = floats_of(destination);
        for (std::size_t p = 0; p < 2; ++p) {
            const float* s = &frame[p * 4];
            // Rec. 709 luma; the weights sum to 1, so a grey pixel keeps its value at every k. The
            // first pixel has l = 0.4706, and k = 0.5 brings its red from 0.8 to 0.6353.
            const float l = 0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2];
            for (std::size_t ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out[p * 4 + ch], l + (s[ch] - l) * c.k, 1e-5f) << c.value;
            EXPECT_FLOAT_EQ(out[p * 4 + 3], s[3]);
        }
    }
}

}  // namespace
