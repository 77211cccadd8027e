// The print stage: the print amount, the print table's launch and arguments, and the look through the
// real kernels.

#include "stage_fixture.h"

#include <vantelor/gpu/clut.h>
#include <vantelor/gpu/command_encoder.h>
#include <vantelor/processing/kernels/film_print.h>

#include <cmath>

namespace {

using vantelor::FilmPrintKernel;
using vantelor::State;

class FilmPrint : public StageTest {
protected:
    std::vector<float> render(FilmPrintKernel& print, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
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

TEST_F(FilmPrint, SetOptionsRebuildsThePrintTableAtOnce)
{
    State state;
    FilmPrintKernel print(stream, state, nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    state.print_options.exposure = 0.5f;
    state.print_options.print_film_emulation = true;
    state.print_options.tonal_contrast.value = 25.0f;
    state.print_options.print_density = 3.0f;
    state.print_options.color_density.value = -50.0f;
    state.print_options.print_model = 150;
    print.set_options(state);
    auto log = cudacpu::launch_log();
    ASSERT_EQ(log.size(), 1u);
    const auto& lut = log[0];
    EXPECT_EQ(lut.kernel, "kernel_film_print_lut");
    EXPECT_GE(lut.grid.x * lut.block.x, 65u);
    EXPECT_GE(lut.grid.z * lut.block.z, 65u);
    EXPECT_FLOAT_EQ(param<float>(lut, 2), 0.5f);
    EXPECT_TRUE(param<bool>(lut, 3));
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
    EXPECT_FLOAT_EQ(param<float>(log[0], 3), 1.0f);
}

TEST_F(FilmPrint, FirstRunBuildsTheTableWithoutSetOptions)
{
    FilmPrintKernel print(stream, State{}, nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    const auto frame = constant(2, 2, {0.1f, 0.5f, 2.0f, 0.5f});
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
    for (std::size_t i = 0; i < frame.size(); ++i)
        EXPECT_NEAR(out[i], frame[i], 1e-3f * std::max(1.0f, frame[i])) << i;
}

TEST_F(FilmPrint, EmulationDeepensShadowsKeepsWhiteAndRollsOffHeadroom)
{
    State state;
    state.print_options.print_film_emulation = true;
    FilmPrintKernel print(stream, state, nullptr, nullptr, no_wait, "");
    print.set_options(state);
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
    EXPECT_LT(out[14], 2.0f);
    // On 8-bit display frames the print is just as visible.
    const auto eight = render(print, frame, 4, 1, Format::rgba8uint);
    EXPECT_LT(eight[0], 0.035f);
}

}  // namespace
