// Resampling kernels and the fast blur: launch sequences and what they compute.

#include "image_fixture.h"

#include "vantelor/gpu/command_encoder.h"
#include "vantelor/gpu/kernel.h"
#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using vantelor::FastBlur;
using vantelor::ResampleKernel;

class Resample : public ImageTest {
protected:
    /// The launched kernel names since the counters were reset.
    static std::vector<std::string> launched()
    {
        std::vector<std::string> names;
        for (const auto& launch : cudacpu::launch_log())
            names.push_back(launch.kernel);
        return names;
    }

    /// Index i folded into [0, n) by mirroring about the edges: ..., 1, 0 | 0, 1, ..., n - 1 | n - 1, ...
    static std::size_t mirrored_index(int i, std::size_t n)
    {
        const long period = 2 * static_cast<long>(n);
        long m = i % period;
        if (m < 0)
            m += period;
        return static_cast<std::size_t>(m < static_cast<long>(n) ? m : period - 1 - m);
    }

    /// A frame of random values in [-1, 2), of which a draw of 0 to 99 per value below the count of
    /// `everywhere` takes that value instead, and in the rows 1, 1 + period, ... a draw past those below the
    /// count of `in_rows` as well takes that one.
    static std::vector<float> frame_of(std::size_t width, std::size_t height, unsigned seed,
                                       const std::vector<float>& everywhere, const std::vector<float>& in_rows,
                                       std::size_t period)
    {
        std::vector<float> frame(width * height * 4);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-1.0f, 2.0f);
        std::uniform_int_distribution<std::size_t> pick(0, 99);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const std::size_t p = pick(random), q = p - everywhere.size();
            if (p < everywhere.size())
                frame[i] = everywhere[p];
            else if ((i / 4 / width) % period == 1 && q < in_rows.size())
                frame[i] = in_rows[q];
            else
                frame[i] = value(random);
        }
        return frame;
    }

    /// A half texture of the frame's values rounded to halves (infinities and NaN kept), written straight
    /// into its storage; the frame is left holding the halves as floats.
    std::shared_ptr<vantelor::TextureHolder> half_texture(std::vector<float>& frame, std::size_t width,
                                                          std::size_t height)
    {
        std::vector<_Float16> stored(frame.begin(), frame.end());
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<float>(stored[i]);
        const auto texture = blank(width, height, Format::rgba16float);
        EXPECT_EQ(cudaMemcpy2DToArray(static_cast<vantelor::nvcc::texture*>(texture->get_memory())->get_contents(), 0,
                                      0, stored.data(), width * 8, width * 8, height, cudaMemcpyHostToDevice),
                  cudaSuccess);
        return texture;
    }

    /// Runs the line pass over a frame stored as floats, or as halves (each value rounded to one, infinities
    /// and NaN kept), along the row and along the column, with pairs near and far beyond a run of columns,
    /// and expects every output bit (float storage) of the sum of its bilinear samples computed here with the
    /// same float operations in the same order (NaN stored as 0, as float storage does).
    void expect_line_pass_bits(std::vector<float> frame, std::size_t width, std::size_t height, bool halves = false)
    {
        const std::vector<float> weights{0.3f, 0.2f, 0.1f, 0.05f}, offsets{0.37f, 2.61f, 17.2f, 40.5f};
        const auto source = halves ? half_texture(frame, width, height) : texture_of(frame, width, height);
        using Texel = std::array<float, 4>;
        const auto texel = [&](int x, int y) {
            const std::size_t i = (mirrored_index(y, height) * width + mirrored_index(x, width)) * 4;
            return Texel{frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
        };
        const auto mix = [](Texel a, Texel b, float w) {
            for (std::size_t c = 0; c < 4; ++c)
                a[c] = a[c] + (b[c] - a[c]) * w;
            return a;
        };
        const auto sample = [&](float u, float v) {
            const float bu = u - 0.5f, bv = v - 0.5f, fu = std::floor(bu), fv = std::floor(bv);
            const int x = static_cast<int>(fu), y = static_cast<int>(fv);
            return mix(mix(texel(x, y), texel(x + 1, y), bu - fu), mix(texel(x, y + 1), texel(x + 1, y + 1), bu - fu),
                       bv - fv);
        };
        const auto weight_buffer =
            vantelor::MemoryHolder::Make(stream, weights.data(), weights.size() * sizeof(float), 1);
        const auto offset_buffer =
            vantelor::MemoryHolder::Make(stream, offsets.data(), offsets.size() * sizeof(float), 1);
        for (const auto& direction : {vantelor::math::float2{1.0f, 0.0f}, vantelor::math::float2{0.0f, 1.0f}}) {
            const auto destination = blank(width, height);
            vantelor::Kernel line(stream, "kernel_convolve2_line", source, destination, no_wait, "");
            line.setup_handler = [&](vantelor::CommandEncoder& encoder) {
                encoder.set(weight_buffer, 2);
                encoder.set(offset_buffer, 3);
                encoder.set(static_cast<int>(weights.size()), 4);
                encoder.set(direction, 5);
                return vantelor::CommandEncoder::Size{};
            };
            line.process();
            const auto out = floats_of(destination);
            std::size_t wrong = 0;
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < width; ++x) {
                    const float px =
                        (static_cast<float>(x) + 0.5f) * static_cast<float>(width) / static_cast<float>(width);
                    const float py =
                        (static_cast<float>(y) + 0.5f) * static_cast<float>(height) / static_cast<float>(height);
                    Texel sum{};
                    for (std::size_t j = 0; j < weights.size(); ++j) {
                        const float dx = offsets[j] * direction[0], dy = offsets[j] * direction[1];
                        const Texel ahead = sample(px + dx, py + dy), behind = sample(px - dx, py - dy);
                        for (std::size_t c = 0; c < 4; ++c)
                            sum[c] = sum[c] + (ahead[c] + behind[c]) * weights[j];
                    }
                    for (std::size_t c = 0; c < 4; ++c) {
                        const float expected = std::isnan(sum[c]) ? 0.0f : sum[c];
                        wrong += std::memcmp(&expected, &out[(y * width + x) * 4 + c], sizeof(float)) != 0;
                    }
                }
            EXPECT_EQ(wrong, 0u) << "direction (" << direction[0] << ", " << direction[1] << ")";
        }
    }

    static int int_param(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        int value = 0;
        std::memcpy(&value, launch.params.at(index).data(), sizeof value);
        return value;
    }
};

TEST_F(Resample, EveryModeKeepsAConstantImageConstant)
{
    const Pixel value{0.25f, 0.5f, 0.75f, 1.0f};
    const auto source = texture_of(constant(13, 9, value), 13, 9);
    for (int mode = 0; mode < 4; ++mode)
        for (const auto size : {std::array<std::size_t, 2>{5, 4}, std::array<std::size_t, 2>{29, 17}}) {
            const auto destination = blank(size[0], size[1]);
            ResampleKernel(stream, source, destination, mode, no_wait, "").process();
            SCOPED_TRACE(testing::Message() << "mode " << mode << " to " << size[0] << "x" << size[1]);
            expect_constant(floats_of(destination), value, 1e-5f);
        }
}

TEST_F(Resample, HalvingBilinearlyOrByBoxAveragesEachTwoByTwoBlock)
{
    // A 4 x 2 image of alternating 0 and 1 columns becomes 0.5 everywhere.
    std::vector<float> frame(4 * 2 * 4);
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            frame[i * 4 + c] = static_cast<float>((i % 4) % 2);
    const auto source = texture_of(frame, 4, 2);
    for (int mode : {0, 3}) {
        const auto destination = blank(2, 1);
        ResampleKernel(stream, source, destination, mode, no_wait, "").process();
        expect_constant(floats_of(destination), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-5f);
    }
}

TEST_F(Resample, AtEqualSizeInterpolatorsReproduceTheImageAndTheBSplineSoftensIt)
{
    const auto frame = dot(7, 7, 3, 3, {1, 1, 1, 1});
    const auto source = texture_of(frame, 7, 7);
    for (int mode : {0, 1, 3}) {
        const auto destination = blank(7, 7);
        ResampleKernel(stream, source, destination, mode, no_wait, "").process();
        EXPECT_EQ(floats_of(destination), frame) << "mode " << mode;
    }
    const auto smooth = blank(7, 7);
    ResampleKernel(stream, source, smooth, 2, no_wait, "").process();
    const auto out = floats_of(smooth);
    EXPECT_NEAR(at(out, 7, 3, 3, 0), (4.0f / 6.0f) * (4.0f / 6.0f), 1e-5f);  // the B-spline's centre weight
    EXPECT_NEAR(at(out, 7, 4, 3, 0), (1.0f / 6.0f) * (4.0f / 6.0f), 1e-5f);
    EXPECT_NEAR(channel_sum(out, 0), 1.0, 1e-5);
}

TEST_F(Resample, TheBoxAveragesTheCoveredArea)
{
    // 3 -> 2 columns: the first output pixel covers texel 0 fully and half of texel 1.
    std::vector<float> frame;
    for (float v : {0.0f, 3.0f, 6.0f})
        frame.insert(frame.end(), {v, v, v, v});
    const auto destination = blank(2, 1);
    ResampleKernel(stream, texture_of(frame, 3, 1), destination, 3, no_wait, "").process();
    const auto out = floats_of(destination);
    EXPECT_NEAR(out[0], (0.0f + 1.5f) / 1.5f, 1e-5f);
    EXPECT_NEAR(out[4], (1.5f + 6.0f) / 1.5f, 1e-5f);
}

TEST_F(Resample, TheBoxAverageIsItsAreaSumBitForBit)
{
    // The area sums computed here with the same float operations in the same order, over frames of several
    // runs of columns: whole and fractional boxes, boxes so wide that a run's boxes do not fit one row
    // window, and an enlargement. Any texel summed from the wrong place or with the wrong weight changes
    // the bits.
    struct Case {
        std::size_t width, height, to_width, to_height;
    };
    const Case cases[] = {{300, 7, 143, 3}, {260, 6, 130, 3}, {2100, 5, 130, 2}, {40, 6, 97, 13}};
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-1.0f, 2.0f);
    for (const Case& c : cases) {
        std::vector<float> frame(c.width * c.height * 4);
        for (float& v : frame)
            v = value(random);
        const auto destination = blank(c.to_width, c.to_height);
        ResampleKernel(stream, texture_of(frame, c.width, c.height), destination, 3, no_wait, "").process();
        const auto out = floats_of(destination);
        const float sx = static_cast<float>(c.width) / static_cast<float>(c.to_width);
        const float sy = static_cast<float>(c.height) / static_cast<float>(c.to_height);
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < c.to_height; ++y)
            for (std::size_t x = 0; x < c.to_width; ++x) {
                const float x0 = static_cast<float>(x) * sx, x1 = static_cast<float>(x + 1) * sx;
                const float y0 = static_cast<float>(y) * sy, y1 = static_cast<float>(y + 1) * sy;
                std::array<float, 4> sum{};
                float total = 0.0f;
                for (int j = static_cast<int>(std::floor(y0));
                     j < std::min(static_cast<int>(std::ceil(y1)), static_cast<int>(c.height)); ++j)
                    for (int i = static_cast<int>(std::floor(x0));
                         i < std::min(static_cast<int>(std::ceil(x1)), static_cast<int>(c.width)); ++i) {
                        const float wy = std::min(y1, static_cast<float>(j + 1)) - std::max(y0, static_cast<float>(j));
                        const float wx = std::min(x1, static_cast<float>(i + 1)) - std::max(x0, static_cast<float>(i));
                        if (wx <= 0.0f || wy <= 0.0f)
                            continue;
                        for (std::size_t k = 0; k < 4; ++k)
                            sum[k] = sum[k] + frame[(j * c.width + i) * 4 + k] * (wx * wy);
                        total += wx * wy;
                    }
                for (std::size_t k = 0; k < 4; ++k) {
                    const float expected = sum[k] * (1.0f / total);
                    wrong += std::memcmp(&expected, &out[(y * c.to_width + x) * 4 + k], sizeof(float)) != 0;
                }
            }
        EXPECT_EQ(wrong, 0u) << c.width << "x" << c.height << " to " << c.to_width << "x" << c.to_height;
    }
}

TEST_F(Resample, BilinearAtTexelCentresIsTheSampleBitForBit)
{
    // A reduction by 3 and an equal size sample at texel centres, every blend at weight 0, into half and float
    // storage, each output's bits those of the blend stored as that storage stores it. Half texels with -0,
    // subnormals and the largest half, and infinities and NaN (where a blend at weight 0 gives NaN): spread
    // over every row, or in every fifth row only, so that the rows between are plain and a row blends with a
    // row that is not, a texel with a neighbour that is not.
    struct Case {
        std::size_t factor;
        std::vector<float> everywhere, in_rows;
    };
    const std::vector<float> special{-0.0f, 6e-8f, -3e-6f, 65504.0f};
    const std::vector<float> unbounded{INFINITY, -INFINITY, NAN};
    std::vector<float> every_kind = special;
    every_kind.insert(every_kind.end(), unbounded.begin(), unbounded.end());
    const Case cases[] = {{3, special, unbounded}, {1, special, unbounded}, {1, {}, every_kind}, {1, {}, {-0.0f}}};
    const auto mix = [](float a, float b, float w) { return a + (b - a) * w; };
    for (const Case& c : cases) {
        const std::size_t width = 3 * 70, height = 3 * 8, dw = width / c.factor, dh = height / c.factor;
        std::vector<float> frame = frame_of(width, height, 10, c.everywhere, c.in_rows, 5);
        const auto source = half_texture(frame, width, height);
        for (const Format format : {Format::rgba16float, Format::rgba32float}) {
            const auto destination = blank(dw, dh, format);
            ResampleKernel(stream, source, destination, 0, no_wait, "").process();
            const auto out = floats_of(destination);
            std::size_t wrong = 0;
            for (std::size_t y = 0; y < dh; ++y)
                for (std::size_t x = 0; x < dw; ++x)
                    for (std::size_t k = 0; k < 4; ++k) {
                        // The texel under the sample and the next one, mirrored at the far edges.
                        const std::size_t i = c.factor * x + c.factor / 2, j = c.factor * y + c.factor / 2;
                        const std::size_t i1 = std::min(i + 1, width - 1), j1 = std::min(j + 1, height - 1);
                        const auto t = [&](std::size_t a, std::size_t b) { return frame[(b * width + a) * 4 + k]; };
                        float v = mix(mix(t(i, j), t(i1, j), 0.0f), mix(t(i, j1), t(i1, j1), 0.0f), 0.0f);
                        v = std::isnan(v) ? 0.0f : v;
                        if (format == Format::rgba16float)
                            v = static_cast<float>(static_cast<_Float16>(std::clamp(v, -65504.0f, 65504.0f)));
                        wrong += std::memcmp(&v, &out[(y * dw + x) * 4 + k], sizeof v) != 0;
                    }
            EXPECT_EQ(wrong, 0u) << "reduction by " << c.factor << " into "
                                 << (format == Format::rgba16float ? "half" : "float") << ", " << c.everywhere.size()
                                 << " values everywhere, " << c.in_rows.size() << " in rows";
        }
    }
}

TEST_F(Resample, AModeOutsideTheTableIsRefused)
{
    EXPECT_THROW(ResampleKernel(stream, nullptr, nullptr, 4, no_wait, ""), std::invalid_argument);
    EXPECT_THROW(ResampleKernel(stream, nullptr, nullptr, -1, no_wait, ""), std::invalid_argument);
    EXPECT_THROW(FastBlur(stream, nullptr, nullptr, 1.0f, 2, no_wait, ""), std::invalid_argument);
}

TEST_F(Resample, FastBlurPassesByRadius)
{
    // The pair tables themselves are the weight generator's; here, the launches that use them.
    struct Case {
        float radius;
        std::vector<std::string> kernels;
    };
    const std::string line = "kernel_convolve2_line", pass = "kernel_vantelor_pass", bilinear = "kernel_bilinear",
                      box = "kernel_box_average";
    const Case cases[] = {
        {0.0f, {pass}},
        {24.0f, {line, line}},
        {25.0f, {box, line, line, bilinear}},
        {50.0f, {box, line, line, bilinear}},
    };
    const auto source = texture_of(constant(64, 32, {1, 1, 1, 1}), 64, 32);
    const auto destination = blank(64, 32);
    for (const Case& c : cases) {
        cudacpu::reset_counters();
        FastBlur blur(stream, source, destination, c.radius, no_wait, "");
        blur.process();
        EXPECT_EQ(launched(), c.kernels) << c.radius;
        for (const auto& launch : cudacpu::launch_log())
            if (launch.kernel == line) {
                EXPECT_EQ(int_param(launch, 4), blur.get_options().count);
                // Working size: the source divided by the scale.
                EXPECT_EQ(launch.grid.x * launch.block.x, 64u / static_cast<unsigned>(blur.get_options().scale));
            }
    }
}

TEST_F(Resample, SetRadiusStartsTheStepDownAfresh)
{
    FastBlur blur(stream, nullptr, nullptr, 50.0f, no_wait, "");
    EXPECT_EQ(blur.get_options().scale, 4.0f);
    blur.set_radius(10.0f);
    EXPECT_EQ(blur.get_options().scale, 1.0f);
    EXPECT_THROW(blur.set_radius(INFINITY), std::invalid_argument);
    EXPECT_EQ(blur.get_options().scale, 1.0f);  // the previous table stays
}

TEST_F(Resample, AFailedSetRadiusKeepsTheWholePreviousTable)
{
    FastBlur blur(stream, nullptr, nullptr, 24.0f, no_wait, "");
    const FastBlur::Options before = blur.get_options();
    // The offsets' buffer cannot be allocated: the weights must not be replaced alone, or the line pass
    // would read the old pair count from the new, shorter weights.
    cudacpu::fail_call("cudaMalloc", 2, cudaErrorMemoryAllocation);
    EXPECT_THROW(blur.set_radius(2.0f), std::runtime_error);
    const FastBlur::Options& after = blur.get_options();
    EXPECT_EQ(after.weights, before.weights);
    EXPECT_EQ(after.offsets, before.offsets);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.scale, before.scale);
}

TEST_F(Resample, LinePassIsItsSumOfBilinearSamplesBitForBit)
{
    // The line pass computed here with the same float operations in the same order: pairs near and far
    // beyond a run of columns, over a frame of several runs with mirrored edges, along the row and along
    // the column. Any texel read from the wrong place of the row windows changes the bits.
    constexpr std::size_t width = 131, height = 70;
    std::vector<float> frame(width * height * 4);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 2.0f);
    for (float& v : frame)
        v = value(random);
    expect_line_pass_bits(frame, width, height);
}

TEST_F(Resample, LinePassBlendsInfinitiesAndHugeValuesLikeItsSamples)
{
    // The pixel's own rows (along the row) or columns (along the column) are blended at weight 0 at equal
    // sizes, where inf * 0 is NaN and a blend of -3e38 and 3e38 overflows: a pass that leaves such a
    // blend out must still give the sums that the samples give, NaN stored as 0.
    constexpr std::size_t width = 131, height = 70;
    // Only in every fourth row, so that many runs have a plain row beside one with specials.
    expect_line_pass_bits(frame_of(width, height, 8, {}, {INFINITY, -INFINITY, NAN, 3e38f, -3e38f}, 4), width, height);
}

TEST_F(Resample, LinePassOverHalvesIsItsSumOfBilinearSamplesBitForBit)
{
    // Half storage, over rows longer than the passes' chunks of columns and of an odd width: -0, subnormal
    // halves and the largest half everywhere, which a sample that leaves out a blend at weight 0 must still
    // give as its samples do; first with finite texels alone, where the CPU sums whole rows at once, then
    // with infinities and NaN in every fourth row, where the sums of the texels around them are NaN.
    constexpr std::size_t width = 301, height = 40;
    const std::vector<float> everywhere{-0.0f, 6e-8f, -3e-6f, 65504.0f, -65504.0f};
    expect_line_pass_bits(frame_of(width, height, 9, everywhere, {}, 4), width, height, true);
    expect_line_pass_bits(frame_of(width, height, 9, everywhere, {INFINITY, -INFINITY, NAN}, 4), width, height, true);
}

TEST_F(Resample, FastBlurKeepsConstantsAndSpreadsADotSymmetrically)
{
    const Pixel value{0.2f, 0.4f, 0.6f, 1.0f};
    for (float radius : {3.0f, 30.0f}) {  // full and half resolution
        const auto image = texture_of(constant(40, 24, value), 40, 24);
        FastBlur(stream, image, image, radius, no_wait, "").process();  // in place
        SCOPED_TRACE(radius);
        expect_constant(floats_of(image), value, 2e-3f);  // working textures are half floats
    }

    const std::size_t n = 31, c = 15;
    const auto source = texture_of(dot(n, n, c, c, {1, 1, 1, 1}), n, n);
    const auto destination = blank(n, n);
    FastBlur(stream, source, destination, 4.0f, no_wait, "").process();
    const auto out = floats_of(destination);
    EXPECT_NEAR(channel_sum(out, 0), 1.0, 2e-3);
    expect_symmetric_about(out, n, n, c, c, 0, 1e-3f);
    EXPECT_GT(at(out, n, c, c, 0), at(out, n, c + 2, c, 0));
    EXPECT_GT(at(out, n, c + 2, c, 0), 0.0f);
}

TEST_F(Resample, HalfStorageFiltersLikeFloatStorage)
{
    // The same ramp stored as floats and as halves resamples and blurs to the same values: half textures
    // are interpolated by hand like the others.
    std::vector<float> frame(16 * 8 * 4);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<float>((i / 4) % 16) / 16.0f;
    const auto as_float = texture_of(frame, 16, 8, Format::rgba32float);
    const auto as_half = texture_of(frame, 16, 8, Format::rgba16float);
    for (int mode = 0; mode < 4; ++mode) {
        const auto a = blank(11, 5), b = blank(11, 5);
        ResampleKernel(stream, as_float, a, mode, no_wait, "").process();
        ResampleKernel(stream, as_half, b, mode, no_wait, "").process();
        const auto fa = floats_of(a), fb = floats_of(b);
        for (std::size_t i = 0; i < fa.size(); ++i)
            ASSERT_NEAR(fa[i], fb[i], 1e-3f) << "mode " << mode << " component " << i;
    }
    const auto a = blank(16, 8), b = blank(16, 8);
    FastBlur(stream, as_float, a, 3.0f, no_wait, "").process();
    FastBlur(stream, as_half, b, 3.0f, no_wait, "").process();
    const auto fa = floats_of(a), fb = floats_of(b);
    for (std::size_t i = 0; i < fa.size(); ++i)
        ASSERT_NEAR(fa[i], fb[i], 2e-3f) << "component " << i;
}

TEST_F(Resample, FastBlurNeedsBothTextures)
{
    FastBlur blur(stream, blank(4, 4), nullptr, 2.0f, no_wait, "");
    EXPECT_THROW(blur.process(), std::invalid_argument);
    EXPECT_EQ(cudacpu::counters().launches, 0u);
}

}  // namespace
