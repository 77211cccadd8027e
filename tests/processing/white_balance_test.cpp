// White balance: its arguments and what temperature and tint do to colours.

#include "chain_fixture.h"

#include <vantelor/processing/kernels/white_balance.h>

namespace {

using vantelor::State;
using vantelor::WBKernel;

class WhiteBalance : public ChainTest {
protected:
    // The kernel is built with default settings and no textures; set_options() then brings in the
    // temperature and tint, and run() the frame. The results therefore also show that
    // set_options() takes effect after construction.
    std::vector<float> balanced(float temperature, float tint, const std::vector<float>& frame, std::size_t w,
                                std::size_t h, Format format = Format::rgba32float)
    {
        State state;
        state.input.wb.temperature.value = temperature;
        state.input.wb.tint.value = tint;
        WBKernel kernel(stream, State{}, nullptr, nullptr, no_wait, "");
        kernel.set_options(state);
        return run(kernel, frame, w, h, format);
    }

    // Rec. 709 luminance of the pixel whose red value is at index i. The weights add up to 1, so a
    // grey keeps its own value.
    static float luma(const std::vector<float>& f, std::size_t i)
    {
        return 0.2126f * f[i] + 0.7152f * f[i + 1] + 0.0722f * f[i + 2];
    }
};

TEST_F(WhiteBalance, ZeroIsAnExactCopyInEveryStorage)
{
    // The chain leaves out a neutral balance (see FilmTest.StagesAreSwitchedByTheirTools): only a balance
    // whose every gain is exactly 1 may count as neutral.
    State state;
    EXPECT_TRUE(WBKernel::neutral(state));
    // Each slider is tried alone, just off zero on both sides, and put back before the other is
    // tested.
    for (const float value : {0.01f, -0.01f}) {
        state.input.wb.temperature.value = value;
        EXPECT_FALSE(WBKernel::neutral(state)) << value;
        state.input.wb.temperature.value = 0.0f;
        state.input.wb.tint.value = value;
        EXPECT_FALSE(WBKernel::neutral(state)) << value;
        state.input.wb.tint.value = 0.0f;
    }
    const auto frame = ramp(5 * 3, 0.1f);
    EXPECT_EQ(balanced(0, 0, frame, 5, 3), frame);
    EXPECT_EQ(argument<float>("kernel_white_balance", 2), 0.0f);
    EXPECT_EQ(argument<float>("kernel_white_balance", 3), 0.0f);
    // Storing as half floats rounds the ramp, so the output is compared with what the texture
    // really holds, not with the original floats.
    const auto half = texture_of(frame, 5, 3, Format::rgba16float);
    EXPECT_EQ(balanced(0, 0, frame, 5, 3, Format::rgba16float), floats_of(half));
}

TEST_F(WhiteBalance, TemperatureAndTintMoveTheirOpposites)
{
    const std::vector<float> grey = constant(1, 1, {0.4f, 0.4f, 0.4f, 0.7f});
    struct Case {
        float temperature, tint, mapped_temperature, mapped_tint;
        int up, down;  // the channel that rises and the one that falls
    };
    // Sliders are scaled by 0.008: 50 becomes 0.4 and -100 becomes -0.8. Channels count 0 red, 1
    // green, 2 blue.
    for (const Case c : {Case{50, 0, 0.4f, 0, 0, 2}, Case{-100, 0, -0.8f, 0, 2, 0}, Case{0, 50, 0, 0.4f, 0, 1},
                         Case{0, -100, 0, -0.8f, 1, 2}}) {
        const auto out = balanced(c.temperature, c.tint, grey, 1, 1);
        EXPECT_FLOAT_EQ(argument<float>("kernel_white_balance", 2), c.mapped_temperature);
        EXPECT_FLOAT_EQ(argument<float>("kernel_white_balance", 3), c.mapped_tint);
        EXPECT_GT(out[c.up], 0.4f) << c.temperature << "/" << c.tint;
        EXPECT_LT(out[c.down], 0.4f) << c.temperature << "/" << c.tint;
        EXPECT_NEAR(luma(out, 0), 0.4f, 1e-5f);  // neutral brightness stays
        EXPECT_EQ(out[3], 0.7f);
    }
    // Warmer at full strength: red over blue by 2^1.6.
    const auto warm = balanced(100, 0, grey, 1, 1);
    // The input is grey, so the output ratio is the ratio of the gains: 100 maps to 0.8, and twice
    // that is the 1.6 stops between red and blue, a factor of about 3.03.
    EXPECT_NEAR(warm[0] / warm[2], std::exp2(1.6f), 1e-4f);
}

}  // namespace
