// The film chain: which stages a State builds, in which order they run, and how they are switched.

#include "chain_fixture.h"
#include "mask_state.h"

#include <vantelor/processing/false_color_palette.h>
#include <vantelor/processing/film.h>
#include <vantelor/processing/kernels/film_damage.h>
#include <vantelor/processing/random_time_curves.h>
#include <vantelor/resources/patch_bundle.h>
#include <vantelor/states/stream_input.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// The repository's damage bundles are made on first use, each size group shuffled: fixing the shuffles before
// any test of this executable runs makes the pictures a draw picks the same on every run.
class FixedPatchShuffles : public ::testing::Environment {
public:
    void SetUp() override { vantelor::seed_patch_shuffles(11); }
};
[[maybe_unused]] ::testing::Environment* const fixed_patch_shuffles =
    ::testing::AddGlobalTestEnvironment(new FixedPatchShuffles);

using vantelor::State;
using vantelor::processor::Film;
using vantelor::test::state_for_mask;
using vantelor::test::state_without_tools;

class FilmTest : public ChainTest {
protected:
    /// Runs a film over a w x h ramp frame in the given storage and returns the output.
    std::vector<float> render(const State& state, std::size_t w = 64, std::size_t h = 36,
                              Format format = Format::rgba32float, float bottom = 0.0f, float top = 1.0f)
    {
        Film film(stream, state);
        const auto source = texture_of(frame(w, h, bottom, top), w, h, format);
        const auto destination = blank(w, h, format);
        film.set_source(source);
        film.set_destination(destination);
        cudacpu::reset_counters();
        film.process();
        return floats_of(destination);
    }

    /// Colours in bottom..top with every component different.
    static std::vector<float> frame(std::size_t w, std::size_t h, float bottom = 0.0f, float top = 1.0f)
    {
        std::vector<float> f = ramp(w * h, (top - bottom) / float(w * h));
        for (float& v : f)
            v += bottom;
        return f;
    }

    /// The names of the launches since the last reset, in order.
    static std::vector<std::string> launches()
    {
        std::vector<std::string> names;
        for (const auto& launch : cudacpu::launch_log())
            names.push_back(launch.kernel);
        return names;
    }

    /// The stages that ran since the last reset, in order, by their names here; the legend's own
    /// launches are left out.
    static std::vector<std::string> stages()
    {
        std::vector<std::string> names;
        for (const auto& launch : cudacpu::launch_log()) {
            const std::string& k = launch.kernel;
            if (k == "kernel_stream_transform_ext") {
                std::int32_t direction = -1;
                std::memcpy(&direction, launch.params.at(7).data(), sizeof direction);
                names.push_back(direction == 1 ? "forward" : direction == 0 ? "inverse" : "transform?");
            } else if (k == "kernel_white_balance") {
                names.push_back("white balance");
            } else if (k == "kernel_vantelor_film_compression") {
                names.push_back("film compression");
            } else if (k == "kernel_falseColor") {
                names.push_back("false colours");
            } else if (k == "kernel_clipping_colors") {
                names.push_back("clipping colours");
            } else if (k == "kernel_vantelor_pass") {
                names.push_back("copy");
            } else if (k != "kernel_overlay_image" && k != "kernel_bicubic") {
                names.push_back(k);
            }
        }
        return names;
    }

    using Stages = std::vector<std::string>;
};

TEST_F(FilmTest, StagesOfEachMaskRunInTheirOrder)
{
    // Every tool of the mask on; the post chain's monitors are off unless the case turns them on.
    struct Case {
        std::uint32_t mask;
        std::function<void(State&)> change;
        Stages expected;
    };
    const auto none = [](State&) {};
    const Case cases[] = {
        {0x1, none, {"forward", "white balance", "inverse"}},
        {0x40001,
         [](State& s) { s.film_compression.enabled = true; },
         {"forward", "white balance", "film compression", "inverse"}},
        // Without the input tool the camera record (present by default) still brings the transforms.
        {0x0, none, {"forward", "inverse"}},
        {0x2001,
         [](State& s) { s.output.false_colors.enabled = true; },
         {"forward", "white balance", "inverse", "forward", "false colours", "inverse"}},
        {0x1,
         [](State& s) { s.output.clipping_colors.enabled = true; },
         {"forward", "white balance", "inverse", "forward", "clipping colours", "inverse"}},
        // Film damage draws its three kinds (4, 4 and 2 patches) after the look stages; the gate weave
        // resamples a copy of the film's result.
        {0x100001,
         [](State& s) {
             s.film_damage.enabled = true;
             s.film_damage.amount_jitter = false;
         },
         {"forward", "white balance", "kernel_vantelor_patch04_overlay", "kernel_vantelor_patch04_overlay",
          "kernel_vantelor_patch02_overlay", "inverse"}},
        {0x100001, none, {"forward", "white balance", "inverse"}},
        {0x8001,
         [](State& s) { s.gate_weave.enabled = true; },
         {"forward", "white balance", "inverse", "copy", "kernel_gate_weave"}},
        {0x8001, none, {"forward", "white balance", "inverse"}},
    };
    for (const Case& c : cases) {
        State state = state_for_mask(c.mask);
        state.input.wb.temperature.value = 20.0f;  // off neutral, so that the white balance runs
        c.change(state);
        vantelor::reseed_patch_engines(3);  // the damage's placements the same on every run
        render(state, 8, 6);
        EXPECT_EQ(stages(), c.expected) << std::hex << c.mask;
    }
}

TEST_F(FilmTest, StagesAreSwitchedByTheirTools)
{
    // Mask 0x40001: forward transform, white balance (off neutral unless a case sets it back), film
    // compression, inverse transform.
    struct Case {
        const char* what;
        std::function<void(State&)> change;
        Stages expected;
    };
    const auto quiet = [](State& s) {  // no look tool on and the default input space: the chain is idle
        s.film.enabled = s.expand.enabled = s.print_options.enabled = s.grain_options.enabled = false;
    };
    const Case cases[] = {
        {"defaults", [](State&) {}, {"forward", "white balance", "inverse"}},
        {"absent look tools count", [](State& s) { s.film.present = false; }, {"forward", "white balance", "inverse"}},
        {"idle chain", quiet, {"white balance"}},
        {"idle chain, other input space",
         [&](State& s) {
             quiet(s);
             s.input.space.id = "rec_2020_g22";
         },
         {"forward", "white balance", "inverse"}},
        {"idle chain, halation on",
         [&](State& s) {
             quiet(s);
             s.halation_options.enabled = true;
         },
         {"forward", "white balance", "inverse"}},
        {"idle chain, only white balance and compression tools on",
         [&](State& s) {
             quiet(s);
             s.film_compression.enabled = true;
             s.overscan.enabled = s.gate_weave.enabled = true;
         },
         {"white balance", "film compression"}},
        {"input space inactive", [](State& s) { s.input.space_active = false; }, {"white balance", "inverse"}},
        {"output space inactive", [](State& s) { s.output.space_active = false; }, {"forward", "white balance"}},
        {"input tool off", [](State& s) { s.input.enabled = false; }, {"forward", "inverse"}},
        // A neutral balance would copy the frame: it is left out.
        {"neutral white balance", [](State& s) { s.input.wb.temperature.value = 0.0f; }, {"forward", "inverse"}},
        {"idle chain, neutral white balance",
         [&](State& s) {
             quiet(s);
             s.input.wb.temperature.value = 0.0f;
         },
         {"copy"}},  // no stage runs: the base chain copies its source, the post chain its result
    };
    for (const Case& c : cases) {
        State state = state_for_mask(0x40001);
        state.input.wb.temperature.value = 20.0f;
        c.change(state);
        render(state, 8, 6);
        EXPECT_EQ(stages(), c.expected) << c.what;
    }
}

TEST_F(FilmTest, MonitorsAndTheirTransformsAreSwitchedTogether)
{
    // Mask 0x2001: both monitor records present, with the transforms around them.
    struct Case {
        bool false_colors, clipping_colors;
        Stages post;
    };
    const Case cases[] = {
        {false, false, {"copy"}},
        {true, false, {"forward", "false colours", "inverse"}},
        {false, true, {"forward", "clipping colours", "inverse"}},
        {true, true, {"forward", "false colours", "clipping colours", "inverse"}},
    };
    for (const Case& c : cases) {
        State state = state_for_mask(0x2001);
        state.input.enabled = false;                                   // no white balance
        state.input.space_active = state.output.space_active = false;  // no transforms in the film look
        state.output.false_colors.enabled = c.false_colors;
        state.output.clipping_colors.enabled = c.clipping_colors;
        render(state, 8, 6);
        // The film look has no stage on: it is passed over, and with the monitors off the film copies.
        EXPECT_EQ(stages(), c.post) << c.false_colors << c.clipping_colors;
    }
}

TEST_F(FilmTest, FalseColoursWithoutLegendColourTheFrameWhenTheyRunFirst)
{
    State state = state_without_tools();
    state.output.false_colors.present = true;
    state.output.false_colors.enabled = true;
    state.output.false_colors.scale_enabled = false;
    const auto out = render(state, 4, 1, Format::rgba32float, 0.95f, 1.0f);  // every pixel at the top level
    EXPECT_EQ(stages(), (Stages{"copy", "false colours"}));
    const auto& hot = vantelor::false_color_palette()[15];
    for (std::size_t x = 0; x < 4; ++x)
        EXPECT_EQ((Pixel{out[x * 4], out[x * 4 + 1], out[x * 4 + 2]}), (Pixel{hot.x.get(), hot.y.get(), hot.z.get()}));
}

TEST_F(FilmTest, CineonPrintLogSpaceConvertsBothWays)
{
    const vantelor::ColorSpace& space = vantelor::processor::cineon_print_log_space();
    EXPECT_EQ(&space, &vantelor::processor::cineon_print_log_space());
    EXPECT_EQ(space.id, "cineon_print_log");
    EXPECT_EQ(space.name, "Cineon Film Log");
    // Working values into film log codes (direction 0) and back (direction 1): working white is code 1,
    // grey 0.5 code 0.459 and 0.0929 code 0; every channel on its own.
    const std::vector<float> working = {1.0f, 0.5f, 0.0929f, 1.0f, 0.25f, 0.75f, 0.05f, 0.5f};
    const std::vector<float> codes = {1.0f, 0.459f, 0.0f, 1.0f};
    vantelor::StreamTransform encode(stream, nullptr, nullptr, space, 0, 1.0f, false, "");
    const auto encoded = run(encode, working, 2, 1);
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(encoded[c], codes[c], 2e-3f) << c;
    EXPECT_EQ(encoded[7], 0.5f) << "alpha passes";
    vantelor::StreamTransform decode(stream, nullptr, nullptr, space, 1, 1.0f, false, "");
    const auto decoded = run(decode, encoded, 2, 1);
    for (std::size_t i = 0; i < working.size(); ++i)
        EXPECT_NEAR(decoded[i], working[i] < 0.0929f ? 0.0929f : working[i], 2e-3f) << i;
}

TEST_F(FilmTest, AFailedAllocationStopsTheRenderAndTheNextOneWorks)
{
    State state = state_for_mask(0x1);
    const auto source = texture_of(frame(6, 4), 6, 4);
    const auto destination = blank(6, 4);
    // The film's ping texture, then the transform's table (a failed upload is never followed by a launch
    // without it).
    for (const char* call : {"cudaMallocArray", "cudaMalloc3DArray"}) {
        vantelor::clear_stream_transform_luts();
        Film film(stream, state);
        cudacpu::reset_counters();
        cudacpu::fail_call(call, 1, cudaErrorMemoryAllocation);
        EXPECT_ANY_THROW(film.process(source, destination, false)) << call;
        EXPECT_EQ(cudacpu::launch_count("kernel_stream_transform_ext"), 0u) << call;
        cudacpu::clear_failures();
        film.process(source, destination, false);
        const auto out = floats_of(destination);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], frame(6, 4)[i], 1e-5f) << call;
    }
}

TEST_F(FilmTest, FilmsOfSeveralThreadsShareTheProcessWideCaches)
{
    // Each thread renders its own chains on its own queue; the colour tables, the legend pictures and the
    // random engine are shared.
    const vantelor::processor::video::StreamInputPlugin spaces({0, true, false});
    std::vector<std::thread> threads;
    std::vector<int> failures(2, 0);
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            const ThreadQueue own;
            const cudaStream_t queue = own.queue;
            vantelor::RandomTimeCurves curves;
            for (int i = 0; i < 2; ++i) {
                State state = state_for_mask(0x2001);
                state.input.space = spaces.get_space(spaces.index_of_id(i % 2 ? "aces_cct_ap1" : "apple_gamma"));
                state.output.false_colors.enabled = true;
                state.output.false_colors.scale_enabled = i == 0;
                curves.modulate_state(state);
                Film film(queue, state);
                const std::vector<float> pixels = frame(64, 36, 0.1f, 0.7f);
                const auto source = vantelor::TextureHolder::Make(
                    queue, desc_of(64, 36, 1, Format::rgba32float, vantelor::TextureDesc::Type::texture_2d),
                    pixels.data(), false);
                const auto destination = vantelor::TextureHolder::Make(
                    queue, desc_of(64, 36, 1, Format::rgba32float, vantelor::TextureDesc::Type::texture_2d), nullptr,
                    false);
                film.process(source, destination, false);
                if (floats_of(destination).size() != pixels.size())
                    ++failures[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(2, 0));
}

TEST_F(FilmTest, ThisBuildsMaskRunsItsStagesInOrder)
{
    // Forward transform, purple defringe, white balance, halation, inverse transform; each glow and defringe
    // stage named by its full-size pass (the stages' inner copies and the post filter's copy are left out).
    const auto outer = [] {
        Stages names;
        for (const auto& name : stages())
            if (name == "forward" || name == "inverse" || name == "white balance" || name == "kernel_ca_reduction" ||
                name == "kernel_halation_layer")
                names.push_back(name);
        return names;
    };
    State state = state_for_mask(vantelor::test::build_mask);
    state.input.wb.temperature.value = 20.0f;  // off neutral, so that the white balance runs
    render(state, 16, 9);
    EXPECT_EQ(outer(), (Stages{"forward", "white balance", "inverse"}));
    state.input.ca_reduction.enabled = true;
    state.halation_options.enabled = true;
    render(state, 16, 9);
    EXPECT_EQ(outer(), (Stages{"forward", "kernel_ca_reduction", "white balance", "kernel_halation_layer", "inverse"}));
}

TEST_F(FilmTest, EndToEndAnIdleLookGivesTheFrameBack)
{
    // The stages of this build's mask that exist, every tool off: the transforms run (the white balance at
    // 0/0 is left out), and the 64 x 36 frame comes back.
    const vantelor::processor::video::StreamInputPlugin spaces({0, true, false});
    struct Case {
        const char* space;
        Format format;
        float tolerance;                  // absolute, or relative to the value in half storage
        float bottom = 0.0f, top = 1.0f;  // the frame's range
    };
    const Case cases[] = {
        {"rec_709_g22", Format::rgba32float, 1e-5f},
        {"rec_709_g22", Format::rgba16float, 0.0f},
        {"apple_gamma", Format::rgba32float, 1e-5f},
        {"apple_gamma", Format::rgba16float, 1.0f / 1024.0f},
        // The space's tables span working-space black to white, code values 0.073 to 0.78: the frame
        // stays inside.
        {"aces_cct_ap1", Format::rgba32float, 2e-3f, 0.1f, 0.75f},
    };
    for (const Case& c : cases) {
        State state = state_for_mask(0x1);
        state.input.space = spaces.get_space(spaces.index_of_id(c.space));
        ASSERT_EQ(state.input.space.id, c.space);
        const auto source = texture_of(frame(64, 36, c.bottom, c.top), 64, 36, c.format);
        const auto expected = floats_of(source);  // what the source holds in its storage
        const auto out = render(state, 64, 36, c.format, c.bottom, c.top);
        EXPECT_EQ(stages(), (Stages{"forward", "inverse"})) << c.space;
        ASSERT_EQ(out.size(), expected.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float error = std::fabs(out[i] - expected[i]);
            const float allowed = c.format == Format::rgba16float ? c.tolerance * std::fabs(expected[i]) : c.tolerance;
            worst = std::max(worst, error - allowed);
        }
        EXPECT_LE(worst, 0.0f) << c.space << (c.format == Format::rgba16float ? " half" : " float");
    }
}

TEST_F(FilmTest, WithoutToolsTheFrameIsCopied)
{
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{64, 36}, {1, 1}, {7, 1}}) {
        EXPECT_EQ(render(state_without_tools(), w, h), frame(w, h)) << w << "x" << h;
        EXPECT_EQ(launches(), (std::vector<std::string>{"kernel_vantelor_pass"}));
    }
}

TEST_F(FilmTest, BaseWritesThePingTextureAndTheLastStageTheDestination)
{
    State state = state_without_tools();
    state.film_compression.present = state.film_compression.enabled = true;
    state.film_compression.impact.value = 0.0f;
    Film film(stream, state);
    film.add(stage("after"), true, false);  // reads the base's result; the post filter runs nothing
    const auto source = texture_of(frame(5, 3), 5, 3);
    const auto destination = blank(5, 3);
    film.process(source, destination, false);
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0].source_label, "Filter[Film Filter] ping texture");
    EXPECT_EQ((*log)[0].destination, destination);
    EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_pass"), 1u);  // the recording stage's own
}

TEST_F(FilmTest, FilmCompressionFollowsItsSwitch)
{
    State state = state_without_tools();
    state.film_compression.present = true;
    state.film_compression.impact.value = 100.0f;
    for (const bool enabled : {false, true}) {
        state.film_compression.enabled = enabled;
        render(state, 6, 4);
        EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_film_compression"), enabled ? 1u : 0u);
    }
}

TEST_F(FilmTest, ClippingColoursWithoutInputRunAlone)
{
    State state = state_without_tools();
    state.output.clipping_colors.present = true;
    for (const bool enabled : {false, true}) {
        state.output.clipping_colors.enabled = enabled;
        const auto out = render(state, 4, 4);
        ASSERT_EQ(cudacpu::launch_count("kernel_clipping_colors"), enabled ? 1u : 0u);
        if (enabled) {
            EXPECT_FLOAT_EQ(argument<float>("kernel_clipping_colors", 2), 5.0f / 255.0f);
            EXPECT_FLOAT_EQ(argument<float>("kernel_clipping_colors", 3), 250.0f / 255.0f);
        } else {
            EXPECT_EQ(out, frame(4, 4));
        }
    }
}

}  // namespace
