// The colour head stage: its arguments, the gate mask stand-in and the look through the real kernel.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/color_head.h>

namespace {

using vantelor::ColorHeadKernel;
using vantelor::State;

// The tests check the stage from two sides: the recorded launch shows which arguments the settings
// became, and the pixels read back show their effect. Settings enter through the State given to
// the constructor, so a test that changes one builds a new kernel, while the gate mask is set on
// the kernel itself.
class ColorHead : public StageTest {
protected:
    std::vector<float> render(ColorHeadKernel& head, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        const auto destination = blank(width, height, format);
        // Reset just before the stage runs, so the launch log describes this render alone;
        // ArgumentsFollowTheSettings needs it to hold exactly one entry.
        cudacpu::reset_counters();
        head.process(stored(frame, width, height, format), destination);
        return values_of(destination);
    }

    // With exposure preservation at 0 the light lost in blue is not made up for, so a grey of 0.5
    // must come out with blue at 0.5 / sqrt(2), about 0.354.
    static State filtered()
    {
        State state;
        state.print_options.color_head.yellow.value = 25.0f;  // +0.5 stop of yellow
        state.print_options.color_head.preserve_exposure.value = 0.0f;
        return state;
    }
};

TEST_F(ColorHead, ArgumentsFollowTheSettings)
{
    struct Case {
        const char* name;
        bool toning, density;
        float tone;
        int mode;
    };
    for (const Case& c : {Case{"toning off", false, false, 0.0f, 0}, Case{"toning on", true, false, 0.4f, 0},
                          Case{"density kept", false, true, 0.0f, 2}}) {
        State state;
        auto& head = state.print_options.color_head;
        // The filter amounts arrive divided by 50: 10 becomes 0.2, -25 becomes -0.5 and 50 becomes
        // 1.0. Preservation and opacity are percentages, so 30 becomes 0.3 and 80 becomes 0.8.
        head.yellow.value = 10.0f;
        head.magenta.value = -25.0f;
        head.cyan.value = 50.0f;
        head.preserve_exposure.value = 30.0f;
        head.blending.opacity.value = 80.0f;
        head.preserve_density = c.density;
        state.print_options.toning.enabled = c.toning;
        // Each tonal range has its own scale: shadows 50 gives 0.4, midtones -100 gives -0.65 and
        // highlights 100 gives 0.8. They are set in every case, so the zeros expected with toning
        // off come from the switch alone.
        state.print_options.toning.shadows.value = 50.0f;
        state.print_options.toning.midtones.value = -100.0f;
        state.print_options.toning.highlights.value = 100.0f;
        ColorHeadKernel kernel(stream, state, nullptr, nullptr, no_wait, "");
        render(kernel, constant(2, 2, {0.5f, 0.5f, 0.5f, 1.0f}), 2, 2);
        const auto log = cudacpu::launch_log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        const auto& l = log[0];
        EXPECT_EQ(l.kernel, "kernel_color_head");
        EXPECT_EQ(texture_extent(l, 2), (std::pair<std::size_t, std::size_t>{1, 1})) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 3), 0.2f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 4), -0.5f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 5), 1.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 6), 1.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 7), 0.3f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 8), c.toning ? 0.4f : 0.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 9), c.toning ? -0.65f : 0.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 10), c.toning ? 0.8f : 0.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(l, 11), 0.8f) << c.name;
        EXPECT_EQ(param<int>(l, 12), c.mode) << c.name;
    }
}

TEST_F(ColorHead, DefaultMaskIsTheWholeFrame)
{
    // The 1 x 1 stand-in reads 1 in every format: the filtration reaches every pixel, as with a full mask.
    for (const Format format : {Format::rgba8uint, Format::rgba16float, Format::rgba32float}) {
        ColorHeadKernel head(stream, filtered(), nullptr, nullptr, no_wait, "");
        const auto out = render(head, constant(3, 2, {0.5f, 0.5f, 0.5f, 1.0f}), 3, 2, format);
        // Two 8-bit steps of tolerance leave room for rounding both the stored input and the
        // result in rgba8uint.
        for (std::size_t x = 0; x < 3; ++x)
            EXPECT_NEAR(pixel(out, 3, x, 1)[2], 0.5f / std::sqrt(2.0f), 2.0f / 255.0f) << int(format);
    }
}

TEST_F(ColorHead, GateMaskLimitsTheFiltration)
{
    ColorHeadKernel head(stream, filtered(), nullptr, nullptr, no_wait, "");
    // The mask is open over columns 0 and 1 and closed over 2 and 3. The checks read the outermost
    // columns, away from the step between them.
    head.set_mask_texture(texture_of(rectangle(4, 1, 0, 0, 2, 1, {1, 1, 1, 1}, {0, 0, 0, 0}), 4, 1));
    const auto out = render(head, constant(4, 1, {0.5f, 0.5f, 0.5f, 1.0f}), 4, 1);
    EXPECT_LT(pixel(out, 4, 0, 0)[2], 0.4f);
    EXPECT_FLOAT_EQ(pixel(out, 4, 3, 0)[2], 0.5f);
}

TEST_F(ColorHead, FiltrationTintsAndPreservesWhatItIsAskedTo)
{
    const std::vector<float> grey = constant(1, 1, {0.5f, 0.5f, 0.5f, 1.0f});
    // Neutral settings: the identity, also with every preservation on.
    ColorHeadKernel neutral(stream, State{}, nullptr, nullptr, no_wait, "");
    expect_frame(render(neutral, grey, 1, 1), grey);
    // Yellow: less blue; with exposure kept the luma stays, with density kept the largest channel stays.
    State state = filtered();
    state.print_options.color_head.preserve_exposure.value = 100.0f;
    ColorHeadKernel keep_exposure(stream, state, nullptr, nullptr, no_wait, "");
    auto out = render(keep_exposure, grey, 1, 1);
    EXPECT_LT(out[2], out[0]);
    // The weights add up to 1, so the grey's luma is 0.5. If blue alone fell to 0.354 the luma
    // would be about 0.489, far outside the tolerance.
    EXPECT_NEAR(0.2126f * out[0] + 0.7152f * out[1] + 0.0722f * out[2], 0.5f, 1e-5f);
    state.print_options.color_head.preserve_density = true;
    ColorHeadKernel keep_density(stream, state, nullptr, nullptr, no_wait, "");
    // Exposure preservation is still at 100 here. Holding the luma at 0.5 with blue reduced pushes
    // some channel above 0.5, so this passes only if density has the last word.
    out = render(keep_density, grey, 1, 1);
    EXPECT_NEAR(std::max({out[0], out[1], out[2]}), 0.5f, 1e-5f);
    // Warm highlights toning: red up and blue down on a light, shadows untouched.
    state = State{};
    state.print_options.toning.enabled = true;
    state.print_options.toning.highlights.value = 100.0f;
    ColorHeadKernel toned(stream, state, nullptr, nullptr, no_wait, "");
    // Two pixels side by side, a light one and a black one; out[4] is the red of the black one.
    out = render(toned, {0.9f, 0.9f, 0.9f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 2, 1);
    EXPECT_GT(out[0], 0.95f);
    EXPECT_LT(out[2], 0.85f);
    EXPECT_FLOAT_EQ(out[4], 0.0f);
}

}  // namespace
