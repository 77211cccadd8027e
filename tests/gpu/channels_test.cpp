// Channel holders, the split and the merge, and the per-channel Gaussian and spline filters.

#include "image_fixture.h"

#include "vantelor/gpu/blur_weights.h"
#include "vantelor/gpu/channels.h"
#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/unary_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace {

using vantelor::ChannelOptions;
using vantelor::ChannelScale;
using vantelor::ChannelsDesc;
using vantelor::ChannelsHolder;
using vantelor::ChannelsInput;
using vantelor::ChannelsOutput;
using vantelor::GaussianBlur;
using vantelor::OpticalResolution;

constexpr std::array<bool, 4> rgb{true, true, true, false};
constexpr std::array<bool, 4> all{true, true, true, true};

class Channels : public ImageTest {
protected:
    template <typename T>
    static T param(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        T value{};
        std::memcpy(&value, launch.params.at(index).data(), sizeof value);
        return value;
    }

    static std::vector<cudacpu::LaunchRecord> launches_of(const std::string& kernel)
    {
        std::vector<cudacpu::LaunchRecord> found;
        for (const auto& launch : cudacpu::launch_log())
            if (launch.kernel == kernel)
                found.push_back(launch);
        return found;
    }

    /// A frame whose channels differ: (x + 2y) / 40, its square, 1 - it, and 0.5.
    static std::vector<float> pattern(std::size_t width, std::size_t height)
    {
        std::vector<float> frame(width * height * 4);
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const float v = static_cast<float>(x + 2 * y) / 40.0f;
                float* p = &frame[(y * width + x) * 4];
                p[0] = v;
                p[1] = v * v;
                p[2] = 1.0f - v;
                p[3] = 0.5f;
            }
        return frame;
    }
};

TEST_F(Channels, HolderSizesEachChannelByItsOwnScale)
{
    ChannelsDesc desc;
    desc.width = 16;
    desc.height = 8;
    desc.scale = {ChannelScale{1, 1}, ChannelScale{0.5f, 0.5f}, ChannelScale{0.25f, 0.25f}, ChannelScale{1, 1}};
    const auto holder = desc.make(stream, rgb);
    const std::size_t bytes[] = {512, 128, 32};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(holder->get_memory(i)) << i;
        EXPECT_EQ(holder->get_memory(i)->get_length(), bytes[i]) << i;
    }
    EXPECT_FALSE(holder->get_memory(3));
    EXPECT_EQ(holder->get_width(1), 8u);
    EXPECT_EQ(holder->get_height(2), 2u);
    EXPECT_EQ(holder->get_count(), 4u);
    EXPECT_EQ(holder->get_desc().width, 16u);
    EXPECT_THROW(holder->get_memory(4), std::out_of_range);
    EXPECT_THROW(holder->get_width(-1), std::out_of_range);

    // A channel that would floor to nothing keeps one pixel, so it is still filtered and merged.
    desc.width = 3;
    desc.scale = {ChannelScale{1, 1}, ChannelScale{0.25f, 1}, ChannelScale{1, 1}, ChannelScale{1, 1}};
    const auto narrow = ChannelsHolder::Make(stream, desc, all);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(narrow->get_memory(i)) << i;
    EXPECT_EQ(narrow->get_width(1), 1u);
    EXPECT_EQ(narrow->get_memory(1)->get_length(), 8 * sizeof(float));
}

TEST_F(Channels, InputKeepsItsHolderWhileTheSourceKeepsItsSize)
{
    ChannelsInput input(stream, blank(8, 4), ChannelOptions{}, {}, rgb, no_wait, "");
    EXPECT_FALSE(input.get_channels());
    input.process();
    const auto first = input.get_channels();
    ASSERT_TRUE(first);
    input.set_source(blank(8, 4));
    input.process();
    EXPECT_EQ(input.get_channels(), first);
    input.set_source(blank(9, 4));
    EXPECT_FALSE(input.get_channels());
    input.process();
    EXPECT_EQ(input.get_channels()->get_desc().width, 9u);
    input.set_destination(blank(9, 4));
    EXPECT_FALSE(input.get_destination());
}

TEST_F(Channels, SplitAndMergeRoundTripWithAndWithoutTheLogCurve)
{
    const std::size_t w = 10, h = 6;
    const auto frame = pattern(w, h);
    const auto source = texture_of(frame, w, h);
    for (const unsigned flag : {0u, 1u}) {
        ChannelOptions options;
        options.values_a = {8.0f, 3.0f, 12.75f, 0.0f};
        options.flags = {{flag, flag, flag, flag}};
        options.direction = 0;
        ChannelsInput input(stream, source, options, {}, rgb, no_wait, "");
        input.process();
        const auto destination = texture_of(constant(w, h, {9, 9, 9, 0.25f}), w, h);
        ChannelOptions merge = options;
        merge.direction = 1;
        ChannelsOutput(stream, destination, input.get_channels(), merge, no_wait, "").process();
        const auto out = floats_of(destination);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], i % 4 == 3 ? 0.25f : frame[i], 1e-5f) << "flag " << flag << " component " << i;
    }
    // The split stores the curve: 1 stays 1, smaller values rise.
    ChannelOptions options;
    options.values_a = {8.0f, 8.0f, 8.0f, 8.0f};
    options.flags = {{1, 1, 1, 1}};
    options.direction = 0;
    ChannelsInput input(stream, texture_of(constant(2, 2, {1.0f, 0.25f, 0.0f, 1.0f}), 2, 2), options, {}, all, no_wait,
                        "");
    input.process();
    float stored[4][4];
    for (int c = 0; c < 4; ++c)
        ASSERT_FALSE(input.get_channels()->get_memory(c)->get_bytes(stored[c], sizeof stored[c]));
    EXPECT_NEAR(stored[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(stored[1][0], std::log1p(2.0f) / std::log1p(8.0f), 1e-6f);
    EXPECT_NEAR(stored[2][0], 0.0f, 1e-6f);
}

TEST_F(Channels, TheCurveIsWithinAnUlpOfItsExactValueOnEverySideOfZero)
{
    // One row longer than a run of pixels; both branches of the curve, tiny, huge and negative values.
    const float samples[] = {-3.0f, -1e-3f, 0.0f, 1e-38f, 1e-6f, 0.01f, 0.5f, 1.0f, 2.5f, 100.0f, 60000.0f};
    const std::size_t w = 70;
    std::vector<float> values(w);
    for (std::size_t x = 0; x < w; ++x)
        values[x] = samples[x % std::size(samples)] * (1.0f + 0.01f * static_cast<float>(x / std::size(samples)));
    const auto within_ulp = [](float got, float want) {
        return got == want || got == std::nextafter(want, HUGE_VALF) || got == std::nextafter(want, -HUGE_VALF);
    };
    const float a = 3.35f, norm = log1pf(a);
    // The curve of the single-precision product and constant, evaluated in double.
    const auto curve = [](float product, float v, double divisor, double (*f)(double)) {
        return static_cast<float>((v > 0.0f ? f(product) : product) / divisor);
    };

    std::vector<float> frame(w * 4, 0.0f);
    for (std::size_t x = 0; x < w; ++x)
        frame[x * 4] = values[x];
    ChannelOptions options;
    options.values_a = {a, a, a, a};
    options.flags = {{1, 1, 1, 1}};
    options.direction = 0;
    ChannelsInput input(stream, texture_of(frame, w, 1), options, {}, rgb, no_wait, "");
    input.process();
    std::vector<float> stored(w);
    ASSERT_FALSE(input.get_channels()->get_memory(0)->get_bytes(stored.data(), w * sizeof(float)));
    for (std::size_t x = 0; x < w; ++x) {
        const float v = values[x], want = curve(v * a, v, norm, [](double p) { return std::log1p(p); });
        EXPECT_TRUE(within_ulp(stored[x], want)) << v << ": " << stored[x] << " against " << want;
    }

    // The inverse at the merge, from encoded values.
    ChannelsDesc desc;
    desc.width = w;
    desc.height = 1;
    const auto holder = desc.make(stream, {true, false, false, false});
    for (float& v : values)
        v = std::fmin(v, 12.0f) / 4.0f;
    holder->get_memory(0) = vantelor::MemoryHolder::Make(stream, values.data(), w * sizeof(float), 1);
    options.direction = 1;
    // The merge writes one channel: the others keep what the destination held, here defined zeros (a new
    // texture holds whatever its memory held before, as on a GPU).
    const auto destination = texture_of(std::vector<float>(w * 4, 0.0f), w, 1);
    ChannelsOutput(stream, destination, holder, options, no_wait, "").process();
    const auto out = floats_of(destination);
    for (std::size_t x = 0; x < w; ++x) {
        const float e = values[x], want = curve(e * norm, e, a, [](double p) { return std::expm1(p); });
        EXPECT_TRUE(within_ulp(out[x * 4], want)) << e << ": " << out[x * 4] << " against " << want;
    }
}

TEST_F(Channels, TheCurveIsWithinAnUlpOfItsExactValueOverTheWholeFloatRange)
{
    // Every binade from 2^-40 to 2^100 with many mantissas each, through the split's curve and, from encoded
    // values over the whole range that the inverse maps to finite floats and past it, the merge's inverse.
    const std::size_t w = 256, h = 128;
    const auto within_ulp = [](float got, float want) {
        return got == want || got == std::nextafter(want, HUGE_VALF) || got == std::nextafter(want, -HUGE_VALF);
    };
    std::uint32_t state = 99u;
    const auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    std::vector<float> frame(w * h * 4, 0.0f);
    for (std::size_t i = 0; i < w * h; ++i)
        frame[i * 4] = std::ldexp(1.0f + unit(), static_cast<int>(i % 141) - 40);
    for (const float a : {3.35f, 9.525f, 12.75f}) {
        SCOPED_TRACE(testing::Message() << "a " << a);
        const float norm = log1pf(a);
        ChannelOptions options;
        options.values_a = {a, a, a, a};
        options.flags = {{1, 1, 1, 1}};
        options.direction = 0;
        ChannelsInput input(stream, texture_of(frame, w, h), options, {}, {true, false, false, false}, no_wait, "");
        input.process();
        std::vector<float> stored(w * h);
        ASSERT_FALSE(input.get_channels()->get_memory(0)->get_bytes(stored.data(), stored.size() * sizeof(float)));
        for (std::size_t i = 0; i < w * h; ++i) {
            const float v = frame[i * 4], want = static_cast<float>(std::log1p(static_cast<double>(v * a)) / norm);
            ASSERT_TRUE(within_ulp(stored[i], want)) << v << ": " << stored[i] << " against " << want;
        }

        std::vector<float> encoded(w * h);
        for (std::size_t i = 0; i < w * h; ++i)
            encoded[i] = 100.0f / norm * static_cast<float>(i) / static_cast<float>(w * h) + 1e-3f * unit();
        ChannelsDesc desc;
        desc.width = w;
        desc.height = h;
        const auto holder = desc.make(stream, {true, false, false, false});
        holder->get_memory(0) = vantelor::MemoryHolder::Make(stream, encoded.data(), w * h * sizeof(float), 1);
        options.direction = 1;
        const auto destination = texture_of(std::vector<float>(w * h * 4, 0.0f), w, h);
        ChannelsOutput(stream, destination, holder, options, no_wait, "").process();
        const auto out = floats_of(destination);
        for (std::size_t i = 0; i < w * h; ++i) {
            const float e = encoded[i];
            const double x = std::expm1(static_cast<double>(e * norm));
            const float want = static_cast<float>((x < 0x1.ffffffp127 ? x : HUGE_VAL) / a);
            ASSERT_TRUE(within_ulp(out[i * 4], want)) << e << ": " << out[i * 4] << " against " << want;
        }
    }
}

TEST_F(Channels, TheMergeIntoHalfStorageStoresTheHalfOfItsValueInFloatStorage)
{
    // The merge into half storage stores the half that its value in float storage rounds to: encoded values
    // whose curve times values_b lies at a midpoint between two halves, and a few floats either side of each,
    // from subnormal halves to past the largest; negative values and zero. Each curve strength and gain the
    // blurs use, and one that lowers.
    std::vector<float> encoded = {0.0f, -0.0f, -1e-3f, -0.5f, -7.0f};
    const auto cases = {std::pair{12.75f, 1.0f}, std::pair{3.35f, 1.0f}, std::pair{9.525f, 1.0f},
                        std::pair{2.35f, 0.37f}};
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
        const float norm = log1pf(a);
        std::vector<float> values = encoded;
        for (int e = -24; e <= 16; ++e)
            for (int m = 0; m < 1024; m += 37) {
                const double low = std::ldexp(1024.0 + m, e - 10), mid = low + std::ldexp(0.5, e - 10);
                float v = static_cast<float>(std::log1p(mid * a / b) / norm);
                for (int k = 0; k < 3; ++k)
                    v = std::nextafter(v, 0.0f);
                for (int k = 0; k < 7; ++k, v = std::nextafter(v, HUGE_VALF))
                    values.push_back(v);
            }
        const std::size_t w = 97, h = (values.size() + w - 1) / w;
        values.resize(w * h, 1.0f);
        ChannelsDesc desc;
        desc.width = w;
        desc.height = h;
        const auto holder = desc.make(stream, {true, false, false, false});
        holder->get_memory(0) = vantelor::MemoryHolder::Make(stream, values.data(), w * h * sizeof(float), 1);
        ChannelOptions options;
        options.values_a = {a, a, a, a};
        options.values_b = {b, b, b, b};
        options.flags = {{1, 1, 1, 1}};
        options.direction = 1;
        const auto merged = [&](vantelor::TextureDesc::PixelFormat format) {
            const auto destination = texture_of(std::vector<float>(w * h * 4, 0.0f), w, h, format);
            ChannelsOutput(stream, destination, holder, options, no_wait, "").process();
            std::vector<std::uint8_t> bytes;  // not floats_of: the forms of the curve differ in float storage
            EXPECT_FALSE(destination->get_bytes(bytes));
            std::vector<float> out(w * h * 4);
            std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(float)));
            return out;
        };
        const auto full = merged(vantelor::TextureDesc::PixelFormat::rgba32float);
        const auto half = merged(vantelor::TextureDesc::PixelFormat::rgba16float);
        for (std::size_t i = 0; i < w * h; ++i) {
            const float held = std::fmin(std::fmax(full[i * 4], -65504.0f), 65504.0f);
            const float want = static_cast<float>(static_cast<_Float16>(held));
            ASSERT_EQ(half[i * 4], want) << values[i] << ": " << full[i * 4];
        }
    }
}

TEST_F(Channels, SplitAveragesTheAreaOfAReducedChannelAndMergeGainsByValuesB)
{
    std::vector<float> frame;
    for (float v : {1.0f, 3.0f, 5.0f, 7.0f})
        frame.insert(frame.end(), {v, v, v, v});
    std::array<ChannelScale, 4> scales;
    scales.fill(ChannelScale{0.5f, 1.0f});
    ChannelsInput input(stream, texture_of(frame, 4, 1), ChannelOptions{}, scales, all, no_wait, "");
    input.process();
    float stored[2];
    ASSERT_FALSE(input.get_channels()->get_memory(0)->get_bytes(stored, sizeof stored));
    EXPECT_FLOAT_EQ(stored[0], 2.0f);
    EXPECT_FLOAT_EQ(stored[1], 6.0f);

    ChannelOptions gain;
    gain.values_b = {2.0f, 1.0f, 1.0f, 1.0f};
    const auto destination = blank(4, 1);
    ChannelsOutput(stream, destination, input.get_channels(), gain, no_wait, "").process();
    const auto out = floats_of(destination);
    // Upsampled bilinearly between the two stored values (clamped at the ends), red doubled.
    const float expected[] = {2.0f, 3.0f, 5.0f, 6.0f};
    for (std::size_t x = 0; x < 4; ++x) {
        EXPECT_NEAR(out[x * 4 + 0], 2.0f * expected[x], 1e-5f) << x;
        EXPECT_NEAR(out[x * 4 + 1], expected[x], 1e-5f) << x;
    }
}

TEST_F(Channels, TheMergeReadsAReducedChannelBilinearlyToItsLastColumn)
{
    // A channel of half the width and height merged into float storage, its values small integers and the
    // reads' weights quarters, so that every interpolation is exact: each pixel is the bilinear read of its
    // position. Each buffer row but the first starts with an infinity, which reaches the pixels that read
    // it and no others: not the last columns of the row above, which read the buffer's last column alone
    // (a read of its right neighbour would meet the next row's infinity there, or read past the buffer).
    // Destination rows of several runs, the last one's columns a multiple of four or not.
    for (const std::size_t bw : {38u, 37u}) {
        SCOPED_TRACE(testing::Message() << "buffer width " << bw);
        const std::size_t bh = 3, w = 2 * bw, h = 2 * bh;
        std::vector<float> buffer(bw * bh);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<float>(static_cast<int>(i * 7 % 13) - 6);
        buffer[bw] = HUGE_VALF;
        buffer[2 * bw] = -HUGE_VALF;
        ChannelsDesc desc;
        desc.width = bw;
        desc.height = bh;
        const auto holder = desc.make(stream, {true, false, false, false});
        holder->get_memory(0) = vantelor::MemoryHolder::Make(stream, buffer.data(), bw * bh * sizeof(float), 1);
        const auto destination = texture_of(std::vector<float>(w * h * 4, 0.0f), w, h);
        ChannelsOutput(stream, destination, holder, ChannelOptions{}, no_wait, "").process();
        const auto out = floats_of(destination);
        // Position p of a destination pixel in buffer pixels: (p + 0.5) / 2 - 0.5, clamped to the buffer.
        const auto at = [](std::size_t p, std::size_t n) {
            const double b = std::clamp((static_cast<double>(p) + 0.5) / 2.0 - 0.5, 0.0, static_cast<double>(n - 1));
            const auto i = static_cast<std::size_t>(b);
            return std::tuple{i, std::min(i + 1, n - 1), b - static_cast<double>(i)};
        };
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const auto [top, bottom, wy] = at(y, bh);
                const auto [left, right, wx] = at(x, bw);
                const auto row = [&, left = left, right = right, wx = wx](std::size_t r) {
                    const double l = buffer[r * bw + left], rr = buffer[r * bw + right];
                    return l + (rr - l) * wx;
                };
                const double t = row(top), b = row(bottom);
                const float want = static_cast<float>(t + (b - t) * wy);
                ASSERT_EQ(out[(y * w + x) * 4], std::isnan(want) ? 0.0f : want) << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(Channels, AReducedSplitAveragesAlongEachAxisBeforeTheCurve)
{
    // Two rows, 1 3 5 7 over 3 5 7 9; red through the curve, green as it is.
    std::vector<float> frame;
    for (float v : {1.0f, 3.0f, 5.0f, 7.0f, 3.0f, 5.0f, 7.0f, 9.0f})
        frame.insert(frame.end(), {v, v, v, v});
    const auto source = texture_of(frame, 4, 2);
    ChannelOptions options;
    options.values_a = {8.0f, 8.0f, 0.0f, 0.0f};
    options.flags = {{1, 0, 0, 0}};
    options.direction = 0;
    const auto curve = [](float v) { return std::log1p(8.0f * v) / std::log1p(8.0f); };
    struct Case {
        ChannelScale scale;
        std::vector<float> averages;  // row by row
    };
    const Case cases[] = {{{0.5f, 1.0f}, {2, 6, 4, 8}}, {{1.0f, 0.5f}, {2, 4, 6, 8}}, {{0.5f, 0.5f}, {3, 7}}};
    for (const Case& c : cases) {
        std::array<ChannelScale, 4> scales;
        scales.fill(c.scale);
        ChannelsInput input(stream, source, options, scales, all, no_wait, "");
        input.process();
        std::vector<float> red(c.averages.size()), green(c.averages.size());
        ASSERT_FALSE(input.get_channels()->get_memory(0)->get_bytes(red.data(), red.size() * sizeof(float)));
        ASSERT_FALSE(input.get_channels()->get_memory(1)->get_bytes(green.data(), green.size() * sizeof(float)));
        for (std::size_t i = 0; i < c.averages.size(); ++i) {
            EXPECT_FLOAT_EQ(green[i], c.averages[i]) << c.scale.x << " x " << c.scale.y << " pixel " << i;
            EXPECT_NEAR(red[i], curve(c.averages[i]), 1e-6f) << c.scale.x << " x " << c.scale.y << " pixel " << i;
        }
    }
}

TEST_F(Channels, HalfRowsTakeTheirOwnChannelsCurveWhicheverSplitRanBefore)
{
    // Half rows take the curve from tables of bit patterns: splits through more curves than a thread keeps,
    // in turn and again, each store their own curve of the texel.
    const std::size_t w = 67, h = 2;
    const auto source = vantelor::TextureHolder::Make(
        stream, desc_of(w, h, 1, Format::rgba16float, vantelor::TextureDesc::Type::texture_2d),
        constant(w, h, {0.75f, 0.75f, 0.75f, 0.75f}).data(), false);
    const float strengths[] = {8.0f, 3.0f, 12.75f, 0.5f, 2.0f, 30.0f};
    for (int round = 0; round < 2; ++round)
        for (float a : strengths) {
            ChannelOptions options;
            options.values_a = {a, a, a, a};
            options.flags = {{1, 1, 1, 1}};
            options.direction = 0;
            ChannelsInput input(stream, source, options, {}, {true, false, false, false}, no_wait, "");
            input.process();
            std::vector<float> stored(w * h);
            ASSERT_FALSE(input.get_channels()->get_memory(0)->get_bytes(stored.data(), stored.size() * sizeof(float)));
            const float expected = std::log1p(a * 0.75f) / std::log1p(a);
            for (std::size_t i = 0; i < stored.size(); ++i)
                ASSERT_NEAR(stored[i], expected, 1e-6f) << "strength " << a << " round " << round << " pixel " << i;
        }
}

TEST_F(Channels, SplitAndMergeMoveOneChannelAndKeepTheOthersInEveryStorageKind)
{
    // Channels 0 and 2 of a source split and merged into a destination of the same kind, without the curve:
    // they arrive exactly (each kind's elements read and written back unchanged), channels 1 and 3 keep the
    // destination's values. Rows longer than a run of pixels, ending in an odd number of texels; a NaN in a
    // kept channel of float storage is stored as 0, as every write to float storage does.
    const std::size_t w = 71, h = 3, n = w * h * 4;
    struct Case {
        Format format;
        std::size_t element;  // bytes of one channel as the texture takes and gives them
    };
    for (const Case& kind : {Case{Format::rgba32float, 4}, Case{Format::rgba16float, 4}, Case{Format::rgba16uint, 2},
                             Case{Format::rgba8uint, 1}}) {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(kind.format));
        std::vector<std::uint8_t> source(n * kind.element), destination(n * kind.element);
        std::uint32_t state = 777u;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (kind.element == 4) {
                // Halves are exact in float: values of a few mantissa bits, negative and zero included.
                const float s = static_cast<float>(static_cast<int>(next() % 4001u) - 2000) / 64.0f;
                const float d = i % 4 == 1 && i % 7 == 0 ? NAN : static_cast<float>(next() % 301u) / 16.0f;
                std::memcpy(&source[i * 4], &s, 4);
                std::memcpy(&destination[i * 4], &d, 4);
            } else {
                for (std::size_t b = 0; b < kind.element; ++b) {
                    source[i * kind.element + b] = static_cast<std::uint8_t>(next());
                    destination[i * kind.element + b] = static_cast<std::uint8_t>(next());
                }
            }
        }
        const auto make = [&](const std::vector<std::uint8_t>& bytes) {
            return vantelor::TextureHolder::Make(stream,
                                                 desc_of(w, h, 1, kind.format, vantelor::TextureDesc::Type::texture_2d),
                                                 reinterpret_cast<const float*>(bytes.data()), false);
        };
        const auto target = make(destination);
        ChannelsInput input(stream, make(source), ChannelOptions{}, {}, {true, false, true, false}, no_wait, "");
        input.process();
        ChannelsOutput(stream, target, input.get_channels(), ChannelOptions{}, no_wait, "").process();
        std::vector<std::uint8_t> out;
        ASSERT_FALSE(target->get_bytes(out));
        ASSERT_EQ(out.size(), source.size());
        for (std::size_t i = 0; i < n; ++i) {
            const bool merged = i % 4 == 0 || i % 4 == 2;
            const std::uint8_t* from = &(merged ? source : destination)[i * kind.element];
            std::vector<std::uint8_t> want(from, from + kind.element);
            if (kind.element == 4) {
                float f = 0.0f;
                std::memcpy(&f, from, 4);
                if (std::isnan(f))
                    want.assign(4, 0);
            }
            ASSERT_TRUE(std::equal(want.begin(), want.end(), &out[i * kind.element]))
                << "pixel " << i / 4 << " channel " << i % 4;
        }
    }
}

TEST_F(Channels, FlagsReachTheKernelsAsWordsOrAsFalse)
{
    ChannelOptions options;
    options.flags = {{1, 0, 1, 0}};
    options.flags_on_split = false;
    options.kind = 5;
    options.direction = 0;
    ChannelsInput input(stream, blank(4, 4), options, {}, rgb, no_wait, "");
    input.process();
    const auto splits = launches_of("image_to_one_channel");
    ASSERT_EQ(splits.size(), 3u);
    for (const auto& launch : splits) {
        EXPECT_EQ(launch.params[7][0], 0) << "split flags are off";
        EXPECT_EQ(param<int>(launch, 8), 0);
        EXPECT_EQ(param<int>(launch, 9), 5);
    }
    cudacpu::reset_counters();
    ChannelsOutput(stream, blank(4, 4), input.get_channels(), options, no_wait, "").process();
    const auto merges = launches_of("one_channel_to_image");
    ASSERT_EQ(merges.size(), 3u);
    EXPECT_EQ(merges[0].params[8][0], 1);
    EXPECT_EQ(merges[1].params[8][0], 0);
    EXPECT_EQ(param<int>(merges[2], 5), 2);
}

TEST_F(Channels, MergeWithoutHolderOrDestinationIsRefused)
{
    ChannelsOutput output(stream, blank(4, 4), nullptr, ChannelOptions{}, no_wait, "");
    EXPECT_THROW(output.process(), std::invalid_argument);
    output.set_source(blank(4, 4));
    EXPECT_FALSE(output.get_source());
    ChannelsInput input(stream, nullptr, ChannelOptions{}, {}, rgb, no_wait, "");
    EXPECT_THROW(input.process(), std::invalid_argument);
}

// ---- Per-channel filters -------------------------------------------------------------------------------

TEST_F(Channels, GaussianBlurWritesEveryChannelOnEveryRoad)
{
    // Alpha (radius 0) is copied from the source, never left as the destination held it; frames smaller
    // than the reduction still get their blurred channels (1 x 1 at 20 and 7 x 5 at 100 reduce below a pixel).
    const Pixel value{0.3f, 0.6f, 0.9f, 0.75f};
    const std::array<std::size_t, 2> sizes[] = {{48, 40}, {1, 1}, {7, 5}, {16, 1}, {1, 16}};
    for (const auto& size : sizes)
        for (float radius : {2.0f, 20.0f, 40.0f, 100.0f}) {
            const std::size_t w = size[0], h = size[1];
            SCOPED_TRACE(testing::Message() << w << "x" << h << " radius " << radius);
            const auto source = texture_of(constant(w, h, value), w, h);
            const auto destination = texture_of(constant(w, h, {-7, -7, -7, -7}), w, h);
            GaussianBlur(stream, source, destination, radius, ChannelOptions{}, 0, 0.001f, no_wait, "").process();
            expect_constant(floats_of(destination), value, 1e-5f);
        }
}

TEST_F(Channels, GaussianBlurSpreadsADotSymmetricallyAndKeepsItsSum)
{
    const std::size_t n = 41, c = 20;
    const auto image = texture_of(dot(n, n, c, c, {1, 1, 1, 1}), n, n);
    GaussianBlur blur(stream, image, image, {3.0f, 6.0f, 0.0f, 0.0f}, ChannelOptions{}, 0, 1e-8f, no_wait, "");
    blur.process();
    const auto out = floats_of(image);
    for (std::size_t ch : {0u, 1u}) {
        EXPECT_NEAR(channel_sum(out, ch), 1.0, 1e-4) << ch;
        expect_symmetric_about(out, n, n, c, c, ch, 1e-6f);
    }
    EXPECT_GT(at(out, n, c, c, 0), at(out, n, c, c, 1));  // the wider green is flatter
    EXPECT_EQ(at(out, n, c, c, 2), 1.0f);                 // blue has radius 0: untouched
    EXPECT_EQ(at(out, n, c + 1, c, 2), 0.0f);
}

TEST_F(Channels, GaussianBlurLaunchesPerChannelWithItsTapCount)
{
    const auto source = blank(64, 48);
    const auto destination = blank(64, 48);
    GaussianBlur blur(stream, source, destination, {2.0f, 10.0f, 17.5f, 0.0f}, ChannelOptions{}, 0, 0.001f, no_wait,
                      "");
    blur.process();
    const auto horizontal = launches_of("kernel_convolve_horizontal");
    const auto vertical = launches_of("kernel_convolve_vertical");
    ASSERT_EQ(horizontal.size(), 3u);
    ASSERT_EQ(vertical.size(), 3u);
    const float radii[] = {2.0f, 10.0f, 17.5f};
    const int widths[] = {64, 64, 32};  // 17.5 halves the resolution
    for (int i = 0; i < 3; ++i) {
        // The weight table of each channel's own radius is what reaches its launches.
        std::vector<float> taps;
        vantelor::gaussian_blur_weights(radii[i], 0.001f, taps);
        EXPECT_EQ(param<int>(horizontal[i], 5), static_cast<int>(taps.size()));
        EXPECT_EQ(param<int>(horizontal[i], 2), widths[i]);
        EXPECT_EQ(param<int>(horizontal[i], 7), i);
        EXPECT_EQ(param<int>(vertical[i], 5), static_cast<int>(taps.size()));
    }
    EXPECT_EQ(launches_of("image_to_one_channel").size(), 3u);
    EXPECT_EQ(launches_of("one_channel_to_image").size(), 3u);

    // New radii keep the accuracy of construction.
    GaussianBlur precise(stream, source, destination, 1.0f, ChannelOptions{}, 0, 1e-8f, no_wait, "");
    precise.set_radius({10.0f, 0.0f, 0.0f, 0.0f});
    cudacpu::reset_counters();
    precise.process();
    ASSERT_EQ(launches_of("kernel_convolve_horizontal").size(), 1u);
    std::vector<float> precise_taps;
    vantelor::gaussian_blur_weights(10.0f, 1e-8f, precise_taps);
    EXPECT_EQ(param<int>(launches_of("kernel_convolve_horizontal")[0], 5), static_cast<int>(precise_taps.size()));
}

TEST_F(Channels, TheMergeTakesTheMirroredDirection)
{
    const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {2, 2}, {7, 2}};
    for (const auto& [split, merge] : cases) {
        ChannelOptions options;
        options.direction = split;
        cudacpu::reset_counters();
        GaussianBlur(stream, blank(8, 8), blank(8, 8), 1.0f, options, 0, 0.001f, no_wait, "").process();
        EXPECT_EQ(param<int>(launches_of("image_to_one_channel")[0], 8), split);
        EXPECT_EQ(param<int>(launches_of("one_channel_to_image")[0], 9), merge);
    }
}

TEST_F(Channels, ConvolutionsEqualTheDirectSumBitForBit)
{
    // Lopsided weights, so that a tap taken from the wrong side, shifted or added out of order changes bits;
    // rows and columns from one pixel to more than one run of pixels, and kernels wider than the frame, one
    // of them with more taps than the CPU sums over a row's edge at once (256).
    std::vector<float> long_taps(301);
    for (std::size_t k = 0; k < long_taps.size(); ++k)
        long_taps[k] = static_cast<float>(k % 7 + 1) / 1200.0f;
    const std::vector<std::vector<float>> kernels = {{1.0f},
                                                     {0.3f, 0.6f, 0.1f},
                                                     {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.13f, 0.07f, 0.03f, 0.02f},
                                                     std::vector<float>(27, 1.0f / 27.0f),
                                                     long_taps};
    const std::size_t sizes[][2] = {{1, 1}, {2, 3}, {3, 1}, {1, 40}, {7, 5}, {63, 2}, {64, 9}, {65, 4}, {131, 30}};
    const auto mirrored = [](long i, long n) {
        const long period = 2 * n;
        const long m = ((i % period) + period) % period;
        return m < n ? m : period - 1 - m;
    };
    for (int mode : {0, 1})
        for (const auto& taps : kernels)
            for (const auto& size : sizes) {
                const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
                SCOPED_TRACE(testing::Message() << w << "x" << h << " taps " << taps.size() << " mode " << mode);
                const auto fold = [&](long i, long n) { return mode == 0 ? mirrored(i, n) : std::clamp(i, 0L, n - 1); };
                const long c = static_cast<long>(taps.size() / 2);
                // Values whose sums round differently in another order.
                std::vector<float> frame(size[0] * size[1] * 4);
                std::uint32_t state = 12345u;
                for (float& v : frame) {
                    state = state * 1664525u + 1013904223u;
                    v = static_cast<float>(state >> 8) / 16777216.0f * 3.0f - 0.5f;
                }
                // The per-pixel sums in the kernels' order, along x (dx 1) or along y (dx 0).
                const auto pass = [&](const std::vector<float>& in, long dx) {
                    std::vector<float> out(in.size());
                    for (long y = 0; y < h; ++y)
                        for (long x = 0; x < w; ++x)
                            for (long ch = 0; ch < 4; ++ch) {
                                float sum = 0.0f;
                                for (std::size_t k = 0; k < taps.size(); ++k) {
                                    const long d = static_cast<long>(k) - c;
                                    const long xx = dx ? fold(x + d, w) : x, yy = dx ? y : fold(y + d, h);
                                    sum += taps[k] * in[static_cast<std::size_t>((yy * w + xx) * 4 + ch)];
                                }
                                out[static_cast<std::size_t>((y * w + x) * 4 + ch)] = sum;
                            }
                    return out;
                };
                const auto expected = pass(pass(frame, 1), 0);
                vantelor::UnaryKernel::Options options;
                options.horizontal =
                    options.vertical = [&](int, std::vector<float>& weights, const std::optional<std::any>&) {
                        weights = taps;
                        return 1.0f;
                    };
                options.user_data = 0;
                options.mode = mode;
                const auto destination = blank(size[0], size[1]);
                vantelor::UnaryKernel(stream, texture_of(frame, size[0], size[1]), destination, options,
                                      ChannelOptions{}, no_wait, "")
                    .process();
                const auto out = floats_of(destination);
                ASSERT_EQ(out.size(), expected.size());
                for (std::size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(out[i], expected[i]) << "pixel " << i / 4 << " channel " << i % 4;
            }
}

TEST_F(Channels, WithoutUserDataNothingRuns)
{
    vantelor::UnaryKernel::Options options;
    options.horizontal = [](int, std::vector<float>& w, const std::optional<std::any>&) {
        w = {1.0f};
        return 1.0f;
    };
    const auto frame = pattern(4, 4);
    const auto destination = texture_of(constant(4, 4, {0.5f, 0.5f, 0.5f, 0.5f}), 4, 4);
    vantelor::UnaryKernel kernel(stream, texture_of(frame, 4, 4), destination, options, ChannelOptions{}, no_wait, "");
    cudacpu::reset_counters();
    kernel.process();
    // No channel is filtered: the destination is the source, copied once.
    EXPECT_EQ(launches_of("kernel_convolve_horizontal").size(), 0u);
    EXPECT_EQ(cudacpu::counters().launches, 1u);
    EXPECT_EQ(floats_of(destination), frame);
}

TEST_F(Channels, OpticalResolutionUsesSplineTapsAndKeepsRadiusZeroChannels)
{
    const auto frame = pattern(12, 8);
    const auto source = texture_of(frame, 12, 8);
    const auto destination = blank(12, 8);
    OpticalResolution blur(stream, source, destination, {2.0f, 0.0f, 0.0f, 0.0f}, ChannelOptions{}, 0, no_wait, "");
    blur.process();
    const auto horizontal = launches_of("kernel_convolve_horizontal");
    ASSERT_EQ(horizontal.size(), 4u);  // every channel, radius 0 with the single weight 1
    EXPECT_EQ(param<int>(horizontal[0], 5), 15);
    EXPECT_EQ(param<int>(horizontal[1], 5), 1);
    const auto out = floats_of(destination);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 4 != 0) {
            ASSERT_NEAR(out[i], frame[i], 1e-6f) << i;
        }
    }

    // Without textures at construction, given later.
    OpticalResolution later(stream, 1.5f, ChannelOptions{}, 0, no_wait, "");
    const auto image = texture_of(constant(6, 6, {0.4f, 0.4f, 0.4f, 1}), 6, 6);
    later.process(image, image);
    expect_constant(floats_of(image), {0.4f, 0.4f, 0.4f, 1}, 1e-5f);
}

}  // namespace
