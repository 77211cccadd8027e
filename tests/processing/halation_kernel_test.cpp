// The halation stage: its pass sequence and arguments, the working size, the gate mask stand-in, and the
// look on small frames rendered through the real kernels.

#include "stage_fixture.h"

#include <vantelor/gpu/blur_weights.h>
#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/kernel.h>
#include <vantelor/processing/kernels/halation_kernel.h>
#include <vantelor/processing/working_size.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using vantelor::HalationKernel;
using vantelor::State;

class Halation : public StageTest {
protected:
    /// Runs the stage once from a new texture of `frame` into a new texture of the same size.
    std::vector<float> render(const State& state, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        const auto source = texture_of(frame, width, height, format);
        const auto destination = blank(width, height, format);
        HalationKernel(stream, state, source, destination, no_wait, "").process();
        return floats_of(destination);
    }

    /// Settings whose glow is a few pixels wide on a frame of `height` lines.
    static State look_state(std::size_t height)
    {
        State state;
        state.halation_options.basic_size = static_cast<float>(height);
        state.halation_options.local_diffusion.value = 40.0f;  // R = 6.4 + 0.17
        return state;
    }
};

TEST_F(Halation, WorkingSizeIsReducedToTheBasicSizeAndNeverBelowOnePixel)
{
    struct Case {
        std::size_t width, height;
        float basic;
        std::size_t w, h;
    };
    const Case cases[] = {
        {3840, 2160, 1080.0f, 1920, 1080},  // half size
        {1280, 2160, 720.0f, 426, 720},     // truncated, not rounded
        {1920, 1080, 1080.0f, 1920, 1080},  // at the basic size
        {640, 360, 1080.0f, 640, 360},      // never enlarged
        {4, 1, 1080.0f, 4, 1},              // one line
        {1, 4320, 1080.0f, 1, 1080},        // a quarter of one column would be 0 wide
        {9000, 1, 0.0f, 1, 1},              // a basic size of 0 would leave nothing
        {64, 32, std::nanf(""), 64, 32},    // not a number: full size
    };
    for (const Case& c : cases) {
        const auto size = vantelor::processor::working_size(c.width, c.height, c.basic);
        EXPECT_EQ(size.width, c.w) << c.width << "x" << c.height << " @" << c.basic;
        EXPECT_EQ(size.height, c.h) << c.width << "x" << c.height << " @" << c.basic;
    }
}

TEST_F(Halation, DerivedRadiiAndDilationFollowTheSettings)
{
    vantelor::states::Halation h;
    // Defaults: d_l 2.4, s 0, d_g 0.225, hue 0.5; at half of a 2160-line frame.
    auto radii = HalationKernel::diffusion_radii(h, 1080.0f);
    EXPECT_FLOAT_EQ(radii[0], 2.574015f);
    EXPECT_FLOAT_EQ(radii[1], 1.2870075f);
    EXPECT_EQ(HalationKernel::dilation_size(h), 4u);  // high 0.81
    h.exposure.high.value = 0.0f;                     // high 0.05
    EXPECT_EQ(HalationKernel::dilation_size(h), 6u);
    h.exposure.high.value = 100.0f;  // high 1
    EXPECT_EQ(HalationKernel::dilation_size(h), 4u);
    // A working image smaller than the basic size shrinks the local part only; hue 0 leaves green alone.
    h.smoothness.value = 30.0f;  // s 0.3
    h.hue.value = 0.0f;
    radii = HalationKernel::diffusion_radii(h, 540.0f);
    EXPECT_FLOAT_EQ(radii[0], 2.4f * 1.1f * 0.5f + 0.225f * 0.7734f);
    EXPECT_FLOAT_EQ(radii[1], 0.0f);
    h.local_diffusion.value = 0.0f;
    h.global_diffusion.value = 0.0f;
    EXPECT_FLOAT_EQ(HalationKernel::diffusion_radii(h, 540.0f)[0], 0.0f);
}

// The default record in the mask view on a 3840 x 2160 half frame: the steps of a run as the launch log
// shows them.
TEST_F(Halation, PassSequenceOfA4KFrame)
{
    State state;
    state.halation_options.mask_view.mode = true;
    const auto source = blank(3840, 2160, Format::rgba16float);
    const auto destination = blank(3840, 2160, Format::rgba16float);
    HalationKernel kernel(stream, state, nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    kernel.process(source, destination);
    const auto steps = steps_of(cudacpu::launch_log());

    const std::vector<std::string> expected = {"kernel_bilinear",
                                               "kernel_erode",
                                               "kernel_blend",
                                               "kernel_halation_mask",
                                               "kernel_dilate",
                                               "gaussian_blur",
                                               "kernel_halation_contrast",
                                               "gaussian_blur",
                                               "gaussian_blur",
                                               "gaussian_blur",
                                               "kernel_halation_layer"};
    ASSERT_EQ(names_of(steps), expected);

    using Extent = std::pair<std::size_t, std::size_t>;
    const Extent full{3840, 2160}, work{1920, 1080};
    // Step 2: the source reduced into the working texture.
    EXPECT_EQ(texture_extent(steps[0].launches[0], 0), full);
    EXPECT_EQ(texture_extent(steps[0].launches[0], 1), work);
    // Step 3: erosion by one pixel; step 4: a normal blend with opacity s = 0.
    for (const auto& l : steps[1].launches)
        EXPECT_EQ(param<int>(l, 2), 1);
    EXPECT_FLOAT_EQ(param<float>(steps[2].launches[0], 4), 0.0f);
    EXPECT_EQ(param<int>(steps[2].launches[0], 5), 0);
    EXPECT_EQ(param<int>(steps[2].launches[0], 6), 1);
    // Step 5: the mask from the full-size source at the working size, low 0, high 0.81.
    EXPECT_EQ(texture_extent(steps[3].launches[0], 0), full);
    EXPECT_EQ(texture_extent(steps[3].launches[0], 1), work);
    EXPECT_FLOAT_EQ(param<float>(steps[3].launches[0], 2), 0.0f);
    EXPECT_FLOAT_EQ(param<float>(steps[3].launches[0], 3), 0.81f);
    // Step 6: dilation by floor((1 - 0.81) 3) + 4 = 4.
    ASSERT_EQ(steps[4].launches.size(), 2u);
    EXPECT_EQ(param<int>(steps[4].launches[0], 2), 4);

    // Steps 8, 10, 11: red and green blurred, blue and alpha not. R = 2.4 + 0.7734 x 0.225, G = R / 2; the
    // wide blur at (p + 1) = 1.5 times those radii. The tail: red alone, at 1.5 times the wide blur's radius.
    const float r = 2.574015f, g = 1.2870075f;
    // The tail is blurred where its radius is at most 4: 5.79 at half the working size.
    struct Blur {
        std::size_t step, channels;
        float red_radius, green_radius, red_curve, green_curve, max_radius;
    };
    const Blur blurs[] = {{5, 2, r, g, 9.525f, 6.525f, 17.0f},
                          {7, 2, r, g, 9.525f, 6.525f, 17.0f},
                          {8, 2, 1.5f * r, 1.5f * g, 3.35f, 2.35f, 17.0f},
                          {9, 1, 2.25f * r, 0.0f, 3.35f, 0.0f, 4.0f}};
    for (const Blur& b : blurs) {
        const auto splits = launches_named(steps[b.step], "image_to_one_channel");
        ASSERT_EQ(splits.size(), b.channels) << b.step;
        const float curves[] = {b.red_curve, b.green_curve};
        const float radii[] = {b.red_radius, b.green_radius};
        const auto convolutions = launches_named(steps[b.step], "kernel_convolve_horizontal");
        ASSERT_EQ(convolutions.size(), b.channels);
        const auto narrows = launches_named(steps[b.step], "narrow_one_channel");
        std::size_t narrowed = 0;
        for (std::size_t c = 0; c < b.channels; ++c) {
            const auto& split = splits[c];
            EXPECT_EQ(param<int>(split, 4), static_cast<int>(c));
            EXPECT_FLOAT_EQ(param<float>(split, 6), 1.0f);
            EXPECT_EQ(param<int>(split, 9), 0);
            std::vector<float> taps;
            const float factor = vantelor::gaussian_blur_weights(radii[c], 1e-8f, taps, b.max_radius);
            EXPECT_EQ(param<int>(convolutions[c], 5), static_cast<int>(taps.size())) << b.step << " channel " << c;
            const int width = static_cast<int>(1920 * factor);
            if (width == 1920) {
                EXPECT_EQ(param<int>(split, 2), width) << b.step << " channel " << c;
                EXPECT_FLOAT_EQ(param<float>(split, 5), curves[c]) << b.step << " channel " << c;
                EXPECT_EQ(param<unsigned char>(split, 7), 1u);
                EXPECT_EQ(param<int>(split, 8), 0);  // into the log curve
                continue;
            }
            // A narrower channel: the split averages rows as wide as the working size, as they are; the
            // narrowing takes them to the channel's width and into the log curve.
            ASSERT_LT(narrowed, narrows.size()) << b.step << " channel " << c;
            const auto& narrow = narrows[narrowed++];
            EXPECT_EQ(param<int>(split, 2), 1920) << b.step << " channel " << c;
            EXPECT_EQ(param<unsigned char>(split, 7), 0u);
            EXPECT_EQ(param<int>(split, 8), 2);
            EXPECT_EQ(param<int>(narrow, 1), 1920);
            EXPECT_EQ(param<int>(narrow, 3), width) << b.step << " channel " << c;
            EXPECT_EQ(param<int>(narrow, 4), param<int>(split, 3));
            EXPECT_FLOAT_EQ(param<float>(narrow, 5), curves[c]) << b.step << " channel " << c;
            EXPECT_EQ(param<unsigned char>(narrow, 6), 1u);
            EXPECT_EQ(param<int>(narrow, 7), 0);
        }
        EXPECT_EQ(narrows.size(), narrowed) << b.step;
        for (const auto& merge : launches_named(steps[b.step], "one_channel_to_image"))
            EXPECT_EQ(param<int>(merge, 9), 1);  // out of the log curve
    }
    // Step 9: the glow source at the working size.
    EXPECT_EQ(texture_extent(steps[6].launches[0], 1), work);
    EXPECT_FLOAT_EQ(param<float>(steps[6].launches[0], 3), 0.81f);

    // The tail stays at the size it is blurred at: its merge writes a texture of that size, which the layer
    // reads; nothing else runs at the working size for it.
    const Extent tail{960, 540};
    for (const auto& merge : launches_named(steps[9], "one_channel_to_image"))
        EXPECT_EQ(texture_extent(merge, 1), tail);

    // Step 12: the full-size composition in the mask view; arguments 6 to 13, the 1 x 1 gate mask and the tail.
    const auto& layer = steps[10].launches[0];
    EXPECT_EQ(texture_extent(layer, 0), full);
    EXPECT_EQ(texture_extent(layer, 1), full);
    for (std::size_t i : {2u, 3u, 4u})
        EXPECT_EQ(texture_extent(layer, i), work) << i;
    EXPECT_EQ(param<bool>(layer, 5), true);
    const float expected_args[] = {0.8f, 0.8f, 0.0f, 0.81f, 0.225f, 0.5f, 0.0f, 0.5f};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(param<float>(layer, 6 + i), expected_args[i]) << "argument " << 6 + i;
    EXPECT_EQ(texture_extent(layer, 14), (Extent{1, 1}));
    EXPECT_EQ(texture_extent(layer, 15), tail);
    EXPECT_EQ(layer.grid.x * layer.block.x >= 3840, true);
}

// Outside the mask view the highlight mask is not shown, and neither made nor blurred.
TEST_F(Halation, OnlyTheMaskViewMakesTheMask)
{
    State state;
    const auto source = blank(64, 48, Format::rgba16float);
    const auto destination = blank(64, 48, Format::rgba16float);
    HalationKernel kernel(stream, state, nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    kernel.process(source, destination);
    const std::vector<std::string> expected = {
        "kernel_bilinear", "kernel_erode",  "kernel_blend",  "kernel_halation_contrast",
        "gaussian_blur",   "gaussian_blur", "gaussian_blur", "kernel_halation_layer"};
    EXPECT_EQ(names_of(steps_of(cudacpu::launch_log())), expected);
    EXPECT_EQ(param<bool>(cudacpu::launch_log().back(), 5), false);
}

TEST_F(Halation, GateMaskStandInReadsOneAndIsKeptAcrossRuns)
{
    const std::size_t w = 48, h = 32;
    const auto frame = rectangle(w, h, 20, 12, 28, 20, {4, 4, 4, 1});
    const auto source = texture_of(frame, w, h);
    const auto first = blank(w, h), second = blank(w, h);
    HalationKernel kernel(stream, look_state(h), nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    kernel.process(source, first);
    kernel.process(source, second);
    const auto layers = [] {
        std::vector<cudacpu::LaunchRecord> out;
        for (const auto& l : cudacpu::launch_log())
            if (l.kernel == "kernel_halation_layer")
                out.push_back(l);
        return out;
    }();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].params[14], layers[1].params[14]);  // the same 1 x 1 texture
    // With the stand-in the glow shows: a gate of 0 (an unfilled texture) would leave the frame unchanged.
    const auto out = floats_of(first);
    EXPECT_GT(at(out, w, 16, 16, 0), at(frame, w, 16, 16, 0) + 0.01f);
    EXPECT_EQ(floats_of(second), out);
}

TEST_F(Halation, AClosedGateMaskKeepsTheFrame)
{
    const std::size_t w = 48, h = 32;
    const auto frame = rectangle(w, h, 20, 12, 28, 20, {4, 4, 4, 1});
    HalationKernel kernel(stream, look_state(h), nullptr, nullptr, no_wait, "");
    kernel.set_mask_texture(texture_of(constant(4, 4, {0, 0, 0, 0}), 4, 4));
    const auto destination = blank(w, h);
    kernel.process(texture_of(frame, w, h), destination);
    expect_frame(floats_of(destination), frame);
}

// A light on black gains a red-dominant halo that fades with distance; blue gains nothing.
TEST_F(Halation, ALightOnBlackGainsARedHaloThatFades)
{
    const std::size_t w = 96, h = 64;
    const auto frame = rectangle(w, h, 40, 24, 56, 40, {2, 2, 2, 1});
    for (Format format : {Format::rgba32float, Format::rgba16float}) {
        const auto out = render(look_state(h), frame, w, h, format);
        float previous_red = 1e9f;
        for (std::size_t x = 58; x <= 66; x += 2) {  // 2 to 10 pixels right of the light
            const Pixel p = pixel(out, w, x, 32);
            EXPECT_GT(p[0], p[1]) << x;
            EXPECT_GT(p[1], p[2]) << x;
            EXPECT_EQ(p[2], 0.0f) << x;
            EXPECT_LT(p[0], previous_red) << x;
            previous_red = p[0];
        }
        EXPECT_GT(at(out, w, 58, 32, 0), 0.05f);
        EXPECT_LT(at(out, w, 90, 32, 0), 0.01f);          // far away: almost nothing
        EXPECT_NEAR(at(out, w, 48, 32, 0), 2.0f, 0.01f);  // the light itself keeps its level
        EXPECT_EQ(at(out, w, 60, 32, 3), 1.0f);           // alpha kept
    }
}

// A light above white takes less of a neighbour's glow the brighter it looks (its luma): a bright green
// light beside a red lamp keeps its colour, while a blue light of the same level, dark to the eye, takes
// the red glow as the black around it does.
TEST_F(Halation, ALightBesideALampTakesItsGlowByHowBrightItLooks)
{
    const std::size_t w = 72, h = 48, x = 41, y = 24;  // the light, three pixels right of the lamp
    const auto lamp = rectangle(w, h, 26, 18, 38, 30, {8, 0, 0, 1});
    const float black = at(render(look_state(h), lamp, w, h), w, x, y, 0);
    ASSERT_GT(black, 0.05f);
    struct Case {
        const char* light;
        Pixel level;
        float low, high;  // bounds of the red it takes against the black's
    };
    const Case cases[] = {
        {"green", {0, 4, 0, 1}, 0.2f, 0.45f},  // luma 2.9: the glow mostly held back
        {"blue", {0, 0, 4, 1}, 0.95f, 1.0f},   // luma 0.29: the glow as on black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        auto frame = lamp;
        for (std::size_t j = y - 1; j <= y + 1; ++j)
            for (std::size_t k = 0; k < 4; ++k)
                frame[(j * w + x) * 4 + k] = c.level[k];
        const Pixel p = pixel(render(look_state(h), frame, w, h), w, x, y);
        EXPECT_GE(p[0], c.low * black);
        EXPECT_LE(p[0], c.high * black);
        EXPECT_GE(p[1], c.level[1]);
        EXPECT_FLOAT_EQ(p[2], c.level[2]);
    }
}

// The glow comes from the top of the range: a lamp and a clipped display white glow, a mid-tone patch of
// the same size (below the default limits' start, 0.6) does not.
TEST_F(Halation, LampsAndWhiteGlowAndMidTonesDoNot)
{
    const std::size_t w = 64, h = 48;
    const auto halo = [&](float level) {
        const auto out = render(look_state(h), rectangle(w, h, 28, 20, 36, 28, {level, level, level, 1}), w, h);
        return at(out, w, 39, 24, 0);
    };
    EXPECT_GT(halo(12.0f), 0.1f);
    EXPECT_GT(halo(1.0f), 0.01f);
    EXPECT_EQ(halo(0.55f), 0.0f);
}

// Every setting of the look changes the glow the way its name says: the red and green glow two pixels
// right of a lamp and the red glow sixteen pixels away (the tail), against the defaults.
TEST_F(Halation, EachSettingChangesTheGlowItsWay)
{
    const std::size_t w = 72, h = 48;
    // A highlight halfway up the key's range (0.8: k 0.66 at the default limits), where the limits act.
    const auto frame = rectangle(w, h, 26, 18, 38, 30, {0.8f, 0.8f, 0.8f, 1});
    struct Glow {
        float near_red, near_green, tail;
    };
    const auto glow_of = [&](const State& state) {
        const auto out = render(state, frame, w, h);
        return Glow{at(out, w, 40, 24, 0), at(out, w, 40, 24, 1), at(out, w, 54, 24, 0)};
    };
    const Glow base = glow_of(look_state(h));
    ASSERT_GT(base.near_red, 0.02f);
    ASSERT_GT(base.near_green, 0.0f);
    ASSERT_GT(base.tail, 0.0f);
    // The threshold sets how much halation exposure registers: it moves the tail, hardly the bright
    // glow next to the lamp; amplify lifts the tail and tames the glow next to the lamp.
    enum Change { less, more, shorter, longer, no_green };
    struct Case {
        const char* name;
        void (*set)(vantelor::states::Halation&);
        Change change;
    };
    const Case cases[] = {
        {"exposure threshold 100", [](auto& o) { o.exposure.threshold.value = 100.0f; }, shorter},
        {"exposure threshold 20", [](auto& o) { o.exposure.threshold.value = 20.0f; }, longer},
        {"low limit 50", [](auto& o) { o.exposure.low.value = 50.0f; }, less},
        {"high limit 20", [](auto& o) { o.exposure.high.value = 20.0f; }, more},
        {"impact 30", [](auto& o) { o.opacity.value = 30.0f; }, less},
        {"amplify 100", [](auto& o) { o.power.value = 100.0f; }, longer},
        {"smoothness 100", [](auto& o) { o.smoothness.value = 100.0f; }, longer},
        {"hue 0", [](auto& o) { o.hue.value = 0.0f; }, no_green},
    };
    for (const Case& c : cases) {
        State state = look_state(h);
        c.set(state.halation_options);
        const Glow g = glow_of(state);
        if (c.change == less) {
            EXPECT_LT(g.near_red, base.near_red * 0.9f) << c.name;
            EXPECT_LT(g.tail, base.tail) << c.name;
        } else if (c.change == more) {
            EXPECT_GT(g.near_red, base.near_red * 1.02f) << c.name;
            EXPECT_GT(g.tail, base.tail) << c.name;
        } else if (c.change == shorter) {
            EXPECT_LT(g.tail, base.tail * 0.7f) << c.name;
        } else if (c.change == longer) {
            EXPECT_GT(g.tail, base.tail * 1.3f) << c.name;
        } else {
            EXPECT_GT(g.near_red, 0.02f) << c.name;
            EXPECT_EQ(g.near_green, 0.0f) << c.name;
        }
    }
}

// The long tail carries the glow far out: beside a small float light, the red glow's share beyond the wide
// blur's reach (four of its sigmas) against the glow within it, at white and two and four stops over. The
// shares were measured on renders whose reach per stop the look tests hold; a tail of half its weight leaves
// under half of each, one of twice its weight over twice.
TEST_F(Halation, TheTailCarriesTheGlowBeyondTheWideBlursReach)
{
    const std::size_t w = 256, h = 96, lx = 64, ly = 48;
    const State state = look_state(h);
    const auto radii = HalationKernel::diffusion_radii(state.halation_options, static_cast<float>(h));
    const float wide = radii[0] * (vantelor::scale_to_range(state.halation_options.power) + 1.0f);
    const auto reach = static_cast<std::size_t>(std::ceil(2.0f * wide));
    struct Case {
        float level;
        double share;
    };
    for (const Case& c : {Case{1.0f, 6.0e-5}, Case{4.0f, 2.17e-4}, Case{16.0f, 8.56e-4}}) {
        SCOPED_TRACE(c.level);
        const auto frame = rectangle(w, h, lx - 2, ly - 2, lx + 2, ly + 2, {c.level, c.level, c.level, 1});
        const auto out = render(state, frame, w, h);
        double within = 0.0, beyond = 0.0;
        for (std::size_t x = lx + 2; x < w; ++x)
            (x < lx + 2 + reach ? within : beyond) += at(out, w, x, ly, 0) - at(frame, w, x, ly, 0);
        ASSERT_GT(within, 0.0);
        EXPECT_GT(beyond / within, c.share / 1.4);
        EXPECT_LT(beyond / within, c.share * 1.4);
    }
}

// Blue compensation lowers blue where the red glow lands, down to the pixel's own red and green, and
// nowhere else.
TEST_F(Halation, BlueCompensationLowersBlueWhereTheGlowLands)
{
    const std::size_t w = 128, h = 96;  // a corner the glow's tail does not reach
    const auto frame = rectangle(w, h, 28, 20, 36, 28, {6, 6, 6, 1}, {0.05f, 0.05f, 0.2f, 1});
    State state = look_state(h);
    const auto plain = render(state, frame, w, h);
    state.halation_options.blue_compensation.value = 100.0f;
    const auto compensated = render(state, frame, w, h);
    EXPECT_NEAR(at(plain, w, 38, 24, 2), 0.2f, 1e-6f);
    EXPECT_LT(at(compensated, w, 38, 24, 2), 0.17f);
    EXPECT_GE(at(compensated, w, 38, 24, 2), 0.05f - 1e-6f);
    EXPECT_NEAR(at(compensated, w, w - 4, h - 4, 2), 0.2f, 1e-4f);
    EXPECT_EQ(at(compensated, w, 38, 24, 0), at(plain, w, 38, 24, 0));  // red untouched
}

TEST_F(Halation, FramesThatMustNotChange)
{
    const std::size_t w = 40, h = 24;
    struct Case {
        const char* name;
        std::vector<float> frame;
        float opacity, low;
    };
    std::vector<float> dim = rectangle(w, h, 10, 6, 30, 18, {0.6f, 0.55f, 0.5f, 1});
    const Case cases[] = {
        {"opacity 0", rectangle(w, h, 10, 6, 20, 14, {5, 5, 5, 1}), 0.0f, 0.0f},
        {"black", constant(w, h, {0, 0, 0, 1}), 100.0f, 0.0f},
        {"below the exposure's low limit", dim, 100.0f, 70.0f},  // low 0.665
        // Inside a broad light the glow, tail and all, is the pixel's own light, which the layer takes out.
        {"a frame-filling light", constant(w, h, {1.5f, 1.5f, 1.5f, 1}), 100.0f, 0.0f},
    };
    for (const Case& c : cases) {
        State state = look_state(h);
        state.halation_options.opacity.value = c.opacity;
        state.halation_options.exposure.low.value = c.low;
        const auto out = render(state, c.frame, w, h);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], c.frame[i], 1e-4f) << c.name << " component " << i;
    }
}

// Mask mode shows the spread highlight mask: inside a wide patch of 0.8 (halfway up the key's range)
// smoothstep(0, 0.81, 0.5); the dim background feeds nothing; alpha is the source's.
TEST_F(Halation, MaskModeShowsTheHighlightMask)
{
    const std::size_t w = 128, h = 48;
    State state = look_state(h);
    state.halation_options.mask_view.mode = true;
    const auto out =
        render(state, rectangle(w, h, 12, 8, 52, 40, {0.8f, 0.8f, 0.8f, 1}, {0.1f, 0.1f, 0.1f, 0.5f}), w, h);
    const float t = 0.5f / 0.81f;
    expect_grey(pixel(out, w, 32, 24), t * t * (3.0f - 2.0f * t), 0.02f);
    expect_grey(pixel(out, w, 120, 24), 0.0f, 0.0f);
    EXPECT_EQ(at(out, w, 120, 24, 3), 0.5f);
}

// The mask of a frame reduced by a fraction averages the source over each mask pixel's box, the texels at
// its edges in part; two runs a row on the CPU, of a row of half texels.
TEST_F(Halation, TheMaskOfAReducedFrameAveragesEachPixelsBox)
{
    const std::size_t w = 233, h = 37, mw = 100, mh = 16;
    std::vector<float> frame(w * h * 4);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0.5f + 0.9f * static_cast<float>((i * 7919) % 1000) / 1000.0f;
    const auto source = texture_of(frame, w, h, Format::rgba16float);
    const auto stored = floats_of(source);  // the values as half storage holds them
    const auto mask = blank(mw, mh, Format::rgba16float);
    vantelor::Kernel kernel(stream, "kernel_halation_mask", nullptr, nullptr, no_wait, "");
    const float low = 0.0f, high = 0.81f;
    kernel.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        encoder.set(low, 2);
        encoder.set(high, 3);
        return vantelor::CommandEncoder::Size{};
    };
    kernel.process(source, mask);
    const auto out = floats_of(mask);

    const double sx = double(w) / mw, sy = double(h) / mh;
    for (std::size_t y = 0; y < mh; ++y)
        for (std::size_t x = 0; x < mw; ++x) {
            double r = 0.0, g = 0.0, total = 0.0;
            for (std::size_t j = std::size_t(y * sy); j < std::min<double>(h, (y + 1) * sy); ++j)
                for (std::size_t i = std::size_t(x * sx); i < std::min<double>(w, (x + 1) * sx); ++i) {
                    const double wx = std::min<double>((x + 1) * sx, i + 1) - std::max<double>(x * sx, i);
                    const double wy = std::min<double>((y + 1) * sy, j + 1) - std::max<double>(y * sy, j);
                    r += wx * wy * stored[(j * w + i) * 4];
                    g += wx * wy * stored[(j * w + i) * 4 + 1];
                    total += wx * wy;
                }
            const double e = (r / total + 0.1 * g / total) / 1.1;
            const double t = std::clamp(((e - 0.6) * 2.5 - low) / (high - low), 0.0, 1.0);
            ASSERT_NEAR(at(out, mw, x, y, 0), t * t * (3.0 - 2.0 * t), 2e-3) << x << ", " << y;
        }
}

TEST_F(Halation, OneLineAndOnePixelFrames)
{
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {7, 1}, {1, 5}}) {
        const auto frame = constant(w, h, {3, 3, 3, 1});
        const auto out = render(look_state(1080), frame, w, h);
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
    }
}

// The brightest lights a frame can hold keep their value in every channel, a lamp's glow landing on them or
// not, and darken no pixel around them: the largest float glows at least as a light of 1e6 does, an infinite
// light in float storage (which the reduction to the working size cannot average) stays infinite, and in
// half storage both saturate at the largest half.
TEST_F(Halation, TheBrightestLightsStayBrightAndDarkenNothing)
{
    const std::size_t w = 64, h = 48, lx = 32, ly = 24;
    const auto glow_beside = [&](const std::vector<float>& out) { return at(out, w, lx + 3, ly, 0); };
    const auto light = [&](float v) {
        auto frame = constant(w, h, {0.125f, 0.125f, 0.125f, 1});
        for (std::size_t c = 0; c < 3; ++c) {
            frame[(ly * w + lx) * 4 + c] = v;
            frame[(ly * w + lx - 2) * 4 + c] = 8.0f;  // a lamp whose glow lands on the light
        }
        return frame;
    };
    struct Case {
        Format format;
        float value;
        bool glows;
    };
    const float inf = std::numeric_limits<float>::infinity(), largest = std::numeric_limits<float>::max();
    for (const Case& c : {Case{Format::rgba32float, 1e38f, true}, Case{Format::rgba32float, largest, true},
                          Case{Format::rgba32float, inf, false}, Case{Format::rgba16float, inf, true}}) {
        const bool half = c.format == Format::rgba16float;
        SCOPED_TRACE(std::to_string(c.value) + (half ? " in half" : " in float"));
        const State state = look_state(h);
        const auto frame = light(c.value);
        const auto out = render(state, frame, w, h, c.format);
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_EQ(at(out, w, lx, ly, channel), half ? 65504.0f : c.value) << "channel " << channel;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_GE(out[i], std::min(frame[i], 65504.0f)) << "component " << i;
        if (c.glows) {
            EXPECT_GE(glow_beside(out), glow_beside(render(state, light(1e6f), w, h, c.format)));
        }
    }
}

TEST_F(Halation, NeedsASourceAndADestination)
{
    HalationKernel kernel(stream, State{}, nullptr, nullptr, no_wait, "");
    EXPECT_THROW(kernel.process(), std::invalid_argument);
    EXPECT_THROW(kernel.process(blank(4, 4), nullptr), std::invalid_argument);
}

}  // namespace
