// The print stage: the print amount, the print table's launch and arguments, and the look through the
// real kernels.

#include "stage_fixture.h"

#include <vantelor/gpu/clut.h>
#include <vantelor/gpu/command_encoder.h>
#include <vantelor/processing/kernels/film_print.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

namespace {

using vantelor::FilmPrintKernel;
using vantelor::State;

// Covers the print stage from its settings to its pixels. A stage turns the look settings into a
// print amount and a 65-point colour table; set_options, or the first process call without it,
// obtains the table, and the print pass then mixes the looked-up colour with the input by that
// amount. Tables outlive the stage that built them and are shared per queue, so several tests
// count launches of the table kernel to tell a build from a reuse. Two tests drive the print pass
// alone with a table of their own.
class FilmPrint : public StageTest {
protected:
    /// The print tables of this test's queues go with it.
    void TearDown() override
    {
        // Kept tables outlive the stages, so they are dropped here, before the base class tears
        // down, and the next test starts with none.
        vantelor::clear_print_tables();
        StageTest::TearDown();
    }

    std::vector<float> render(FilmPrintKernel& print, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        // The stages here are constructed without textures; source and destination arrive with
        // each process call, so one stage can render several frames.
        const auto destination = blank(width, height, format);
        print.process(stored(frame, width, height, format), destination);
        return values_of(destination);
    }
};

TEST_F(FilmPrint, PrintAmountFollowsTheLookSettings)
{
    struct Case {
        float exposure, contrast, density;
        bool emulation;
        float amount;
    };
    // The expected amounts fit min(1, ln(1 + 500 m)), where m is the size of the one setting that
    // is not zero: |exposure| / 3, or |contrast| or |density| / 100. Exposure -0.003 gives m =
    // 0.001 and ln 1.5; density -0.05 gives m = 0.0005 and ln 1.25. The sign does not matter, and
    // emulation overrides the formula with 1.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, false, 0.0f},               // nothing to print
        {0.0f, 0.0f, 0.0f, true, 1.0f},                // emulation: always all
        {3.0f, 50.0f, -100.0f, true, 1.0f},            // whatever the rest
        {3.0f, 0.0f, 0.0f, false, 1.0f},               // ln 501 capped
        {-0.003f, 0.0f, 0.0f, false, std::log(1.5f)},  // about 0.405
        {0.0f, 0.0f, -0.05f, false, std::log(1.25f)},  // |mapped density| 0.0005
        {0.0f, 0.1f, 0.0f, false, std::log(1.5f)},     // |mapped contrast| 0.001
    };
    for (const Case& c : cases) {
        vantelor::states::Print print;
        print.exposure = c.exposure;
        print.tonal_contrast.value = c.contrast;
        print.color_density.value = c.density;
        print.print_film_emulation = c.emulation;
        EXPECT_NEAR(FilmPrintKernel::print_amount(print), c.amount, 1e-5f)
            << c.exposure << " " << c.contrast << " " << c.density << " " << c.emulation;
    }
}

TEST_F(FilmPrint, SetOptionsBuildsThePrintTableAtOnce)
{
    State state;
    cudacpu::reset_counters();
    FilmPrintKernel print(stream, state, nullptr, nullptr, no_wait, "");
    EXPECT_EQ(cudacpu::counters().launches, 0u) << "nothing is built before the settings are known";
    state.print_options.exposure = 0.5f;
    state.print_options.print_film_emulation = true;
    state.print_options.tonal_contrast.value = 25.0f;
    state.print_options.print_density = 3.0f;
    state.print_options.color_density.value = -50.0f;
    state.print_options.print_model = 150;
    print.set_options(state);
    auto log = cudacpu::launch_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kernel, "kernel_make3DLut");  // the build's identity source
    const auto& lut = log[1];
    EXPECT_EQ(lut.kernel, "kernel_film_print_lut");
    // The launch is counted in whole blocks, so grid times block may exceed the 65 points per axis
    // but must not fall short of them.
    EXPECT_GE(lut.grid.x * lut.block.x, 65u);
    EXPECT_GE(lut.grid.z * lut.block.z, 65u);
    EXPECT_FLOAT_EQ(param<float>(lut, 2), 0.5f);
    EXPECT_TRUE(param<bool>(lut, 3));
    // Contrast and colour density reach the kernel divided by 100, 25 as 0.25 and -50 as -0.5,
    // while exposure, print density and the model are passed as set.
    EXPECT_FLOAT_EQ(param<float>(lut, 4), 0.25f);
    EXPECT_FLOAT_EQ(param<float>(lut, 5), 3.0f);
    EXPECT_FLOAT_EQ(param<float>(lut, 6), -0.5f);
    EXPECT_EQ(param<int>(lut, 7), 150);
    // The table set_options built serves the frame: no second build.
    cudacpu::reset_counters();
    render(print, constant(3, 2, {0.5f, 0.5f, 0.5f, 1.0f}), 3, 2);
    log = cudacpu::launch_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kernel, "kernel_film_print");
    EXPECT_EQ(texture_extent(log[0], 2).first, 65u);
    // Emulation is on, so the pass must receive the full print amount.
    EXPECT_FLOAT_EQ(param<float>(log[0], 3), 1.0f);
}

TEST_F(FilmPrint, SetOptionsRebuildsTheTableOnlyWhenItsArgumentsChange)
{
    State base;
    base.print_options.print_film_emulation = true;
    struct Case {
        const char* change;
        void (*apply)(State&);
        bool rebuilds;
    };
    const Case cases[] = {
        {"nothing", [](State&) {}, false},
        {"saturation", [](State& s) { s.print_options.saturation.value = 40.0f; }, false},
        {"vignette", [](State& s) { s.vignette_options.exposure.value = 1.0f; }, false},
        {"exposure", [](State& s) { s.print_options.exposure = 0.5f; }, true},
        {"emulation", [](State& s) { s.print_options.print_film_emulation = false; }, true},
        {"contrast", [](State& s) { s.print_options.tonal_contrast.value = 20.0f; }, true},
        {"density", [](State& s) { s.print_options.print_density = 2.0f; }, true},
        {"colour density", [](State& s) { s.print_options.color_density.value = -30.0f; }, true},
        {"model", [](State& s) { s.print_options.print_model = 120; }, true},
    };
    const auto frame = constant(3, 2, {0.05f, 0.4f, 2.0f, 1.0f});
    for (const Case& c : cases) {
        // Without this, a table kept from an earlier case could serve the changed settings and
        // hide a rebuild.
        vantelor::clear_print_tables();
        FilmPrintKernel print(stream, base, nullptr, nullptr, no_wait, "");
        print.set_options(base);
        State changed = base;
        c.apply(changed);
        // Reset after the base table is built, so that only a build caused by the change is
        // counted.
        cudacpu::reset_counters();
        print.set_options(changed);
        EXPECT_EQ(cudacpu::launch_count("kernel_film_print_lut"), c.rebuilds ? 1u : 0u) << c.change;
        // Kept or rebuilt, the table is the one the new settings build afresh.
        vantelor::clear_print_tables();
        // With the kept tables cleared just before, this stage has to build its own table and
        // cannot borrow the one under test, which makes the comparison below meaningful.
        FilmPrintKernel fresh(stream, changed, nullptr, nullptr, no_wait, "");
        fresh.set_options(changed);
        expect_frame(render(print, frame, 3, 2), render(fresh, frame, 3, 2));
    }
}

TEST_F(FilmPrint, StagesOfAQueueShareItsLatestTables)
{
    // A render makes a new stage for every frame: the table a stage of the same queue built for the same
    // settings serves it, while another queue, a released queue or a table asked for less recently than
    // the four kept builds anew.
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    const auto curve = [](float exposure) {
        State state;
        state.print_options.print_film_emulation = true;
        state.print_options.exposure = exposure;
        return state;
    };
    const auto builds = [&](cudaStream_t queue, float exposure) {
        cudacpu::reset_counters();
        // The stage is a temporary that is gone when the statement ends, so a later call that
        // counts no build must have found the table among the shared ones.
        FilmPrintKernel(queue, curve(exposure), nullptr, nullptr, no_wait, "").set_options(curve(exposure));
        return cudacpu::launch_count("kernel_film_print_lut");
    };
    struct Step {
        const char* what;
        cudaStream_t queue;
        float exposure;
        std::uint64_t builds;
    };
    // The steps depend on their order, as the four places are shared by both queues. After
    // exposure 2 the tables kept are, oldest request first, other 0, stream 0, stream 1 and stream
    // 2. Asking for stream 0 again moves it to the end, so exposure 3 pushes out other 0 and not
    // stream 0. The last step then has to build other 0 again, which in turn drops stream 1.
    const Step steps[] = {
        {"first", stream, 0.0f, 1},
        {"same settings", stream, 0.0f, 0},
        {"another queue", other, 0.0f, 1},
        {"on the first queue still", stream, 0.0f, 0},
        {"more settings", stream, 1.0f, 1},
        {"more settings", stream, 2.0f, 1},
        {"asked again, so kept longest", stream, 0.0f, 0},
        {"a fifth table drops the least recently asked", stream, 3.0f, 1},
        {"kept", stream, 0.0f, 0},
        {"dropped", other, 0.0f, 1},
    };
    for (const Step& s : steps)
        EXPECT_EQ(builds(s.queue, s.exposure), s.builds) << s.what << " " << s.exposure;
    // Releasing one queue must take its own tables only: stream 0 was still kept and now builds
    // again, while the table of the other queue goes on serving.
    vantelor::cuda::release_command_queue_state(stream);
    EXPECT_EQ(builds(stream, 0.0f), 1u) << "released";
    EXPECT_EQ(builds(other, 0.0f), 0u) << "another queue's release keeps it";
    // Drops the tables of the second queue before that queue is destroyed.
    vantelor::clear_print_tables();
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

TEST_F(FilmPrint, StagesOnSeveralThreadsShareTheKeptTables)
{
    // Two threads, each on a queue of its own, print with three settings in turn: more tables than are kept,
    // so one thread's builds drop tables while the other looks its own up (the thread sanitizer's case).
    constexpr std::size_t width = 9, height = 2;
    const auto settings = [](int s) {
        State state;
        state.print_options.print_film_emulation = true;
        state.print_options.exposure = 0.5f * float(s);
        return state;
    };
    std::vector<float> frame;
    for (std::size_t p = 0; p < width * height; ++p)
        frame.insert(frame.end(), {0.01f * float(p), 0.3f, 0.5f * float(p), 1.0f});
    // The reference frames come from the fixture's queue on the main thread, before any other
    // thread starts.
    std::vector<std::vector<float>> expected;
    for (int s = 0; s < 3; ++s) {
        FilmPrintKernel print(stream, settings(s), nullptr, nullptr, no_wait, "");
        expected.push_back(render(print, frame, width, height));
    }
    const auto desc = desc_of(width, height, 1, Format::rgba32float, vantelor::TextureDesc::Type::texture_2d);
    // One counter per thread: each thread writes only its own element, and the sum of mismatches
    // is read after both have been joined, so no lock is needed.
    std::vector<int> wrong(2, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            const ThreadQueue own;
            for (int i = 0; i < 12; ++i) {
                // Thread 0 takes the settings in the order 0, 1, 2 and thread 1 in the order 1, 2,
                // 0; over twelve turns each thread uses each setting four times, in a new stage
                // every time.
                const int s = (i + t) % 3;
                const auto source = vantelor::TextureHolder::Make(own.queue, desc, frame.data(), false);
                const auto destination = vantelor::TextureHolder::Make(own.queue, desc, nullptr, false);
                FilmPrintKernel(own.queue, settings(s), nullptr, nullptr, no_wait, "").process(source, destination);
                std::vector<float> out(frame.size());
                // A failed read counts as wrong too. The comparison is exact: the same settings
                // must give the same bits whichever queue built the table and however often it was
                // dropped.
                if (destination->get_bytes(out.data(), out.size() * sizeof(float)) || out != expected[s])
                    ++wrong[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(2, 0));
}

TEST_F(FilmPrint, FirstRunBuildsTheTableWithoutSetOptions)
{
    FilmPrintKernel print(stream, State{}, nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    const auto frame = constant(2, 2, {0.1f, 0.5f, 2.0f, 0.5f});
    // An amount of 0 gives the frame back, yet the pass still runs each time; the second run must
    // reuse the table that the first one built.
    for (int run = 0; run < 2; ++run)
        expect_frame(render(print, frame, 2, 2), frame);  // the default amount is 0
    EXPECT_EQ(cudacpu::launch_count("kernel_film_print_lut"), 1u);
    EXPECT_EQ(cudacpu::launch_count("kernel_film_print"), 2u);
}

TEST_F(FilmPrint, IdentityTableGivesTheInput)
{
    // The print pass over a bare identity cube at full amount.
    vantelor::CLut3DIdentity identity(stream, 65, no_wait, "");
    vantelor::Kernel pass(stream, "kernel_film_print", nullptr, nullptr, no_wait, "");
    // Binds by hand what the print stage would otherwise supply: the table in slot 2 and the
    // amount in slot 3.
    pass.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        encoder.set(identity.get_texture(), 2);
        encoder.set(1.0f, 3);
        return vantelor::CommandEncoder::Size{};
    };
    const std::vector<float> frame = {0.0f, 0.001f, 0.18f, 1.0f, 0.5f, 0.73f, 1.0f, 0.25f,
                                      1.5f, 4.0f,   16.0f, 1.0f, 0.9f, 0.02f, 0.3f, 1.0f};
    const auto destination = blank(2, 2);
    pass.process(texture_of(frame, 2, 2), destination);
    const auto out = floats_of(destination);
    // The cube is addressed by x / (1 + x), so even 16 falls inside it, at 16 / 17 or about 0.94.
    // Decoding stretches errors as values grow, hence a tolerance relative to the input above 1.
    for (std::size_t i = 0; i < frame.size(); ++i)
        EXPECT_NEAR(out[i], frame[i], 1e-3f * std::max(1.0f, frame[i])) << i;
}

TEST_F(FilmPrint, PrintPassLooksUpTheShapedColourBetweenGridPoints)
{
    // A table of 9 points per axis whose channels vary along all three axes, so that a wrong neighbour,
    // weight or axis shows; its values stay below 0.9, where decoding from the shaper is well conditioned.
    constexpr std::size_t n = 9;
    std::vector<float> cube;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                const double r = double(i), g = double(j), b = double(k);
                // Each channel stays between 0.05 and 0.85, so t / (1 - t) is at most about 5.7.
                // Red varies fastest in the list, then green, then blue, which is the order
                // texel() below relies on.
                cube.insert(cube.end(), {float(0.45 + 0.4 * std::sin(0.7 * r + 0.3 * g - 0.2 * b)),
                                         float(0.45 + 0.4 * std::cos(0.2 * r - 0.9 * g + 0.5 * b)),
                                         float(0.45 + 0.4 * std::sin(0.4 * r * b / 8.0 + 0.6 * b - 0.1 * g)), 1.0f});
            }
    vantelor::CLutCubeInput table(stream);
    // A false result means success.
    ASSERT_FALSE(table.load_from_memory(cube, n));
    // Below 1 on purpose: a quarter of the input remains in the result, so a pass that ignored the
    // amount would be caught.
    const float amount = 0.75f;
    vantelor::Kernel pass(stream, "kernel_film_print", nullptr, nullptr, no_wait, "");
    pass.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        encoder.set(table.get_texture(), 2);
        encoder.set(amount, 3);
        return vantelor::CommandEncoder::Size{};
    };
    const auto texel = [&](std::size_t i, std::size_t j, std::size_t k, int c) {
        return double(cube[((k * n + j) * n + i) * 4 + std::size_t(c)]);
    };
    // The pass in double: the shaper, the trilinear lookup, the inverse shaper and the mix.
    const auto printed = [&](const float* c) {
        double position[3];
        std::size_t first[3];
        for (int a = 0; a < 3; ++a) {
            // NaN and both infinities are looked up at 0 (infinity over infinity is NaN).
            const double v = std::isfinite(c[a]) ? std::max(double(c[a]), 0.0) : 0.0;
            // Colour is shaped into 0 to 1 and spread over the 8 intervals of the table: 1 lands
            // on point 4 exactly, and 0.18 at about 1.22, which is point 1 with a fraction of
            // 0.22.
            position[a] = v / (1.0 + v) * double(n - 1);
            // Capped at n - 2 so that the upper neighbour, first + 1, is still in the table even
            // if the position rounds up to the last point; the fraction is then 1.
            first[a] = std::min(std::size_t(position[a]), n - 2);
            position[a] -= double(first[a]);
        }
        std::array<double, 4> out{};
        for (int ch = 0; ch < 3; ++ch) {
            double t = 0.0;
            // Bit a of the corner number chooses the upper neighbour on axis a. Corner 5, binary
            // 101, is one step up in red and blue but not in green, and its weight is the product
            // of the matching fractions. The eight weights add up to 1.
            for (int corner = 0; corner < 8; ++corner) {
                double weight = 1.0;
                for (int a = 0; a < 3; ++a)
                    weight *= (corner >> a & 1) ? position[a] : 1.0 - position[a];
                t +=
                    weight * texel(first[0] + (corner & 1), first[1] + (corner >> 1 & 1), first[2] + (corner >> 2), ch);
            }
            // The looked-up value is decoded from the shaper before mixing, so the mix happens in
            // the frame's own scale and not in the shaped one.
            out[ch] = c[ch] + amount * (t / (1.0 - t) - c[ch]);
        }
        out[3] = c[3];
        return out;
    };
    // Every kind of value, and a spread, over rows of a width that is neither a whole run nor even.
    const float special[] = {-1.0f, -0.0f, 0.0f, 1e-8f, 0.001f, 0.18f, 0.5f, 1.0f, 3.0f, 7.0f, 65504.0f};
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    constexpr std::size_t width = 67, height = 3;
    std::vector<float> frame;
    for (std::size_t p = 0; p < width * height; ++p) {
        const std::size_t s = std::size(special);
        // The green index moves on by one more every eleven pixels, so red and green meet in
        // changing pairs. Alpha runs from 0.25 to 3.25 to show that it is neither clamped nor
        // printed.
        frame.insert(frame.end(), {special[p % s], special[(p / s + p) % s], float(p) * 0.037f, 0.25f + float(p % 4)});
        // Four pixels are hit, each in a single channel: 7 and 113 get NaN, 60 minus infinity and
        // 166 plus infinity. Their other channels stay finite and still depend on where the bad
        // one is looked up.
        if (p % 53 == 7)
            frame[p * 4 + p % 3] = p % 2 ? nan : (p % 3 ? inf : -inf);
    }
    for (const Format format : {Format::rgba32float, Format::rgba16float}) {
        const auto source = texture_of(frame, width, height, format);
        // Half floats round the input, 1e-8 even to 0, so the expected colour has to start from
        // what was stored and not from the frame above.
        const std::vector<float> input = floats_of(source);  // as the storage holds it
        const auto destination = blank(width, height, format);
        pass.process(source, destination);
        const auto out = floats_of(destination);
        // Half storage resolves only about one part in two thousand, so it gets a bound a hundred
        // times wider than float.
        const double tolerance = format == Format::rgba16float ? 2e-3 : 2e-5;
        for (std::size_t p = 0; p < width * height; ++p) {
            const float* c = &input[p * 4];
            const std::array<double, 4> expected = printed(c);
            for (int ch = 0; ch < 4; ++ch) {
                const float got = out[p * 4 + std::size_t(ch)];
                // Only the affected channel is expected to be 0; the finite channels of the same
                // pixel are held to the full calculation.
                if (!std::isfinite(c[ch]))  // mixed into NaN, which storage keeps as 0
                    EXPECT_EQ(got, 0.0f) << "pixel " << p << " channel " << ch;
                else
                    EXPECT_NEAR(got, expected[ch], tolerance * std::max(1.0, std::fabs(expected[ch])))
                        << "pixel " << p << " channel " << ch << (format == Format::rgba16float ? " half" : " float");
            }
        }
    }
}

TEST_F(FilmPrint, EmulationDeepensShadowsKeepsWhiteAndRollsOffHeadroom)
{
    State state;
    state.print_options.print_film_emulation = true;
    FilmPrintKernel print(stream, state, nullptr, nullptr, no_wait, "");
    print.set_options(state);
    // Four pixels: a shadow, a mid-tone, white and a coloured light above white. The last has
    // different channels, so the checks can also show that their order survives the roll-off.
    const std::vector<float> frame = {0.05f, 0.05f, 0.05f, 1.0f, 0.46f, 0.46f, 0.46f, 1.0f,
                                      1.0f,  1.0f,  1.0f,  1.0f, 2.0f,  4.0f,  8.0f,  1.0f};
    const auto out = render(print, frame, 4, 1);
    EXPECT_LT(out[0], 0.03f);           // shadows deeper
    EXPECT_NEAR(out[4], 0.46f, 0.03f);  // the display mid-tone stays near
    EXPECT_NEAR(out[8], 1.0f, 0.01f);   // white stays white
    EXPECT_GT(out[12], 1.0f);           // lights above white stay brighter still ...
    EXPECT_LT(out[12], 2.0f);           // ... rolled off
    EXPECT_LT(out[12], out[13]);
    EXPECT_LT(out[13], out[14]);
    // The brightest channel goes in at 8 and must still come out below 2, so the headroom is
    // compressed strongly but not flattened.
    EXPECT_LT(out[14], 2.0f);
    // On 8-bit display frames the print is just as visible.
    const auto eight = render(print, frame, 4, 1, Format::rgba8uint);
    // Eight bits move in steps of about 0.004, so the shadow bound is a little looser than the
    // 0.03 used for float.
    EXPECT_LT(eight[0], 0.035f);
}

}  // namespace
