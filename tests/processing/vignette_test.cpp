// The vignette stage: its arguments on the default and preview settings, and its look on small frames
// rendered through the real kernel.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/vignette.h>
#include <vantelor/processing/viewport.h>

namespace {

using vantelor::State;
using vantelor::VignetteKernel;

// Tests render a frame through render(), which launches the kernel, then read its arguments back
// with last_launch().
class Vignette : public StageTest {
protected:
    std::vector<float> render(const State& state, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        const auto source = stored(frame, width, height, format);
        const auto destination = blank(width, height, format);
        // The reset comes after both textures exist and right before the kernel runs, so the log
        // holds just what process() launches.
        cudacpu::reset_counters();
        VignetteKernel(stream, state, source, destination, no_wait, "").process();
        return values_of(destination);
    }

    // Expects exactly one launch since the last counter reset. The check is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    static cudacpu::LaunchRecord last_launch()
    {
        const auto log = cudacpu::launch_log();
        EXPECT_EQ(log.size(), 1u);
        return log.back();
    }
};

TEST_F(Vignette, ArgumentsFollowTheSettingsAndThePreview)
{
    // One edit of the default settings and the kernel arguments it must lead to. The edit is a
    // plain function pointer, so the lambdas below cannot capture anything.
    struct Case {
        const char* name;
        void (*edit)(vantelor::states::Vignette&);
        float cx, cy, inner, outer, exposure, ratio, opacity;
    };
    const Case cases[] = {
        {"defaults", [](vantelor::states::Vignette&) {}, 0.5f, 0.5f, -0.5f, 1.5f, -0.25f, 0.0f, 1.0f},
        {"corner centre",
         [](vantelor::states::Vignette& v) {
             // The setting runs from -1 to 1 and the kernel takes 0 to 1 across the frame: -1
             // becomes 0 here, and 1 becomes 1 in the next case.
             v.position.coord = {-1.0f, -1.0f};
         },
         0.0f, 0.0f, -0.5f, 1.5f, -0.25f, 0.0f, 1.0f},
        {"far corner centre",
         [](vantelor::states::Vignette& v) {
             v.position.coord = {1.0f, 1.0f};
         },
         1.0f, 1.0f, -0.5f, 1.5f, -0.25f, 0.0f, 1.0f},
        {"zero width edge", [](vantelor::states::Vignette& v) { v.gradient[1].value = 0.0f; }, 0.5f, 0.5f, 0.4999f,
         0.501f, -0.25f, 0.0f, 1.0f},
        {"mask view", [](vantelor::states::Vignette& v) { v.mask_view.mode = true; }, 0.5f, 0.5f, 0.4999f, 0.501f,
         -3.0f, 0.0f, 1.0f},
        {"dragged centre",
         [](vantelor::states::Vignette& v) {
             // While the centre is being dragged the preview overrides the user's look: opacity 20
             // and exposure 1 are set, yet the kernel must get opacity 1 and -3 stops, as in the
             // mask view.
             v.position.in_progress = true;
             v.opacity.value = 20.0f;
             v.exposure.value = 1.0f;
         },
         0.5f, 0.5f, 0.4999f, 0.501f, -3.0f, 0.0f, 1.0f},
        {"ratio and opacity",
         [](vantelor::states::Vignette& v) {
             // Ratio and opacity are percentages, so 50 arrives as 0.5 and 25 as 0.25, while
             // exposure is passed on in stops unscaled.
             v.ratio.value = 50.0f;
             v.opacity.value = 25.0f;
             v.exposure.value = 1.5f;
         },
         0.5f, 0.5f, -0.5f, 1.5f, 1.5f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        State state;
        c.edit(state.vignette_options);
        // The frame is wider than it is high, so argument 12 below can be told to be the width, 6,
        // and not the height, 4.
        render(state, constant(6, 4, {0.5f, 0.5f, 0.5f, 1.0f}), 6, 4);
        const auto launch = last_launch();
        ASSERT_EQ(launch.kernel, "kernel_vignette");
        // Must stop the test on failure, as the reads below index arguments up to 14.
        ASSERT_EQ(launch.params.size(), 15u) << c.name;
        // Argument 2 holds two floats; the last number is the byte offset inside it, so 4 reads
        // the second one.
        EXPECT_FLOAT_EQ(param<float>(launch, 2, 0), c.cx) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 2, 4), c.cy) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 3), c.inner) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 4), c.outer) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 5), c.exposure) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 6), c.ratio) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 7), c.opacity) << c.name;
        for (std::size_t i = 8; i < 12; ++i)
            EXPECT_EQ(param<int>(launch, i), 0) << c.name;
        EXPECT_EQ(param<int>(launch, 12), 6) << c.name;
        // With no viewport set, the window runs from 0 to 1 over the whole frame.
        EXPECT_FLOAT_EQ(param<float>(launch, 13, 0), 0.0f) << c.name;
        EXPECT_FLOAT_EQ(param<float>(launch, 14, 4), 1.0f) << c.name;
    }
}

TEST_F(Vignette, ViewportWindowIsTheFrame)
{
    const auto source = texture_of(constant(4, 4, {0.5f, 0.5f, 0.5f, 1.0f}), 4, 4);
    VignetteKernel vignette(stream, State{}, source, blank(4, 4), no_wait, "");
    vantelor::processor::Viewport view;
    view.origin = {0.25f, 0.5f};
    view.size = {0.5f, 0.25f};
    // The viewport has to be attached before process(), which builds the launch arguments.
    vignette.set_extra(std::make_shared<vantelor::processor::Viewport>(view));
    cudacpu::reset_counters();
    vignette.process();
    const auto launch = last_launch();
    EXPECT_FLOAT_EQ(param<float>(launch, 13, 0), 0.25f);
    EXPECT_FLOAT_EQ(param<float>(launch, 13, 4), 0.5f);
    // Argument 14 is the far corner of the window, origin plus size: 0.25 + 0.5 and 0.5 + 0.25
    // both give 0.75. A size passed by mistake would read 0.5 and 0.25.
    EXPECT_FLOAT_EQ(param<float>(launch, 14, 0), 0.75f);
    EXPECT_FLOAT_EQ(param<float>(launch, 14, 4), 0.75f);
}

TEST_F(Vignette, DarkensTheCornersAndLeavesTheCentre)
{
    // An odd frame has a pixel at its very centre; display-referred 8-bit and float with headroom.
    const std::size_t w = 9, h = 7;
    for (const Format format : {Format::rgba8uint, Format::rgba16float, Format::rgba32float}) {
        // 8-bit storage cannot hold values above 1, so it gets 0.8, which is exactly 204 / 255 and
        // is stored without rounding. The float formats get 3.0 to show that bright values are not
        // clipped.
        const float level = format == Format::rgba8uint ? 0.8f : 3.0f;
        const auto frame = constant(w, h, {level, level, level, 1.0f});
        const auto out = render(State{}, frame, w, h, format);
        // One 8-bit step, or a thousandth of the level for the float formats.
        const float tolerance = format == Format::rgba8uint ? 1.0f / 255.0f : 1e-3f * level;
        expect_grey(pixel(out, w, 4, 3), pixel(frame, w, 4, 3)[0], tolerance);
        // The default -0.25 stops reach the corners at about three quarters: about 12 % darker.
        const Pixel corner = pixel(out, w, 0, 0);
        // Three quarters of -0.25 stops is a factor of 2^-0.1875, about 0.88, which lies well
        // between the two bounds.
        EXPECT_LT(corner[0], level * 0.93f);
        EXPECT_GT(corner[0], level * 0.8f);
        EXPECT_FLOAT_EQ(corner[3], 1.0f);
        // Column 4 and row 3 are the middle of 9 x 7, so pixels mirrored about them must match.
        expect_symmetric_about(out, w, h, 4, 3, 0, 1e-5f + tolerance);
    }
}

TEST_F(Vignette, TheAspectRatioWidensOrNarrowsTheShape)
{
    // A square frame: at ratio 0 the middles of the left and top edges darken alike; a positive ratio
    // widens the shape, so the sides darken less than the top and bottom, and a negative one the opposite.
    const std::size_t n = 33, middle = n / 2;
    struct Case {
        float slider;
        int side_against_top;  // sign of (side - top)
    };
    for (const Case& c : {Case{0.0f, 0}, Case{50.0f, 1}, Case{100.0f, 1}, Case{-50.0f, -1}}) {
        SCOPED_TRACE("ratio " + std::to_string(c.slider));
        State state;
        state.vignette_options.ratio.value = c.slider;
        // A strong darkening makes the difference between side and top large enough to clear the
        // 0.05 margin below.
        state.vignette_options.exposure.value = -2.0f;
        const auto out = render(state, constant(n, n, {0.5f, 0.5f, 0.5f, 1.0f}), n, n);
        const float side = pixel(out, n, 0, middle)[0], top = pixel(out, n, middle, 0)[0];
        EXPECT_FLOAT_EQ(pixel(out, n, n - 1, middle)[0], side);
        EXPECT_FLOAT_EQ(pixel(out, n, middle, n - 1)[0], top);
        // Multiplying by the expected sign lets one check serve both directions: for -1, a side
        // 0.1 darker than the top gives +0.1.
        if (c.side_against_top == 0)
            EXPECT_NEAR(side, top, 1e-5f);
        else
            EXPECT_GT(float(c.side_against_top) * (side - top), 0.05f) << "side " << side << ", top " << top;
        EXPECT_FLOAT_EQ(pixel(out, n, middle, middle)[0], 0.5f);
    }
}

TEST_F(Vignette, OpacityZeroAndExposureZeroAreTheIdentity)
{
    const std::size_t w = 5, h = 3;
    // Unequal channels, a value above 1 and a partial alpha would each reveal clipping or a change
    // of alpha.
    std::vector<float> frame = constant(w, h, {0.2f, 0.6f, 1.7f, 0.5f});
    // The unary plus turns both lambdas into the same function pointer type, which the braced list
    // needs.
    for (const auto edit : {+[](State& s) { s.vignette_options.opacity.value = 0.0f; },
                            +[](State& s) { s.vignette_options.exposure.value = 0.0f; }}) {
        State state;
        edit(state);
        expect_frame(render(state, frame, w, h), frame);
    }
}

TEST_F(Vignette, PreviewShowsAHardEdgeAtTheInnerRadius)
{
    State state;
    state.vignette_options.mask_view.mode = true;
    const std::size_t w = 33, h = 33;
    // The input is 1.0, so each output value is the applied factor itself; -3 stops is 2^-3 =
    // 0.125.
    const auto out = render(state, constant(w, h, {1.0f, 1.0f, 1.0f, 1.0f}), w, h);
    // Inside the radius untouched, outside at -3 stops, nothing in between but the one edge pixel.
    EXPECT_FLOAT_EQ(pixel(out, w, 16, 16)[0], 1.0f);
    EXPECT_FLOAT_EQ(pixel(out, w, 16, 10)[0], 1.0f);
    EXPECT_NEAR(pixel(out, w, 0, 0)[0], 0.125f, 1e-5f);
    EXPECT_NEAR(pixel(out, w, 0, 16)[0], 0.125f, 1e-5f);
    std::size_t between = 0;
    for (std::size_t x = 0; x < w; ++x) {
        const float v = pixel(out, w, x, 16)[0];
        // The limits sit just inside 0.125 and 1, so rounding at either level is not counted as a
        // transition.
        between += v > 0.13f && v < 0.99f;
    }
    // The middle row crosses the edge twice, once on each side of the centre.
    EXPECT_LE(between, 2u);
}

TEST_F(Vignette, OnePixelAndOneRowFrames)
{
    // Sizes of 1 are where a division by an extent minus one would give infinity or NaN, which the
    // finite check catches.
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {7, 1}, {1, 5}}) {
        const auto out = render(State{}, constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h);
        for (const float v : out)
            EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
        // The middle pixel of a line lies near the centre: barely changed.
        EXPECT_NEAR(pixel(out, w, w / 2, h / 2)[0], 0.5f, 0.02f) << w << "x" << h;
    }
}

}  // namespace
