// The grain stages: the derived sizes and radii, their passes and arguments, and the grain itself through
// the real kernels on small frames.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/grain.h>
#include <vantelor/processing/random_engine.h>

#include <cmath>

namespace {

using vantelor::FilmGrainKernel;
using vantelor::ScanGrainKernel;
using vantelor::State;
using Extent = std::pair<std::size_t, std::size_t>;

// Runs the film and scan grain stages on flat frames and checks them by their derived sizes, by
// the arguments in the launch log and by the statistics of the rendered pixels. A test builds a
// State, edits its grain options and passes it to a stage, either through render() or by hand
// where it needs the stage's own getters. The tests share the process-wide random engine, the
// launch counters and the device configuration, so seeding, counter resets and draws must stay in
// the order they are written in.
class Grain : public StageTest {
protected:
    // Each test draws from the engine as it starts, whatever ran before it in the process, so that a test's
    // frames are the same in every run and on every kernel module.
    void SetUp() override
    {
        StageTest::SetUp();
        vantelor::reseed_random_engine(1);
    }

    // One test configures a device with small texture limits, so the devices are reset after each
    // test, ahead of the base class's own teardown.
    void TearDown() override
    {
        cudacpu::reset_devices();
        StageTest::TearDown();
    }

    // Stage is the film or the scan stage, which take the same constructor arguments. The counters
    // are reset just before the stage is built, so a caller can read launch_count() afterwards for
    // this render alone. The default float format keeps faint grain from being rounded away.
    template <class Stage>
    std::vector<float> render(const State& state, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        const auto destination = blank(width, height, format);
        cudacpu::reset_counters();
        Stage(stream, state, stored(frame, width, height, format), destination, no_wait, "").process();
        return values_of(destination);
    }

    // Returns the first launch of the kernel, as a reference into the log that was passed in. The
    // caller must therefore keep the log in a named variable; a temporary would be gone before the
    // arguments are read. A kernel that never ran throws, which fails the test.
    static const cudacpu::LaunchRecord& launch_of(const std::vector<cudacpu::LaunchRecord>& log, const std::string& k)
    {
        for (const auto& l : log)
            if (l.kernel == k)
                return l;
        throw std::runtime_error("no launch of " + k);
    }

    /// Mean and standard deviation of the red channel.
    static std::pair<double, double> statistics(const std::vector<float>& frame)
    {
        // The deviation is the root of the mean square less the squared mean: reds of 0.4 and 0.6
        // give 0.26 - 0.25 = 0.01, so 0.1. On a flat frame rounding can push that difference just
        // below 0, and without the clamp the root would be NaN. The frame must hold at least one
        // pixel, as both sums are divided by the count.
        double sum = 0.0, squares = 0.0;
        const std::size_t n = frame.size() / 4;
        for (std::size_t i = 0; i < frame.size(); i += 4) {
            sum += frame[i];
            squares += double(frame[i]) * frame[i];
        }
        const double mean = sum / double(n);
        return {mean, std::sqrt(std::max(0.0, squares / double(n) - mean * mean))};
    }
};

TEST_F(Grain, DefaultRecordAtFullHd)
{
    State state;
    const std::size_t w = 1920, h = 1080;
    const auto source = stored(constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h, Format::rgba8uint);
    const auto destination = blank(w, h, Format::rgba8uint);
    FilmGrainKernel film(stream, state, source, destination, no_wait, "");
    // The height decides the scale here: 3100 / 1080 = 2.870 is more than the width needs, and
    // 1920 x 2.870 = 5511.1 gives the texture's 5511 columns.
    EXPECT_NEAR(film.grain_scale_factor(), 3100.0f / 1080.0f, 1e-5f);
    EXPECT_NEAR(film.grain_blur_radius(), 0.4588f, 1e-4f);
    const auto desc = film.grain_texture_desc();
    EXPECT_EQ(Extent(desc.width, desc.height), Extent(5511, 3100));
    EXPECT_EQ(desc.pixel_format, vantelor::work_pixel_format);  // half storage
    EXPECT_EQ(desc.mem_flags, 8u);
    ScanGrainKernel scan(stream, state, source, destination, no_wait, "");
    EXPECT_NEAR(scan.scan_grain_blur_radius(), 0.9048f, 1e-4f);

    // Counted once both stages and their textures exist, so the comparison after process() covers
    // only what the run allocates. It relies on reset_counters() leaving the number of live arrays
    // as it is.
    const auto arrays = cudacpu::counters().live_arrays;
    cudacpu::reset_counters();
    film.process();
    EXPECT_EQ(cudacpu::counters().live_arrays, arrays);  // the grain texture is released
    const auto log = cudacpu::launch_log();
    EXPECT_GT(cudacpu::launch_count("image_to_one_channel"), 0u);  // the optical-resolution blur
    const auto& generator = launch_of(log, "kernel_film_grain_generator");
    EXPECT_EQ(texture_extent(generator, 1), Extent(5511, 3100));
    EXPECT_EQ(param<int>(generator, 2), 1);
    EXPECT_FLOAT_EQ(param<float>(generator, 3), 1.6f);
    EXPECT_FLOAT_EQ(param<float>(generator, 4), 1.0f);
    EXPECT_EQ(param<int>(generator, 5), 1);
    EXPECT_FLOAT_EQ(param<float>(generator, 6), 0.5f);
    EXPECT_FLOAT_EQ(param<float>(generator, 7), 1.0f);
    // By now the blur has put the frame into the destination, so the resampler reads and writes
    // that one texture.
    const auto& resampler = launch_of(log, "kernel_film_grain_resampler");
    EXPECT_EQ(texture_extent(resampler, 0), Extent(w, h));
    EXPECT_EQ(param<unsigned long long>(resampler, 0, 16), param<unsigned long long>(resampler, 1, 16));  // in place
    EXPECT_EQ(texture_extent(resampler, 2), Extent(5511, 3100));
    // Arguments 3 to 7 are the divisor of the sampling step, the strength, and the weights of
    // shadows, mid-tones and highlights. At luma 0.5 they scale the grain by 0.2 x 0.3408 x (0.25
    // x 0.57 + 0.5 x 0.7775 + 0.25 x 0.57) = 0.0459.
    const float expected[] = {1.0f, 0.3408f, 0.57f, 0.7775f, 0.57f};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(param<float>(resampler, 3 + i), expected[i], 1e-5f) << 3 + i;
    EXPECT_EQ(texture_extent(resampler, 8), Extent(1, 1));

    cudacpu::reset_counters();
    scan.process();
    const auto scan_log = cudacpu::launch_log();
    const auto& grain = launch_of(scan_log, "kernel_scan_grain");
    EXPECT_FLOAT_EQ(param<float>(grain, 2), 2.4f);
    // Half the film grain's strength of 0.3408, from the same record.
    EXPECT_NEAR(param<float>(grain, 3), 0.1704f, 1e-5f);
    // Arguments 7 to 10 hold the same values as arguments 3, 5, 6 and 7 of the film grain
    // generator.
    EXPECT_FLOAT_EQ(param<float>(grain, 7), 1.6f);
    EXPECT_EQ(param<int>(grain, 8), 1);
    EXPECT_FLOAT_EQ(param<float>(grain, 9), 0.5f);
    EXPECT_FLOAT_EQ(param<float>(grain, 10), 1.0f);
}

TEST_F(Grain, GrainTextureIsTheCanvasHeldToFourCanvasesAndTheDeviceLimit)
{
    State state;
    // Frames of the usual shapes get the canvas across both of their sides; frames far from the canvas's
    // shape at most four canvases of texels, in the frame's own shape.
    const double canvases = double(state.grain_options.canvas_size.width) * state.grain_options.canvas_size.height;
    // The scale is the larger of the two canvas-to-frame ratios, and the sides are truncated: 2048
    // x 858 takes 3100 / 858 = 3.613, and 7399.5 columns become 7399. A 1080 x 1920 frame takes
    // 5200 / 1080 instead, which gives 5200 x 9244. A 1 x 7 frame would need 5200 x 36400 texels,
    // far over four canvases (64.48 million), so it is cut to about 3035 x 21245.
    struct Case {
        Extent frame;
        Extent texture;  // {0, 0}: four canvases in the frame's shape
    };
    // A 1920 x 4 strip: four canvases would be 175,700 x 366 texels, the device's width limit holds it.
    for (const Case& c :
         {Case{{3840, 2160}, {5511, 3100}}, Case{{1080, 1920}, {5200, 9244}}, Case{{2048, 858}, {7399, 3100}},
          Case{{1, 1}, {5200, 5200}}, Case{{1, 7}, {0, 0}}, Case{{1920, 4}, {131072, 366}}}) {
        const auto& [w, h] = c.frame;
        // The source is null because the texture's size follows from the destination alone.
        FilmGrainKernel film(stream, state, nullptr, blank(w, h, Format::rgba8uint), no_wait, "");
        const auto desc = film.grain_texture_desc();
        if (c.texture != Extent(0, 0)) {
            EXPECT_EQ(Extent(desc.width, desc.height), c.texture) << w << "x" << h;
            continue;
        }
        const double texels = double(desc.width) * double(desc.height);
        EXPECT_LE(texels, 4.0 * canvases) << w << "x" << h;
        // The small gap below four canvases leaves room for truncating both sides to whole texels,
        // while still failing a texture that was cut further than the cap asks.
        EXPECT_GT(texels, 3.99 * canvases) << w << "x" << h;
        EXPECT_NEAR(double(desc.width) / double(desc.height), double(w) / double(h), 0.01 * double(w) / double(h))
            << w << "x" << h;
    }
    // A device whose textures are smaller than the canvas: held to its limit, never refused.
    restart_with([] {
        auto device = cudacpu::device_configs().at(0);
        device.max_texture_2d[0] = 4096;
        device.max_texture_2d[1] = 2048;
        cudacpu::configure_devices({device});
    });
    const std::size_t w = 96, h = 54;
    FilmGrainKernel small(stream, state, nullptr, blank(w, h), no_wait, "");
    const auto desc = small.grain_texture_desc();
    // A 96 x 54 frame would get 5511 x 3100 texels. Each side is held to its own limit, so the
    // texture ends up 2:1 and no longer has the frame's shape; scaling both sides together would
    // have given about 3640 x 2048.
    EXPECT_EQ(Extent(desc.width, desc.height), Extent(4096, 2048));
    const auto out = [&] {
        const auto destination = blank(w, h);
        small.process(texture_of(constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h), destination);
        return values_of(destination);
    }();
    // The frame is flat, so any deviation is grain: a cut-down texture must still be filled and
    // sampled.
    EXPECT_GT(statistics(out).second, 0.001);
}

TEST_F(Grain, GeneratorOptionsFollowTheRecord)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(vantelor::states::Grain&);
        float scale, color;
    };
    const Case cases[] = {
        {"defaults", [](vantelor::states::Grain&) {}, 1.0f, 0.5f},
        {"large scale", [](vantelor::states::Grain& g) { g.scale.value = 20.0f; }, 1.4f, 0.5f},
        {"small scale", [](vantelor::states::Grain& g) { g.scale.value = 0.2f; }, 0.5f, 0.5f},
        {"grey grain",
         [](vantelor::states::Grain& g) {
             // The colour value is changed along with the switch, to show that a grey grain gets
             // 1.0 whatever colour the record holds.
             g.is_colored = false;
             g.color.value = 10.0f;
         },
         1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        State state;
        c.edit(state.grain_options);
        // No textures are needed, as the generator options come from the record alone.
        FilmGrainKernel film(stream, state, nullptr, nullptr, no_wait, "");
        EXPECT_FLOAT_EQ(film.generator_options().scale, c.scale) << c.name;
        EXPECT_FLOAT_EQ(film.generator_options().color, c.color) << c.name;
        EXPECT_FALSE(film.generator_options().eight_bit);
    }
}

TEST_F(Grain, ResolutionTypeChoosesTheBlurAndItsFactor)
{
    struct Case {
        int type;
        float factor;
        bool optical;
    };
    for (const Case& c : {Case{0, 1.6f, true}, Case{1, 1.2f, false}, Case{2, 1.6f, false}}) {
        State state;
        state.grain_options.resolution_type = c.type;
        FilmGrainKernel film(stream, state, nullptr, blank(1920, 1080, Format::rgba8uint), no_wait, "");
        // The radius grows in proportion to the factor: 0.4588 belongs to 1.6, so 1.2 gives
        // 0.3441. It is read at full HD, while the render below uses a small frame only to see
        // which blur kernel is launched.
        EXPECT_NEAR(film.grain_blur_radius(), 0.4588f / 1.6f * c.factor, 1e-4f) << c.type;
        const std::size_t w = 64, h = 36;
        render<FilmGrainKernel>(state, constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h);
        EXPECT_EQ(cudacpu::launch_count("image_to_one_channel") > 0, c.optical) << c.type;
        EXPECT_EQ(cudacpu::launch_count("kernel_convolve2_line") > 0, !c.optical) << c.type;
    }
}

TEST_F(Grain, ZeroMeanGrowingWithAmountNewEveryFrame)
{
    const std::size_t w = 160, h = 90;
    const auto grey = constant(w, h, {0.46f, 0.46f, 0.46f, 1.0f});
    for (const int type : {0, 1}) {
        double last_deviation = 0.0;
        // The amounts must stay in rising order, as each deviation is held against the one before
        // it. The first is compared with 0 and only has to be positive.
        for (const float amount : {10.0f, 40.0f, 90.0f}) {
            State state;
            state.grain_options.type = type;
            state.grain_options.amount.value = amount;
            const auto out =
                type == 0 ? render<FilmGrainKernel>(state, grey, w, h) : render<ScanGrainKernel>(state, grey, w, h);
            const auto [mean, deviation] = statistics(out);
            // The mean of 14400 independent pixels would stray by about 1/120 of the deviation.
            // Allowing a tenth leaves room for grain that spans neighbouring pixels, whose values
            // are not independent.
            EXPECT_NEAR(mean, 0.46, 0.1 * deviation + 1e-3) << type << " " << amount;
            EXPECT_GT(deviation, last_deviation * 1.3) << type << " " << amount;
            last_deviation = deviation;
        }
        // The default is visible on a display-referred frame: a few per cent.
        const auto out = type == 0 ? render<FilmGrainKernel>(State{}, grey, w, h, Format::rgba8uint)
                                   : render<ScanGrainKernel>(State{}, grey, w, h, Format::rgba8uint);
        // In 8-bit storage 0.01 is about two and a half steps.
        EXPECT_GT(statistics(out).second, 0.01) << type;
        // Two launches draw different grain; a reseeded engine replays it.
        State state;
        state.grain_options.type = type;
        const auto run = [&] {
            return type == 0 ? render<FilmGrainKernel>(state, grey, w, h) : render<ScanGrainKernel>(state, grey, w, h);
        };
        vantelor::reseed_random_engine(7);
        const auto first = run();
        const auto second = run();
        // The engine is reseeded straight before the replay, with no draw in between; one extra
        // draw would shift the sequence and break the exact comparison.
        vantelor::reseed_random_engine(7);
        EXPECT_NE(first, second) << type;
        EXPECT_EQ(run(), first) << type;
    }
}

TEST_F(Grain, GrainHasNoPatternAlongRowsOrColumns)
{
    // Row and column means of grain on a flat frame vary only as much as noise of their length does.
    const std::size_t w = 192, h = 108;
    State state;
    state.grain_options.amount.value = 80.0f;
    for (const int type : {0, 1}) {
        state.grain_options.type = type;
        const auto out = type == 0 ? render<FilmGrainKernel>(state, constant(w, h, {0.5f, 0.5f, 0.5f, 1}), w, h)
                                   : render<ScanGrainKernel>(state, constant(w, h, {0.5f, 0.5f, 0.5f, 1}), w, h);
        const double deviation = statistics(out).second;
        for (std::size_t y = 0; y < h; ++y) {
            double sum = 0.0;
            for (std::size_t x = 0; x < w; ++x)
                sum += at(out, w, x, y, 0) - 0.5;
            // The mean of n independent values deviates by 1 / sqrt(n) of their own deviation, so
            // a row of 192 may be off by 6 / 13.9 = 0.43 deviations. A streak, which shifts a
            // whole row together, goes past that. The sums are taken from the flat 0.5 and not
            // from the frame's mean, so an overall shift counts too.
            EXPECT_LT(std::fabs(sum / w), 6.0 * deviation / std::sqrt(double(w))) << type << " row " << y;
        }
        for (std::size_t x = 0; x < w; ++x) {
            double sum = 0.0;
            for (std::size_t y = 0; y < h; ++y)
                sum += at(out, w, x, y, 0) - 0.5;
            EXPECT_LT(std::fabs(sum / h), 6.0 * deviation / std::sqrt(double(h))) << type << " column " << x;
        }
    }
}

TEST_F(Grain, ResamplerAddsTheMeanOfFourBilinearSamplesOverEachFootprint)
{
    // A small canvas, so that the texture has a few texels a pixel: a run of the 100 x 56 frame reads its
    // footprints' texels through one window, those of the 70 x 20 frame (4.2 texels a pixel) are too far apart for one.
    // Both texture forms: floats, and 8-bit through the generator's and the resampler's 8-bit kernels.
    State state;
    // The 100 x 56 frame gets 1.5 texels a pixel along each side, and the 70 x 20 frame 84 / 20 =
    // 4.2.
    state.grain_options.canvas_size.width = 150.0f;
    state.grain_options.canvas_size.height = 84.0f;
    for (const auto& [w, h] : {Extent{100, 56}, Extent{70, 20}})
        for (const bool eight_bit : {false, true}) {
            const auto destination = texture_of(constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h);
            FilmGrainKernel film(stream, state, nullptr, destination, no_wait, "");
            vantelor::TextureDesc desc = film.grain_texture_desc();
            desc.pixel_format = eight_bit ? Format::rgba8uint : Format::rgba32float;
            const auto grain = vantelor::TextureHolder::Make(stream, desc, nullptr, false);
            auto options = film.generator_options();
            options.eight_bit = eight_bit;
            // The generator and the resampler are run separately on a texture the test owns, since
            // the stage releases its own before process() returns. The texels read back here are
            // the ones the resampler will sample.
            vantelor::FilmGrainGenerator(stream, options, destination, grain, no_wait, "").process();
            const auto texture = values_of(grain);
            cudacpu::reset_counters();
            vantelor::impl::FilmGrainKernelImpl(stream, state, eight_bit, destination, destination, grain, nullptr,
                                                no_wait, "")
                .process();
            const auto log = cudacpu::launch_log();
            const auto& launch =
                launch_of(log, eight_bit ? "kernel_film_grain_resampler_8bit" : "kernel_film_grain_resampler");
            const auto out = values_of(destination);

            // At luma 0.5 the tone weight is a quarter of the shadows and highlights and half the mid-tones.
            const double strength =
                0.2 * param<float>(launch, 4) *
                (0.25 * param<float>(launch, 5) + 0.5 * param<float>(launch, 6) + 0.25 * param<float>(launch, 7));
            const long tw = long(desc.width), th = long(desc.height);
            // Reflects about the edge, repeating the edge texel: -1 reads 0, and n reads n - 1.
            // One reflection is enough because a sample reaches at most a texel past the edge.
            const auto mirror = [](long i, long n) { return i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i; };
            // Texel centres lie at half coordinates, hence the 0.5 taken off first. For u = 0.375
            // that gives -0.125: texels -1 and 0 are mixed with a fraction of 0.875, and the
            // mirror makes both of them texel 0.
            const auto sample = [&](double u, double v, std::size_t c) {
                const double bu = u - 0.5, bv = v - 0.5, fu = std::floor(bu), fv = std::floor(bv);
                const long i = long(fu), j = long(fv);
                const auto texel = [&](long x, long y) {
                    return double(
                        at(texture, std::size_t(tw), std::size_t(mirror(x, tw)), std::size_t(mirror(y, th)), c));
                };
                const double top = texel(i, j) + (texel(i + 1, j) - texel(i, j)) * (bu - fu);
                const double bottom = texel(i, j + 1) + (texel(i + 1, j + 1) - texel(i, j + 1)) * (bu - fu);
                return top + (bottom - top) * (bv - fv);
            };
            // Argument 3 divides the step across the texture, so a value of 2 would make the grain
            // twice as large on each axis.
            const double zoom = 1.0 / param<float>(launch, 3);
            const double fx = double(tw) / double(w) * zoom, fy = double(th) / double(h) * zoom;
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    for (std::size_t c = 0; c < 3; ++c) {
                        // Starts from the pixel's centre and samples a quarter of the footprint to
                        // either side: at 1.5 texels a pixel, pixel 0 has its centre at 0.75 and
                        // reads at 0.375 and 1.125.
                        const double u = (x + 0.5) * fx, v = (y + 0.5) * fy;
                        double g = (sample(u - 0.25 * fx, v - 0.25 * fy, c) + sample(u + 0.25 * fx, v - 0.25 * fy, c) +
                                    sample(u - 0.25 * fx, v + 0.25 * fy, c) + sample(u + 0.25 * fx, v + 0.25 * fy, c)) /
                                   4.0;
                        // The 8-bit texture holds grain as 0.5 + 0.125 g, which covers -4 to 4: a
                        // stored 0.75 is a grain of 2. Undoing this after the average is the same
                        // as undoing it for each sample, as it is linear.
                        if (eight_bit)
                            g = (g - 0.5) / 0.125;
                        ASSERT_NEAR(at(out, w, x, y, c), 0.5 + g * strength, 1e-5)
                            << w << "x" << h << (eight_bit ? " 8-bit " : " float ") << x << "," << y << " " << c;
                    }
        }
}

TEST_F(Grain, WithoutBlurTheSourceStillReachesTheDestination)
{
    // A resolution factor that maps to 0: no blur, and the frame is copied before the grain goes on it.
    State state;
    // Both settings are needed: the value of 100 lands on out_min, which has to be lowered to 0
    // itself.
    state.grain_options.resolution_factor.out_min = 0.0f;
    state.grain_options.resolution_factor.value = 100.0f;
    const std::size_t w = 32, h = 18;
    const auto out = render<FilmGrainKernel>(state, constant(w, h, {0.7f, 0.7f, 0.7f, 1.0f}), w, h);
    // Grain has a mean of zero, so a destination that never received the frame would average near
    // 0 and not 0.7.
    EXPECT_NEAR(statistics(out).first, 0.7, 0.01);
}

TEST_F(Grain, GateMaskLimitsTheFilmGrain)
{
    const std::size_t w = 32, h = 16;
    FilmGrainKernel film(stream, State{}, nullptr, nullptr, no_wait, "");
    // The mask is 1 over the left half and 0 over the right, so one render shows both cases.
    film.set_mask_texture(texture_of(rectangle(w, h, 0, 0, w / 2, h, {1, 1, 1, 1}, {0, 0, 0, 0}), w, h));
    const auto destination = blank(w, h);
    const auto frame = constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f});
    film.process(texture_of(frame, w, h), destination);
    const auto out = floats_of(destination);
    double inside = 0.0, outside = 0.0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            (x < w / 2 ? inside : outside) += std::fabs(at(out, w, x, y, 0) - 0.5f);
    // Each sum runs over 256 pixels, so the outer bound allows an average change of only about
    // 0.000004 a pixel.
    EXPECT_GT(inside, 0.1);
    EXPECT_LT(outside, 1e-3);  // only the optical softening of a flat frame, which changes nothing
}

// The film stage lacks its source and the scan stage its destination. Either way process() returns
// without a launch and without an exception, unlike the halation and bloom mixer, which throws.
TEST_F(Grain, EmptyTexturesMakeNoPass)
{
    for (const bool film : {true, false}) {
        cudacpu::reset_counters();
        if (film)
            FilmGrainKernel(stream, State{}, nullptr, blank(4, 4), no_wait, "").process();
        else
            ScanGrainKernel(stream, State{}, blank(4, 4), nullptr, no_wait, "").process();
        EXPECT_EQ(cudacpu::counters().launches, 0u);
    }
}

TEST_F(Grain, OnePixelAndOneRowFrames)
{
    // On the 9 x 1 and 1 x 7 frames the canvas scale would exceed four canvases, so these also run
    // the capped texture size. Only finiteness is checked, since the grain of a single pixel has
    // no expected value.
    for (const auto& [w, h] : {Extent{1, 1}, Extent{9, 1}, Extent{1, 7}})
        for (const int type : {0, 1}) {
            State state;
            state.grain_options.type = type;
            const auto frame = constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f});
            const auto out =
                type == 0 ? render<FilmGrainKernel>(state, frame, w, h) : render<ScanGrainKernel>(state, frame, w, h);
            for (const float v : out)
                ASSERT_TRUE(std::isfinite(v)) << w << "x" << h;
        }
}

}  // namespace
