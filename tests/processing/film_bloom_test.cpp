// The bloom stage: its derived options, pass sequence and arguments, working size, the gate mask
// stand-in, and the look on small frames rendered through the real kernels.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/film_bloom.h>
#include <vantelor/processing/viewport.h>
#include <vantelor/processing/working_size.h>

#include <algorithm>

namespace {

using vantelor::FilmBloomKernel;
using vantelor::State;
using Extent = std::pair<std::size_t, std::size_t>;

// Frames go through the whole stage, and the tests look at the launches, the pixels or the derived
// numbers. Most looks are judged on a small bright patch over a dark grey of 0.05, where whatever
// a pixel outside the patch has above 0.05 is glow.
class Bloom : public StageTest {
protected:
    std::vector<float> render(const State& state, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        const auto source = stored(frame, width, height, format);
        const auto destination = blank(width, height, format);
        cudacpu::reset_counters();
        // The textures are bound in the constructor and process() takes no arguments;
        // GateMaskStandInIsOpenAndAMaskReplacesIt uses the other form, which passes them with each
        // call.
        FilmBloomKernel(stream, state, source, destination, no_wait, "").process();
        return values_of(destination);
    }

    static State look_state(std::size_t height)
    {
        State state;
        state.bloom_options.enabled = true;
        // A basic size equal to the frame height keeps the working size at the full frame, so the
        // radii below are in frame pixels and no reduction softens the stripes.
        state.bloom_options.basic_size = static_cast<float>(height);
        // The glow radius is 0.36 times the amount, 20 * 0.36 = 7.2, and the core is a third of
        // that.
        state.bloom_options.bloom.diffusion_amount.value = 20.0f;  // glow radius 7.2, core 2.4
        return state;
    }

    /// A bright square of stripes (detail) in the middle of a dark frame.
    static std::vector<float> detailed_patch(std::size_t w, std::size_t h, Pixel light)
    {
        std::vector<float> frame = constant(w, h, {0.05f, 0.05f, 0.05f, 1.0f});
        // The patch is 8 x 8 with odd columns at full light and even ones at half. Width and
        // height must be at least 8, or the unsigned subtraction wraps around. In a 48 x 32 frame
        // it covers columns 20 to 27 and rows 12 to 19.
        for (std::size_t y = h / 2 - 4; y < h / 2 + 4; ++y)
            for (std::size_t x = w / 2 - 4; x < w / 2 + 4; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    frame[(y * w + x) * 4 + c] = (x % 2) ? light[c] : 0.5f * light[c];
        return frame;
    }

    // Finds the first launch of a kernel, which matters for kernels that run more than once. The
    // reference points into the caller's log, so that log must outlive it; a missing kernel
    // throws, failing the test instead of reading past the end.
    static const cudacpu::LaunchRecord& launch_of(const std::vector<cudacpu::LaunchRecord>& log, const std::string& k)
    {
        const auto it = std::find_if(log.begin(), log.end(), [&](const auto& l) { return l.kernel == k; });
        if (it == log.end())
            throw std::runtime_error("no launch of " + k);
        return *it;
    }
};

TEST_F(Bloom, OptionsDeriveFromTheRecord)
{
    vantelor::states::Bloom b;
    const auto o = FilmBloomKernel::emitter_options(b);
    EXPECT_FLOAT_EQ(o.threshold, 0.6f);
    // A third of the 25.2 that bloom_diffusion_x36 gives for the same record; the inverse mask
    // radius of 268.8 is 32 times this blur radius.
    EXPECT_FLOAT_EQ(o.blur_radius, 8.4f);
    EXPECT_FLOAT_EQ(o.brightness, 0.55f);
    EXPECT_FLOAT_EQ(o.inverse_mask_radius, 268.8f);
    EXPECT_FLOAT_EQ(o.falloff, 0.3f);
    EXPECT_FLOAT_EQ(vantelor::bloom_diffusion_x36(b), 25.2f);
    // Only the first number differs between these two calls: at the top of the range the weight is
    // still one half, at the bottom it is full.
    EXPECT_FLOAT_EQ(vantelor::inverse_range_weight({100.0f, 0.0f, 100.0f}), 0.5f);
    EXPECT_FLOAT_EQ(vantelor::inverse_range_weight({0.0f, 0.0f, 100.0f}), 1.0f);
}

TEST_F(Bloom, WorkingSizeFollowsTheBasicSize)
{
    struct Case {
        std::size_t width, height;
        float basic;
        Extent work;
    };
    // Larger frames shrink to the line budget with their proportions kept, 1000 x 600 at 300 lines
    // giving 500 x 300. A frame with fewer lines than the budget, such as 1280 x 720, is not
    // enlarged.
    for (const Case& c : {Case{1920, 1080, 1080.0f, {1920, 1080}}, Case{3840, 2160, 1080.0f, {1920, 1080}},
                          Case{1280, 720, 1080.0f, {1280, 720}}, Case{1000, 600, 300.0f, {500, 300}}}) {
        State state;
        state.bloom_options.basic_size = c.basic;
        FilmBloomKernel bloom(stream, state, nullptr, nullptr, no_wait, "");
        const auto size = vantelor::processor::working_size(c.width, c.height, bloom.working_lines());
        EXPECT_EQ(Extent(size.width, size.height), c.work) << c.width << "x" << c.height;
    }
    // A viewport record scales the line budget: p4 wider than tall takes the vertical pairs.
    State state;
    FilmBloomKernel bloom(stream, state, nullptr, nullptr, no_wait, "");
    vantelor::processor::Viewport view;
    view.size = {0.5f, 0.25f};
    view.p3 = {2.0f, 4.0f};
    view.p4 = {2.0f, 1.0f};
    bloom.set_extra(std::make_shared<vantelor::processor::Viewport>(view));
    // The vertical pair gives 1080 * 4 / 1 * 0.25 = 1080 lines. The horizontal one would give 1080
    // * 2 / 2 * 0.5 = 540, so choosing the wrong axis shows.
    EXPECT_FLOAT_EQ(bloom.working_lines(), 1080.0f * 4.0f / 1.0f * 0.25f);
}

TEST_F(Bloom, PassSequenceAndArgumentsOfTheDefaultRecord)
{
    State state;
    state.bloom_options.enabled = true;
    const std::size_t w = 1000, h = 600;
    // Half the frame's 600 lines, which forces a reduction and makes working-size textures
    // distinguishable from full-size ones in the extents below.
    state.bloom_options.basic_size = 300.0f;
    render(state, constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h, Format::rgba8uint);
    const auto log = cudacpu::launch_log();
    const Extent full{w, h}, work{500, 300};
    const auto& box = launch_of(log, "kernel_box_average");
    EXPECT_EQ(texture_extent(box, 0), full);
    EXPECT_EQ(texture_extent(box, 1), work);
    const auto& threshold = launch_of(log, "kernel_glowUpperThreshold");
    EXPECT_EQ(texture_extent(threshold, 1), work);
    EXPECT_FLOAT_EQ(param<float>(threshold, 2), 0.6f);
    EXPECT_FLOAT_EQ(param<float>(threshold, 3), 0.3f);
    EXPECT_TRUE(param<bool>(launch_of(log, "kernel_glowReveresedEdges"), 2));
    // 2.5 times the brightness of 0.55 that emitter_options derives from the default record.
    EXPECT_FLOAT_EQ(param<float>(launch_of(log, "kernel_glowBrightness"), 2), 1.375f);
    const auto& blender = launch_of(log, "kernel_glowBlender");
    // The blender is where the two sizes meet: arguments 0 and 3 are still 500 x 300, while 1 and
    // 2 have the size of the frame.
    EXPECT_EQ(texture_extent(blender, 0), work);
    EXPECT_EQ(texture_extent(blender, 1), full);
    EXPECT_EQ(texture_extent(blender, 2), full);
    EXPECT_EQ(texture_extent(blender, 3), work);
    EXPECT_FALSE(param<bool>(blender, 4));
    EXPECT_FLOAT_EQ(param<float>(blender, 5), 1.0f);
    EXPECT_FLOAT_EQ(param<float>(blender, 6), 0.6f);
    EXPECT_FLOAT_EQ(param<float>(blender, 7), 1.0f);
    EXPECT_EQ(texture_extent(blender, 8), Extent(1, 1));
    // The order of the named passes (the blurs' own reductions left out), the stage's reduction first.
    EXPECT_EQ(log.front().kernel, "kernel_box_average");
    std::vector<std::string> order;
    for (const auto& l : log)
        if (l.kernel.rfind("kernel_glow", 0) == 0 || l.kernel == "kernel_derivative_edges")
            order.push_back(l.kernel);
    EXPECT_EQ(order, (std::vector<std::string>{"kernel_derivative_edges", "kernel_glowUpperThreshold",
                                               "kernel_glowReveresedEdges", "kernel_glowBrightness",
                                               "kernel_glowBlendInverseMask", "kernel_glowMaskBlender",
                                               "kernel_glowBlender"}));
}

TEST_F(Bloom, NeutralGlowAroundABrightDetailedPatch)
{
    const std::size_t w = 48, h = 32;
    // Display-referred white stripes and float lights above white; 8-bit, half and float frames.
    for (const float level : {1.0f, 4.0f}) {
        const auto frame = detailed_patch(w, h, {level, level, level, 1.0f});
        const auto out = render(look_state(h), frame, w, h);
        // The near probe is column 31, four pixels right of the patch's last column and level with
        // its middle; the far one sits in a corner.
        const Pixel near = pixel(out, w, w / 2 + 7, h / 2), far = pixel(out, w, 1, 1);
        const float added = near[0] - 0.05f;
        EXPECT_GT(added, 0.01f * level) << level;
        EXPECT_LT(far[0] - 0.05f, added) << level;  // falls off away from the patch
        EXPECT_NEAR(near[0], near[1], 1e-3f) << level;
        EXPECT_NEAR(near[1], near[2], 1e-3f) << level;
        EXPECT_FLOAT_EQ(near[3], 1.0f);
    }
    // Lights above white glow more than white.
    const auto white = render(look_state(h), detailed_patch(w, h, {1, 1, 1, 1}), w, h);
    const auto lamp = render(look_state(h), detailed_patch(w, h, {4, 4, 4, 1}), w, h);
    EXPECT_GT(pixel(lamp, w, w / 2 + 7, h / 2)[0], pixel(white, w, w / 2 + 7, h / 2)[0] + 0.01f);
    // Saturation 0 turns the glow of a red light grey.
    State grey = look_state(h);
    grey.bloom_options.saturation.value = 0.0f;
    const auto red = render(grey, detailed_patch(w, h, {3, 0.2f, 0.2f, 1}), w, h);
    // The probe lies outside the patch, on neutral background, so any difference between its
    // channels could only come from the glow.
    const Pixel p = pixel(red, w, w / 2 + 7, h / 2);
    EXPECT_GT(p[0], 0.06f);
    EXPECT_NEAR(p[0], p[1], 1e-3f);
    EXPECT_NEAR(p[1], p[2], 1e-3f);
}

// The glow comes mostly from bright detail: a square of broad stripes gains clearly more light than a
// smooth square of the same light (the same mean, every pixel above white), of which only a band along the
// edges counts as detail. Measured over one period of the stripes at the middle of the square.
TEST_F(Bloom, DetailGlowsMoreThanASmoothAreaOfTheSameLight)
{
    // The square spans columns 48 to 143 and holds four whole periods of stripes. Its middle is
    // dozens of pixels from every edge, well beyond the glow radius of 7.2, so the edge band
    // hardly counts there.
    const std::size_t w = 192, h = 128, side = 96, x0 = (w - side) / 2, y0 = (h - side) / 2, period = 24;
    const auto gained = [&](bool striped) {
        std::vector<float> frame = constant(w, h, {0.05f, 0.05f, 0.05f, 1.0f});
        // Each period is 12 columns at 4.5 and 12 at 1.5, whose mean is the 3.0 of the smooth
        // square.
        for (std::size_t y = y0; y < y0 + side; ++y)
            for (std::size_t x = x0; x < x0 + side; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    frame[(y * w + x) * 4 + c] = !striped ? 3.0f : (x - x0) % period < period / 2 ? 4.5f : 1.5f;
        const auto out = render(look_state(h), frame, w, h);
        float sum = 0.0f;
        // Columns 84 to 107 hold 12 dark and 12 bright ones, so the sum does not depend on which
        // half of a stripe is sampled. Subtracting the frame leaves only the added light.
        for (std::size_t x = w / 2 - period / 2; x < w / 2 + period / 2; ++x)
            sum += at(out, w, x, h / 2, 1) - at(frame, w, x, h / 2, 1);
        return sum / float(period);
    };
    const float smooth = gained(false), detailed = gained(true);
    // Guards the ratio below: if the smooth square gained nothing, any glow from the stripes would
    // pass.
    ASSERT_GT(smooth, 0.1f);
    // About 1.4 times; with detail weighing little (smooth areas at 0.65 of detail in place of 0.35), 1.18.
    EXPECT_GT(detailed, 1.3f * smooth) << "smooth " << smooth << ", detailed " << detailed;
}

TEST_F(Bloom, FlatDarkFrameIsUntouched)
{
    for (const Format format : {Format::rgba8uint, Format::rgba16float, Format::rgba32float}) {
        const auto frame = constant(17, 9, {0.2f, 0.1f, 0.3f, 1.0f});
        // The frame is rounded to the format first, because 0.1 and 0.3 are not exact in 8 bits
        // and that rounding would otherwise count as a change made by the stage.
        const auto as_stored = values_of(stored(frame, 17, 9, format));
        expect_frame(render(look_state(9), as_stored, 17, 9, format), as_stored);
    }
}

TEST_F(Bloom, MaskViewShowsTheAddedLightAlone)
{
    const std::size_t w = 48, h = 32;
    const auto frame = detailed_patch(w, h, {2, 2, 2, 1});
    const auto added = render(look_state(h), frame, w, h);
    State view = look_state(h);
    view.bloom_options.mask_view.mode = true;
    const auto shown = render(view, frame, w, h);
    // The mask view must equal the normal render minus its input, with alpha at 1. Float textures
    // keep the sums above 1 unclipped, which makes the subtraction valid on the patch too.
    for (std::size_t i = 0; i < shown.size(); ++i)
        ASSERT_NEAR(shown[i], i % 4 == 3 ? 1.0f : added[i] - frame[i], 1e-5f) << i;
}

TEST_F(Bloom, GateMaskStandInIsOpenAndAMaskReplacesIt)
{
    const std::size_t w = 24, h = 16;
    const auto frame = detailed_patch(w, h, {3, 3, 3, 1});
    // One kernel serves both runs, so the second also shows that a mask set after a render takes
    // effect on the next one.
    FilmBloomKernel bloom(stream, look_state(h), nullptr, nullptr, no_wait, "");
    const auto run = [&] {
        const auto destination = blank(w, h);
        bloom.process(texture_of(frame, w, h), destination);
        return values_of(destination);
    };
    const auto open = run();
    EXPECT_GT(pixel(open, w, w / 2 + 6, h / 2)[0], 0.06f);
    // A closed gate on the right half keeps the glow out of it.
    bloom.set_mask_texture(texture_of(rectangle(w, h, 0, 0, w / 2, h, {1, 1, 1, 1}, {0, 0, 0, 0}), w, h));
    const auto gated = run();
    // The gate is open over columns 0 to 11. Column 18 must return to the bare background, while
    // column 6, two pixels left of the patch, keeps its glow.
    EXPECT_FLOAT_EQ(pixel(gated, w, w / 2 + 6, h / 2)[0], 0.05f);
    EXPECT_GT(pixel(gated, w, w / 2 - 6, h / 2)[0], 0.06f);
}

TEST_F(Bloom, OnePixelAndOneRowFrames)
{
    // Frames with a side of one pixel leave the reductions and edge passes almost nothing to
    // sample; a division by an empty extent or weight would surface as a NaN or infinity.
    for (const auto& [w, h] : {Extent{1, 1}, Extent{9, 1}, Extent{1, 7}}) {
        const auto out = render(look_state(h), constant(w, h, {3.0f, 3.0f, 3.0f, 1.0f}), w, h);
        for (const float v : out)
            ASSERT_TRUE(std::isfinite(v)) << w << "x" << h;
        // Bloom only adds light, so a pixel may not end up darker than it went in.
        EXPECT_GE(out[0], 3.0f) << w << "x" << h;
    }
}

TEST_F(Bloom, NeedsASourceAndADestination)
{
    FilmBloomKernel bloom(stream, State{}, nullptr, nullptr, no_wait, "");
    // Null textures are accepted by the constructor, since they can be passed later, so the check
    // happens when processing starts. A source without a destination is refused as well.
    EXPECT_THROW(bloom.process(), std::invalid_argument);
    EXPECT_THROW(bloom.process(blank(4, 4), nullptr), std::invalid_argument);
}

}  // namespace
