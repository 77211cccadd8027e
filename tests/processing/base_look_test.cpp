// The film-look stages in the film chain: which exist, their order, their switches, the viewport record
// they are handed while the overscan stage is off, and the chain-active rule that reads absent tools.

#include "chain_fixture.h"
#include "mask_state.h"

#include <vantelor/processing/base.h>
#include <vantelor/processing/film.h>
#include <vantelor/processing/viewport.h>

#include <cstring>
#include <functional>

namespace {

using vantelor::State;
using vantelor::processor::Film;
using vantelor::test::state_for_mask;
using vantelor::test::state_without_tools;

/// The kernel that marks each stage's run in the launch log.
const char* const stage_markers[] = {
    "kernel_white_balance",
    "kernel_glowBlender",
    "kernel_vignette",
    "kernel_film_grain_resampler",
    "kernel_scan_grain",
    "kernel_film_print",
    "kernel_vantelor_clut_normalize",
    "kernel_film_expand",
    "kernel_color_head",
    "kernel_film_saturation",
    "kernel_vantelor_output_blend",
    "kernel_halation_bloom_mixer",
};

// Judges the chain mostly by its kernel launches, not its pixels: render() fills the launch log
// and stages() turns that log into stage names, so a test renders first and reads afterwards.
class BaseLook : public ChainTest {
protected:
    void render(const State& state, const std::shared_ptr<void>& extra = nullptr, std::size_t w = 24,
                std::size_t h = 16)
    {
        // The film takes the viewport as an untyped shared pointer; tests that do not need one
        // leave it null.
        Film film(stream, state, nullptr, nullptr, extra);
        const auto source = texture_of(constant(w, h, {0.5f, 0.4f, 0.3f, 1.0f}), w, h);
        const auto destination = blank(w, h);
        // Cleared after the film and its textures exist, so that the log holds the launches of
        // process() alone and nothing from an earlier render.
        cudacpu::reset_counters();
        film.process(source, destination, false);
    }

    /// The stages that ran, by marker kernel; the transforms as "forward" and "inverse".
    static std::vector<std::string> stages()
    {
        std::vector<std::string> names;
        for (const auto& launch : cudacpu::launch_log()) {
            // Both transforms launch the same kernel and differ here by the integer in parameter
            // 7: 1 is forward, anything else is listed as inverse. Parameters are read as raw
            // bytes, hence the memcpy.
            if (launch.kernel == "kernel_stream_transform_ext") {
                std::int32_t direction = -1;
                std::memcpy(&direction, launch.params.at(7).data(), sizeof direction);
                names.push_back(direction == 1 ? "forward" : "inverse");
                continue;
            }
            // Launches without a marker, such as kernel_film_grain_generator, are passed over. One
            // name is added per launch, so a stage that launched its marker twice would be listed
            // twice. The offset drops the prefix: kernel_film_print becomes film_print.
            for (const char* marker : stage_markers)
                if (launch.kernel == marker)
                    names.push_back(marker + std::strlen("kernel_"));
        }
        return names;
    }

    /// Input, bloom, vignette, grain, print, expand, colour head, film and output present, every look tool on;
    /// no film profile is installed, so the film stages only copy.
    static State every_look()
    {
        State s = state_for_mask(0x1 | 0x800 | 0x1000 | 0x100 | 0x20 | 0x10 | 0x80 | 0x8 | 0x10000);
        // The mask says which tools are present; the switches are separate flags, set here so that
        // no test depends on their defaults.
        s.bloom_options.enabled = s.vignette_options.enabled = s.grain_options.enabled = true;
        s.print_options.enabled = s.expand.enabled = s.print_options.color_head.enabled = true;
        s.bloom_options.basic_size = 16.0f;
        s.input.wb.temperature.value = 20.0f;  // off neutral, so that the white balance runs
        return s;
    }
};

TEST_F(BaseLook, LookStagesRunInTheirOrder)
{
    render(every_look());
    EXPECT_EQ(stages(), (std::vector<std::string>{"forward", "white_balance", "glowBlender", "vignette",
                                                  "film_grain_resampler", "film_print", "film_expand", "color_head",
                                                  "film_saturation", "inverse", "vantelor_output_blend"}));
}

TEST_F(BaseLook, StagesFollowTheirTools)
{
    struct Case {
        const char* what;
        std::function<void(State&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> tail = {"film_print",      "film_expand", "color_head",
                                           "film_saturation", "inverse",     "vantelor_output_blend"};
    // Takes the head by value, since it is extended in place and returned, while the shared tail
    // stays unchanged for the next row.
    const auto with = [&](std::vector<std::string> head, const std::vector<std::string>& rest) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    // Each row edits a fresh every_look() state. Its untouched grain type gives
    // film_grain_resampler; type 1 gives scan_grain and type 2 no grain marker at all.
    const Case cases[] = {
        {"scan grain", [](State& s) { s.grain_options.type = 1; },
         with({"forward", "white_balance", "glowBlender", "vignette", "scan_grain"}, tail)},
        {"no grain type", [](State& s) { s.grain_options.type = 2; },
         with({"forward", "white_balance", "glowBlender", "vignette"}, tail)},
        {"overscan on turns the vignette off", [](State& s) { s.overscan.enabled = true; },
         with({"forward", "white_balance", "glowBlender", "film_grain_resampler"}, tail)},
        {"bloom off", [](State& s) { s.bloom_options.enabled = false; },
         with({"forward", "white_balance", "vignette", "film_grain_resampler"}, tail)},
        {"print off: print and saturation stop",
         [](State& s) { s.print_options.enabled = false; },
         {"forward", "white_balance", "glowBlender", "vignette", "film_grain_resampler", "film_expand", "color_head",
          "inverse", "vantelor_output_blend"}},
        {"film breath keeps print and saturation on",
         [](State& s) {
             // The print and colour head switches are both off, yet the whole tail is expected,
             // color_head included. Compare the row above, where print off without film breath
             // loses film_print and film_saturation.
             s.print_options.enabled = false;
             s.print_options.color_head.enabled = false;
             s.film_breath.enabled = true;
         },
         with({"forward", "white_balance", "glowBlender", "vignette", "film_grain_resampler"}, tail)},
        {"colour head off",
         [](State& s) { s.print_options.color_head.enabled = false; },
         {"forward", "white_balance", "glowBlender", "vignette", "film_grain_resampler", "film_print", "film_expand",
          "film_saturation", "inverse", "vantelor_output_blend"}},
    };
    for (const Case& c : cases) {
        State state = every_look();
        c.change(state);
        render(state);
        EXPECT_EQ(stages(), c.expected) << c.what;
    }
}

TEST_F(BaseLook, ViewportReachesTheLookStagesOnlyWhileOverscanIsOff)
{
    vantelor::processor::Viewport view;
    view.origin = {0.25f, 0.0f};
    view.size = {0.5f, 0.5f};
    const auto extra = std::make_shared<vantelor::processor::Viewport>(view);
    // Reads one float out of a parameter's bytes from the first launch of the kernel. If the
    // kernel never ran the result is -1, which matches neither expected edge, so a missing
    // vignette fails the test.
    const auto argument_of = [](const std::string& kernel, std::size_t index, std::size_t offset) {
        for (const auto& l : cudacpu::launch_log())
            if (l.kernel == kernel) {
                float v = 0.0f;
                std::memcpy(&v, l.params.at(index).data() + offset, sizeof v);
                return v;
            }
        return -1.0f;
    };
    // Reads a 64-bit width 24 bytes into the generator's parameter 1. The offset follows the
    // layout of that argument and has to change with it. Zero means that the generator did not
    // run.
    const auto grain_width = [] {
        for (const auto& l : cudacpu::launch_log())
            if (l.kernel == "kernel_film_grain_generator") {
                unsigned long long width = 0;
                std::memcpy(&width, l.params.at(1).data() + 24, sizeof width);
                return width;
            }
        return 0ull;
    };
    const std::size_t w = 48, h = 27;  // canvas factor 3100 / 27
    for (const bool overscan : {false, true}) {
        State state = every_look();
        state.overscan.enabled = overscan;
        render(state, extra, w, h);
        // With overscan off the window's width of 0.5 counts: 48 * 0.5 * 3100 / 27 = 2755.6, cut
        // to 2755. With overscan on the whole frame counts: 48 * 3100 / 27 = 5511.1, cut to 5511.
        const std::size_t expected = static_cast<std::size_t>(w * (overscan ? 1.0f : 0.5f) * 3100.0f / h);
        EXPECT_EQ(grain_width(), expected) << overscan;
        if (!overscan) {  // the vignette runs only while overscan is off, framed by the window
            // The two arguments start with the window's left and right edges: origin 0.25, and
            // 0.25 + 0.5 = 0.75.
            EXPECT_FLOAT_EQ(argument_of("kernel_vignette", 13, 0), 0.25f);
            EXPECT_FLOAT_EQ(argument_of("kernel_vignette", 14, 0), 0.75f);
        }
    }
}

TEST_F(BaseLook, AnAbsentExpandToolStillKeepsTheChainActive)
{
    // Every present look tool off: the transforms run only because the absent expand record keeps its
    // default `enabled`, which the chain-active rule reads without `present`.
    State state = state_for_mask(0x1);
    state.film.enabled = state.print_options.enabled = state.grain_options.enabled = false;
    state.print_options.color_head.enabled = false;
    // These two hold the premise of the test: if the default of the switch changed, the
    // expectations below would no longer show that an absent tool is being read.
    ASSERT_FALSE(state.expand.present);
    ASSERT_TRUE(state.expand.enabled);
    render(state);
    EXPECT_EQ(stages(), (std::vector<std::string>{"forward", "inverse"}));
    // This is the only change since the previous render, so the loss of both transforms can be put
    // down to this flag.
    state.expand.enabled = false;
    render(state);
    EXPECT_EQ(stages(), std::vector<std::string>{});
    // Present, the expand stage follows its switch.
    state.expand.present = true;
    for (const bool enabled : {false, true}) {
        state.expand.enabled = enabled;
        render(state);
        EXPECT_EQ(cudacpu::launch_count("kernel_film_expand"), enabled ? 1u : 0u);
    }
}

// Normalizing serves only a profile table after it: without a profile installed the film stages must leave
// a highlight far above 1 as it is.
TEST_F(BaseLook, HighlightsPassTheFilmStagesWithoutAProfile)
{
    const std::size_t w = 8, h = 4, x = 3, y = 2;
    const Pixel light = {1.0e6f, 5.0e5f, 2.5e5f, 1.0f};
    // The rest of the frame stays below 1, so only the pixel at (3, 2) would show compression of
    // highlights. Its three colours differ, which also exposes a change of hue.
    std::vector<float> frame = constant(w, h, {0.5f, 0.4f, 0.3f, 1.0f});
    for (std::size_t c = 0; c < 4; ++c)
        frame[(y * w + x) * 4 + c] = light[c];
    // The film tool alone, and with the print media's profile stage present but the print tool off.
    for (const std::uint32_t mask : {0x8u, 0x8u | 0x20u | 0x40u}) {
        SCOPED_TRACE(mask);
        State state = state_for_mask(mask);
        state.print_options.enabled = false;
        // Without this the test could pass for the wrong reason: the rule has to ask for
        // normalizing, so that the missing profile is what leaves the highlight alone.
        ASSERT_TRUE(vantelor::processor::normalize_enabled(state)) << "the defaults ask for normalizing";
        // Builds the film directly because render() drops its destination, and this test needs the
        // pixels.
        Film film(stream, state);
        const auto destination = blank(w, h);
        film.process(texture_of(frame, w, h), destination, false);
        const auto out = floats_of(destination);
        for (std::size_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(at(out, w, x, y, ch), light[ch]) << "channel " << ch;
        // Exact equality over the whole frame: a round trip through a curve and back, even a close
        // one, would be likely to fail here. The loop before it names the channel when the
        // highlight itself is off.
        EXPECT_EQ(out, frame);
    }
}

TEST_F(BaseLook, NormalizeFollowsTheProfileRule)
{
    struct Case {
        const char* print_profile;
        bool normalize, film, print, expected;
    };
    // The rows fit this rule: with the "linear" print profile the result follows the film switch
    // and ignores the normalize flag; with another profile it needs the flag and at least one of
    // film and print. So linear with the flag off and film on gives true, while other with the
    // flag on and both tools off gives false.
    const Case cases[] = {
        {"linear", false, true, false, true}, {"linear", true, false, true, false}, {"other", true, false, true, true},
        {"other", true, true, false, true},   {"other", true, false, false, false}, {"other", false, true, true, false},
    };
    for (const Case& c : cases) {
        // No film is rendered here; the rule is a function of the state alone, and a new state per
        // row keeps the rows independent.
        State state;
        state.print_options.print_media.profile.id = c.print_profile;
        state.film.profile.normalize = c.normalize;
        state.film.enabled = c.film;
        state.print_options.enabled = c.print;
        EXPECT_EQ(vantelor::processor::normalize_enabled(state), c.expected)
            << c.print_profile << " " << c.normalize << " " << c.film << " " << c.print;
    }
}

}  // namespace
