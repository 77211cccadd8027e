// The film profile's input range through the real kernel.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/film_normalize.h>

namespace {

// Checks the two ways the normalize kernel brings colours into 0 to 1, over three pixels: one
// already in range, one too bright and one with a negative channel. Alpha stays as it was in both
// modes.
class FilmNormalize : public StageTest {};

TEST_F(FilmNormalize, BringsTheFrameIntoTheTableRange)
{
    const std::vector<float> frame = {0.2f, 0.5f, 0.9f, 0.5f, 4.0f, 2.0f, 1.0f, 1.0f, -0.1f, 0.3f, 1.2f, 1.0f};
    struct Case {
        bool per_channel;
        std::vector<float> expected;
    };
    // Keeping hue divides by the largest channel: (4, 2, 1) becomes (1, 0.5, 0.25), and (-0.1,
    // 0.3, 1.2) first loses its negative, then 0.3 / 1.2 gives 0.25. Per channel, 0.3 stays.
    const Case cases[] = {
        {false, {0.2f, 0.5f, 0.9f, 0.5f, 1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 0.25f, 1.0f, 1.0f}},  // hue kept
        {true, {0.2f, 0.5f, 0.9f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.3f, 1.0f, 1.0f}},     // clamped
    };
    for (const Case& c : cases) {
        vantelor::FilmNormalizeKernel kernel(stream, nullptr, nullptr, c.per_channel, no_wait, "");
        const auto destination = blank(3, 1);
        cudacpu::reset_counters();
        kernel.process(texture_of(frame, 3, 1), destination);
        EXPECT_EQ(param<bool>(cudacpu::launch_log().at(0), 2), c.per_channel);
        expect_frame(floats_of(destination), c.expected, 1e-6f);
    }
}

}  // namespace
