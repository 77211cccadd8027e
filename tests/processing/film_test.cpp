// The film chain: which stages a State builds, in which order they run, and how they are switched.

#include "chain_fixture.h"
#include "mask_state.h"

#include <vantelor/processing/film.h>

#include <functional>

namespace {

using vantelor::State;
using vantelor::processor::Film;
using vantelor::test::state_for_mask;
using vantelor::test::state_without_tools;

class FilmTest : public ChainTest {
protected:
    /// Runs a film over a w x h ramp frame in the given storage and returns the output.
    std::vector<float> render(const State& state, std::size_t w = 64, std::size_t h = 36,
                              Format format = Format::rgba32float)
    {
        Film film(stream, state);
        const auto source = texture_of(frame(w, h), w, h, format);
        const auto destination = blank(w, h, format);
        film.set_source(source);
        film.set_destination(destination);
        cudacpu::reset_counters();
        film.process();
        return floats_of(destination);
    }

    /// Colours in 0..1 with every component different.
    static std::vector<float> frame(std::size_t w, std::size_t h) { return ramp(w * h, 1.0f / float(w * h)); }

    /// The names of the launches since the last reset, in order.
    static std::vector<std::string> launches()
    {
        std::vector<std::string> names;
        for (const auto& launch : cudacpu::launch_log())
            names.push_back(launch.kernel);
        return names;
    }
};

TEST_F(FilmTest, StagesThisBuildLacksFailByName)
{
    struct Case {
        const char* stage;
        std::function<void(State&)> ask;
    };
    const Case cases[] = {
        {"camera profile",
         [](State& s) {
             s.input.present = true;
             s.input.camera.present = true;
         }},
        {"bloom", [](State& s) { s.bloom_options.present = true; }},
        {"vignette", [](State& s) { s.vignette_options.present = true; }},
        {"overscan", [](State& s) { s.overscan.present = true; }},
        {"film grain", [](State& s) { s.grain_options.present = true; }},
        {"film print", [](State& s) { s.print_options.present = true; }},
        {"film profile", [](State& s) { s.film.present = true; }},
        {"print profile",
         [](State& s) {
             s.print_options.present = true;
             s.print_options.print_media.present = true;
         }},
        {"film expand", [](State& s) { s.expand.present = true; }},
        {"colour head", [](State& s) { s.print_options.color_head.present = true; }},
        {"film damage", [](State& s) { s.film_damage.present = true; }},
        {"film saturation", [](State& s) { s.film_breath.present = true; }},
        {"output blend", [](State& s) { s.output.present = true; }},
        {"gate weave", [](State& s) { s.gate_weave.present = true; }},
    };
    for (const Case& c : cases) {
        State state = state_without_tools();
        c.ask(state);
        const std::string text = thrown_text<std::runtime_error>([&] { Film film(stream, state); });
        EXPECT_NE(text.find(std::string("the ") + c.stage + " stage is not available"), std::string::npos)
            << c.stage << ": " << text;
    }
}

TEST_F(FilmTest, WithoutToolsTheFrameIsCopied)
{
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{64, 36}, {1, 1}, {7, 1}}) {
        EXPECT_EQ(render(state_without_tools(), w, h), frame(w, h)) << w << "x" << h;
        EXPECT_EQ(launches(), (std::vector<std::string>{"kernel_vantelor_pass", "kernel_vantelor_pass"}));
    }
}

TEST_F(FilmTest, BaseWritesThePingTextureAndPostTheDestination)
{
    Film film(stream, state_without_tools());
    film.add(stage("after"), true, false);
    film.set_enabled(1, false);  // the post filter: the recording stage reads the base's result
    const auto source = texture_of(frame(5, 3), 5, 3);
    const auto destination = blank(5, 3);
    film.process(source, destination, false);
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0].source_label, "Filter[Film Filter] ping texture");
    EXPECT_EQ((*log)[0].destination_label, "Filter[Film Filter] pong texture");
    EXPECT_EQ(floats_of(destination), frame(5, 3));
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
