// Edges, morphology, blending and the affine transform.

#include "image_fixture.h"

#include "vantelor/gpu/command_encoder.h"
#include "vantelor/gpu/image_kernels.h"
#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/unary_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using vantelor::BlendKernel;
using vantelor::DilateKernel;
using vantelor::EdgesDetector;
using vantelor::ErodeKernel;
using vantelor::SaturationAverage;
using vantelor::TransformKernel;

// Adds to the frame helpers two readers for the launch log, where a kernel's arguments are kept as
// raw bytes by binding index. Throughout these tests index 0 is the input texture, index 1 the
// output, and a kernel's own parameters start at 2.
class ImageKernels : public ImageTest {
protected:
    // Copies the first 64 bytes of the texture's memory object, to be compared whole with a
    // recorded argument. A recorded argument of another length compares unequal too. The holder
    // must have memory, since the pointer is read without a check.
    static std::vector<unsigned char> image_of(const std::shared_ptr<vantelor::TextureHolder>& t)
    {
        const auto* p = static_cast<const unsigned char*>(t->get_memory());
        return {p, p + 64};
    }

    // Reads one recorded argument as a T. The copy goes through memcpy because the bytes carry no
    // alignment promise for T. T must be trivially copyable and no larger than the recorded
    // argument; an index past the last argument throws from at().
    template <typename T>
    static T param(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        T value{};
        std::memcpy(&value, launch.params.at(index).data(), sizeof value);
        return value;
    }
};

TEST_F(ImageKernels, EdgeBlurRadiusFollowsTheDetail)
{
    const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.0f, 16.0f}, {0.5f, 8.5f}};
    for (const auto& [detail, radius] : cases)
        EXPECT_FLOAT_EQ(EdgesDetector::blur_radius({detail, 0, 0, 0}), radius) << detail;
}

// Runs the whole detector twice: on a flat image, where all four output channels must vanish, and
// on a step in one channel, where position, channel and the recorded parameters can be told apart.
TEST_F(ImageKernels, EdgesAreZeroOnFlatImagesAndFollowASteps)
{
    // Four different values, so that a mix-up shows: the third and fourth must turn up below as
    // parameters 2 and 3 of the derivative launch.
    const EdgesDetector::Options options{1.0f, 2.0f, 3.0f, 4.0f};
    const auto flat = texture_of(constant(24, 16, {0.5f, 0.5f, 0.5f, 1}), 24, 16);
    // The destination is half the source's size here, so the detector also has to cope with
    // differing sizes. The source's alpha is 1 but 0 is expected, so alpha is not copied through.
    const auto flat_edges = blank(12, 8);
    EdgesDetector(stream, options, flat, flat_edges, no_wait, "").process();
    expect_constant(floats_of(flat_edges), {0, 0, 0, 0}, 1e-3f);

    // A vertical step in red between columns 11 and 12: strong edges there, none far away.
    std::vector<float> frame = constant(24, 16, {0, 0, 0, 1});
    // Writes component 0 of the right half's pixels and leaves green and blue at 0, which the
    // check on channel 1 relies on.
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 12; x < 24; ++x)
            frame[(y * 24 + x) * 4] = 1.0f;
    const auto edges = blank(24, 16);
    // The flat run above launched kernels as well; without the reset the count of one derivative
    // launch below would include them.
    cudacpu::reset_counters();
    EdgesDetector(stream, options, texture_of(frame, 24, 16), edges, no_wait, "").process();
    const auto out = floats_of(edges);
    EXPECT_GT(at(out, 24, 12, 8, 0), 0.5f);
    // A detail of 1 means a blur radius of 1, as the test above pins down, so column 1 is far
    // outside the reach of a step that starts at column 12.
    EXPECT_NEAR(at(out, 24, 1, 8, 0), 0.0f, 1e-3f);
    EXPECT_NEAR(at(out, 24, 12, 8, 1), 0.0f, 1e-3f);  // green is flat
    EXPECT_EQ(cudacpu::launch_count("kernel_derivative_edges"), 1u);
    for (const auto& launch : cudacpu::launch_log())
        if (launch.kernel == "kernel_derivative_edges") {
            EXPECT_EQ(param<float>(launch, 2), 3.0f);
            EXPECT_EQ(param<float>(launch, 3), 4.0f);
        }
}

TEST_F(ImageKernels, ADotDilatesToTheSquareAndErodesAway)
{
    // The dot sits in the centre of a 9 x 9 frame, so the square of radius 2 spans 2 to 6 and
    // touches no edge; the edge rule is left to the filter comparison further down.
    const std::size_t n = 9, c = 4;
    const auto source = texture_of(dot(n, n, c, c, {1, 1, 1, 1}), n, n);
    const auto dilated = blank(n, n);
    DilateKernel(stream, source, dilated, 2, 1, no_wait, "").process();
    const auto out = floats_of(dilated);
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            // These are unsigned, so c must be at least 2 or c - 2 would wrap around.
            const bool inside = x >= c - 2 && x <= c + 2 && y >= c - 2 && y <= c + 2;
            ASSERT_EQ(at(out, n, x, y, 0), inside ? 1.0f : 0.0f) << x << "," << y;
        }
    const auto eroded = blank(n, n);
    // With radius 1 even the dot itself has black neighbours in its 3 x 3 square, so the minimum
    // is 0 at all pixels. The tolerance of 0 demands exact zeros.
    ErodeKernel(stream, source, eroded, 1, 1, no_wait, "").process();
    expect_constant(floats_of(eroded), {0, 0, 0, 0}, 0.0f);
    // Erosion undoes the dilation of a lone square: an opening keeps it.
    ErodeKernel(stream, dilated, dilated, 2, 1, no_wait, "").process();
    // The erosion ran in place, with one texture as source and destination. Of the square from 2
    // to 6, only pixel (4, 4) has its full 5 x 5 neighbourhood lit, so the single dot must come
    // back exactly.
    EXPECT_EQ(floats_of(dilated), dot(n, n, c, c, {1, 1, 1, 1}));
}

TEST_F(ImageKernels, DerivativeEdgesAreTheCentralDifferencesOfBilinearSamples)
{
    // kernel_derivative_edges on random images against the edges computed here in double precision: the
    // bilinear sample S at texel centres i + 0.5, mirrored at the edges (..., 1, 0 | 0, 1, ...), then per colour
    // channel saturate(strength |g|) with g = (S(p + width x) - S(p - width x), S(p + width y) - S(p - width y)) / 2,
    // alpha the largest of the three. Widths of many columns cross runs of columns and the image's edges.
    const std::array<std::size_t, 2> sizes[] = {{1, 1}, {3, 2}, {67, 5}, {130, 4}};
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (const auto& size : sizes)
        for (const float width : {1.0f, 2.0f, 0.5f}) {
            const std::size_t w = size[0], h = size[1];
            SCOPED_TRACE(testing::Message() << w << "x" << h << " width " << width);
            std::vector<float> frame(w * h * 4);
            for (float& v : frame)
                v = uniform(random);
            const float strength = 3.0f;
            const auto edges = blank(w, h);
            // Launches the kernel by name, without the detector around it, so the input reaches it
            // unblurred. The two textures take bindings 0 and 1, hence the handler starts at 2.
            vantelor::Kernel kernel(stream, "kernel_derivative_edges", texture_of(frame, w, h), edges, no_wait, "");
            kernel.setup_handler = [&](vantelor::CommandEncoder& encoder) {
                encoder.set(width, 2);
                encoder.set(strength, 3);
                return vantelor::CommandEncoder::Size{};
            };
            kernel.process();
            const auto out = floats_of(edges);

            // Folds an index into 0 to n - 1 with period 2n. The remainder is taken twice because
            // % keeps the sign of a negative operand. For n = 3, i = -1 becomes 5 and then 6 - 1 -
            // 5 = 0, while i = 3 stays 3 and becomes 2.
            const auto mirror = [](long i, long n) {
                const long m = ((i % (2 * n)) + 2 * n) % (2 * n);
                return m < n ? m : 2 * n - 1 - m;
            };
            const auto sample = [&](double u, double v, std::size_t c) {
                // Texel centres lie at i + 0.5, so half is taken off before splitting into cell
                // and fraction. It must be floor and not a cast: u = 0 gives -0.5, which belongs
                // to cell -1 with fraction 0.5, while truncation would give cell 0 and a negative
                // fraction.
                const double bu = u - 0.5, bv = v - 0.5, fu = std::floor(bu), fv = std::floor(bv);
                const long iu = long(fu), iv = long(fv);
                const auto texel = [&](long x, long y) {
                    return double(
                        frame[(std::size_t(mirror(y, long(h))) * w + std::size_t(mirror(x, long(w)))) * 4 + c]);
                };
                // Interpolates along x in the two rows of the cell, then along y between the
                // results.
                const double top = texel(iu, iv) + (texel(iu + 1, iv) - texel(iu, iv)) * (bu - fu);
                const double bottom = texel(iu, iv + 1) + (texel(iu + 1, iv + 1) - texel(iu, iv + 1)) * (bu - fu);
                return top + (bottom - top) * (bv - fv);
            };
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    const double px = double(x) + 0.5, py = double(y) + 0.5;
                    double e[4] = {0.0, 0.0, 0.0, 0.0};
                    for (std::size_t c = 0; c < 3; ++c) {
                        // The divisor stays 2 for all widths: the difference is not scaled by the
                        // distance between the samples, so a wider step across a ramp gives a
                        // stronger edge.
                        const double gx = (sample(px + width, py, c) - sample(px - width, py, c)) / 2.0;
                        const double gy = (sample(px, py + width, c) - sample(px, py - width, c)) / 2.0;
                        // With strength 3, a gradient length from one third upwards saturates to
                        // 1.
                        e[c] = std::clamp(strength * std::sqrt(gx * gx + gy * gy), 0.0, 1.0);
                        e[3] = std::max(e[3], e[c]);
                    }
                    for (std::size_t c = 0; c < 4; ++c)
                        ASSERT_NEAR(out[(y * w + x) * 4 + c], e[c], 1e-5) << x << "," << y << " channel " << c;
                }
        }
}

TEST_F(ImageKernels, DilateAndErodeAreTheMaximumAndMinimumOverTheSquare)
{
    // Against a min and max filter computed here over the square of side 2 r + 1 around each pixel (cut
    // at the frame's edges), r = radius x iterations. The scratch pass is stored in half precision.
    const std::array<std::size_t, 2> sizes[] = {{1, 1}, {7, 5}, {64, 48}, {1921, 1079}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (const auto& size : sizes)
        for (const std::uint64_t iterations : {1u, 2u})
            for (const bool dilate : {true, false}) {
                const std::size_t w = size[0], h = size[1];
                SCOPED_TRACE(testing::Message()
                             << w << "x" << h << (dilate ? " dilate" : " erode") << " x" << iterations);
                std::vector<float> frame(w * h * 4);
                for (float& v : frame)
                    v = uniform(random);
                const auto destination = blank(w, h);
                if (dilate)
                    DilateKernel(stream, texture_of(frame, w, h), destination, 3, iterations, no_wait, "").process();
                else
                    ErodeKernel(stream, texture_of(frame, w, h), destination, 3, iterations, no_wait, "").process();
                const auto out = floats_of(destination);
                // Repeating a square filter widens it: two rounds of radius 3 give the same
                // extreme as one round of radius 6, which is what the reference computes in a
                // single go.
                const long r = 3 * static_cast<long>(iterations);
                // Separable: the extreme along each row, then along each column of that.
                const auto extreme = [&](float a, float b) { return dilate ? std::max(a, b) : std::min(a, b); };
                // Holds the row result for the whole frame before the columns start; writing it
                // back into the frame would feed already widened values to later pixels.
                std::vector<float> across(frame.size());
                for (std::size_t y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < w; ++x)
                        for (std::size_t k = 0; k < 4; ++k) {
                            float v = frame[(y * w + x) * 4 + k];
                            for (long d = -r; d <= r; ++d) {
                                // The position is signed because x + d falls below 0 near the left
                                // edge. Positions outside are skipped, so they contribute nothing
                                // to the extreme.
                                const long xx = static_cast<long>(x) + d;
                                if (xx >= 0 && xx < static_cast<long>(w))
                                    v = extreme(v, frame[(y * w + static_cast<std::size_t>(xx)) * 4 + k]);
                            }
                            across[(y * w + x) * 4 + k] = v;
                        }
                for (std::size_t y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < w; ++x)
                        for (std::size_t k = 0; k < 4; ++k) {
                            float v = across[(y * w + x) * 4 + k];
                            for (long d = -r; d <= r; ++d) {
                                const long yy = static_cast<long>(y) + d;
                                if (yy >= 0 && yy < static_cast<long>(h))
                                    v = extreme(v, across[(static_cast<std::size_t>(yy) * w + x) * 4 + k]);
                            }
                            // The tolerance leaves room for the half-precision scratch: halves
                            // from 0.5 to 1 are 2^-11 apart, so rounding shifts a value by at most
                            // 2^-12, about 0.00024.
                            ASSERT_NEAR(out[(y * w + x) * 4 + k], v, 5e-4f) << x << "," << y << " component " << k;
                        }
            }
}

TEST_F(ImageKernels, RankPassesOverHalvesKeepTheFloatRuleForSignedZerosNaNAndInfinities)
{
    // One pass over stored halves full of ties (+0 and -0), NaN and infinities, written straight into the
    // array, against the rule computed here on the halves read as floats: v = t(0), then
    // v = e(v, e(t(k), t(-k))) for k = 1..r at positions clamped to the row or column, e(a, b) = a where a > b
    // (a < b for the erosion) or b is NaN, else b; stored as the kernels store: NaN as +0, and in half storage
    // infinities as the largest finite half. Radius 70 takes more taps than one run of columns holds. Then
    // images of only +0 and positive halves (+infinity and a subnormal among them), which compare as stored,
    // each with one -0, negative or NaN planted, which the comparison of stored halves must not miss.
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.0f, INFINITY, -INFINITY, NAN, 65504.0f};
    // 6e-8 rounds to the smallest subnormal half, 2^-24, instead of to zero.
    const float plain_values[] = {0.0f, 1.0f, 0.5f, INFINITY, 65504.0f, 6e-8f};
    const float planted[] = {-0.0f, -1.0f, NAN};
    // Frames one pixel wide or high make all taps across that axis clamp to the same pixel, and
    // radius 70 reaches past both ends of the short axes.
    const std::array<std::size_t, 2> sizes[] = {{1, 1}, {9, 1}, {1, 9}, {131, 3}, {3, 75}};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    std::uniform_int_distribution<std::size_t> pick_plain(0, std::size(plain_values) - 1);
    for (const bool plain : {false, true})
        for (const auto& size : sizes)
            for (const int radius : {0, 1, 2, 5, 70})
                for (const std::array<int, 2> direction : {std::array<int, 2>{1, 0}, std::array<int, 2>{0, 1}})
                    for (const bool dilate : {true, false})
                        for (const Format format : {Format::rgba16float, Format::rgba32float}) {
                            const std::size_t w = size[0], h = size[1];
                            SCOPED_TRACE(testing::Message()
                                         << (plain ? "plain " : "") << w << "x" << h << " r " << radius << " along "
                                         << direction[0] << "," << direction[1] << (dilate ? " dilate" : " erode")
                                         << " into " << (format == Format::rgba16float ? "half" : "float"));
                            std::vector<std::uint16_t> halves(w * h * 4);
                            std::vector<float> frame(halves.size());
                            // Picks the one component that gets a planted value. In the mixed runs
                            // the index is one past the end, which no i reaches.
                            const std::size_t special = plain ? random() % halves.size() : halves.size();
                            for (std::size_t i = 0; i < halves.size(); ++i) {
                                const float value = !plain         ? values[pick(random)]
                                                    : i == special ? planted[random() % std::size(planted)]
                                                                   : plain_values[pick_plain(random)];
                                // The value is first rounded to a half and the reference frame is
                                // read back from that half, so both sides start from the same
                                // stored number.
                                const _Float16 half = static_cast<_Float16>(value);
                                std::memcpy(&halves[i], &half, sizeof half);
                                frame[i] = static_cast<float>(half);
                            }
                            const auto input = blank(w, h, Format::rgba16float);
                            // Copies the bits directly into the array so that -0, NaN and
                            // infinities arrive unchanged. A row is w x 8 bytes: four channels of
                            // two bytes.
                            ASSERT_EQ(cudaMemcpy2DToArray(
                                          static_cast<vantelor::nvcc::texture*>(input->get_memory())->get_contents(), 0,
                                          0, halves.data(), w * 8, w * 8, h, cudaMemcpyHostToDevice),
                                      cudaSuccess);
                            const auto output = blank(w, h, format);
                            vantelor::Kernel pass(stream, dilate ? "kernel_dilate" : "kernel_erode", input, output,
                                                  no_wait, "");
                            // The handler holds radius and direction by reference, so process()
                            // has to run within this loop iteration, as it does.
                            pass.setup_handler = [&](vantelor::CommandEncoder& encoder) {
                                encoder.set(radius, 2);
                                encoder.set(vantelor::math::int2{{direction[0], direction[1]}}, 3);
                                return vantelor::CommandEncoder::Size{};
                            };
                            pass.process();
                            const auto out = floats_of(output);

                            // Ties and unordered comparisons fall to b: e(+0, -0) is -0, and
                            // e(NaN, 1) is 1. When b is NaN, a is returned, so NaN survives only
                            // if both are NaN. std::max and std::min treat these cases differently
                            // and cannot stand in here.
                            const auto e = [&](float a, float b) { return (dilate ? a > b : a < b) || b != b ? a : b; };
                            const auto tap = [&](long x, long y, long k, std::size_t c) {
                                x = std::clamp(x + k * direction[0], 0L, long(w) - 1);
                                y = std::clamp(y + k * direction[1], 0L, long(h) - 1);
                                return frame[(std::size_t(y) * w + std::size_t(x)) * 4 + c];
                            };
                            for (std::size_t i = 0; i < out.size(); ++i) {
                                const long x = long(i / 4 % w), y = long(i / 4 / w);
                                const std::size_t c = i % 4;
                                // The order of the operands is part of the rule. Because a tie
                                // returns the second operand, swapping t(k) with t(-k), or v with
                                // the pair, could change the sign of a zero result.
                                float v = tap(x, y, 0, c);
                                for (long k = 1; k <= radius; ++k)
                                    v = e(v, e(tap(x, y, k, c), tap(x, y, -k, c)));
                                // Only NaN differs from itself. Infinities are limited just for
                                // half output; in float output they are expected to remain
                                // infinite.
                                if (v != v)
                                    v = 0.0f;
                                else if (format == Format::rgba16float && std::isinf(v))
                                    v = std::copysign(65504.0f, v);
                                // Compares bit patterns, since == would accept -0 for +0.
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(v))
                                    << "pixel " << x << "," << y << " channel " << c << ": " << out[i] << " for " << v;
                            }
                        }
}

TEST_F(ImageKernels, HighlightsBeyondHalfRangeStayFiniteAndNoNaNLeavesAKernel)
{
    // A highlight of 70000 through the half-precision scratch of the dilation would become infinite, and
    // NaN in the blur that follows; a NaN pixel given to a kernel is not passed on either.
    const std::size_t n = 9, c = 4;
    const auto source = texture_of(dot(n, n, c, c, {70000, 70000, 70000, 1}), n, n);
    const auto dilated = blank(n, n);
    DilateKernel(stream, source, dilated, 1, 1, no_wait, "").process();
    // The destination stores floats, yet the value expected is the largest finite half, because
    // the highlight is limited on its way through the scratch.
    EXPECT_EQ(at(floats_of(dilated), n, c, c, 0), 65504.0f);
    const auto blurred = blank(n, n);
    vantelor::GaussianBlur(stream, dilated, blurred, 2.0f, vantelor::ChannelOptions{}, 0, 0.001f, no_wait, "")
        .process();
    // Blurs in place. The loop below then looks at all components, alpha included, as one infinity
    // or NaN would spread to its neighbours in a blur.
    vantelor::FastBlur(stream, blurred, blurred, 30.0f, no_wait, "").process();
    for (float v : floats_of(blurred))
        ASSERT_TRUE(std::isfinite(v)) << v;

    const auto nan = texture_of(dot(n, n, c, c, {NAN, 1, 1, 1}), n, n);
    const auto copied = blank(n, n);
    // Only red of the centre pixel is NaN. The copy is made once into float and once into half
    // storage, so both ways of storing must turn it into 0.
    vantelor::PassKernel(stream, nan, copied, no_wait, "").process();
    EXPECT_EQ(at(floats_of(copied), n, c, c, 0), 0.0f);
    const auto halves = blank(n, n, Format::rgba16float);
    vantelor::PassKernel(stream, nan, halves, no_wait, "").process();
    EXPECT_EQ(at(floats_of(halves), n, c, c, 0), 0.0f);
}

// Looks at the recorded launches and not at pixels, so the textures need no contents.
TEST_F(ImageKernels, MorphologyPassesAlternateDirectionsAndLaterIterationsReadTheDestination)
{
    const auto source = blank(8, 8), destination = blank(8, 8);
    DilateKernel(stream, source, destination, 1, 3, no_wait, "").process();
    const auto log = cudacpu::launch_log();
    // Three iterations of two passes give six launches. It is an assertion because the loop below
    // indexes all six entries.
    ASSERT_EQ(log.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i].kernel, "kernel_dilate");
        // The radius stays 1 in each pass; the wider reach of three iterations comes from
        // repetition and not from a growing parameter.
        EXPECT_EQ(param<int>(log[i], 2), 1);
        const auto direction = param<std::array<int, 2>>(log[i], 3);
        EXPECT_EQ(direction, (i % 2 == 0 ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1}));
        // Odd launches are the vertical ones that end an iteration, and they must write the
        // destination. What the horizontal ones write to is not pinned down here.
        if (i % 2 == 1) {
            EXPECT_EQ(log[i].params[1], image_of(destination));
        }
    }
    EXPECT_EQ(log[0].params[0], image_of(source));
    EXPECT_EQ(log[2].params[0], image_of(destination));
    EXPECT_EQ(log[4].params[0], image_of(destination));

    const auto frame = constant(4, 4, {0.5f, 0.25f, 0, 1});
    const auto untouched = texture_of(frame, 4, 4);
    // Clears the six launches of the dilation, so the zero below speaks for the erosion alone.
    cudacpu::reset_counters();
    // With 0 iterations nothing is launched, and the destination keeps its own contents instead of
    // receiving a copy of the source.
    ErodeKernel(stream, blank(4, 4), untouched, 1, 0, no_wait, "").process();
    EXPECT_EQ(cudacpu::counters().launches, 0u);
    EXPECT_EQ(floats_of(untouched), frame);
}

TEST_F(ImageKernels, SaturationAverageSpreadsChromaAndKeepsLuma)
{
    // A magenta dot on grey: its chroma is spread over the 3 x 3 square, its own luma stays.
    const std::size_t n = 7, c = 3;
    std::vector<float> frame = constant(n, n, {0.5f, 0.5f, 0.5f, 1});
    // Points into the frame, which must not be resized: the original dot is read again through p
    // after the kernel has run.
    float* p = &frame[(c * n + c) * 4];
    p[0] = 1.0f;
    p[1] = 0.2f;
    p[2] = 1.0f;
    const auto image = texture_of(frame, n, n);
    SaturationAverage(stream, image, image, 1, 1, no_wait, "").process();
    const auto out = floats_of(image);
    // The weights add up to 1, so a grey pixel has zero chroma and a colour minus its luma has
    // luma 0. Averaging such differences can therefore not shift the luma. The dot's own is 0.2126
    // + 0.143 + 0.0722, about 0.428.
    const auto luma = [](const float* v) { return 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2]; };
    EXPECT_NEAR(luma(&out[(c * n + c) * 4]), luma(p), 2e-3f);
    // The dot's red exceeds its green by 0.8. Its eight grey neighbours add no chroma, so the
    // average over nine pixels leaves about 0.09.
    EXPECT_LT(out[(c * n + c) * 4 + 0] - out[(c * n + c) * 4 + 1], p[0] - p[1]);  // less saturated
    EXPECT_GT(out[(c * n + c + 1) * 4 + 0], out[(c * n + c + 1) * 4 + 1]);        // its neighbour turned pink
    EXPECT_NEAR(at(out, n, 0, 0, 0), 0.5f, 1e-3f);                                // far away: still grey
}

TEST_F(ImageKernels, SaturationPassesAreTheOrderedChromaSumsOfEveryBlockAndLaunch)
{
    // One pass along each axis against its rule computed here: the pixel's own luma and alpha plus share x
    // (0 + chroma(t(-r)) + ... + chroma(t(r))) at positions clamped to the row or column, chroma(c) = c - L(c),
    // stored as floats (NaN as +0). The frames are taller than a block and wider than a run of columns, at
    // radii whose columns take more taps than the CPU adds at once; each size runs twice on the same
    // textures with other contents, so rows kept from the first launch must not serve the second.
    const std::array<std::size_t, 2> sizes[] = {{131, 40}, {3, 75}, {70, 1}};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 2.0f);
    for (const auto& [w, h] : sizes)
        for (const int radius : {0, 1, 3, 9})
            for (const std::array<int, 2> direction : {std::array<int, 2>{1, 0}, std::array<int, 2>{0, 1}})
                for (const Format format : {Format::rgba16float, Format::rgba32float}) {
                    // The format varies for the input alone; the output stores floats, so the sums
                    // can be compared without rounding to halves.
                    const auto input = blank(w, h, format), output = blank(w, h);
                    vantelor::Kernel pass(stream, "kernel_saturation_average", input, output, no_wait, "");
                    // The kernel object and its textures are set up once and serve both launches
                    // below; only the input's contents change in between.
                    pass.setup_handler = [&](vantelor::CommandEncoder& encoder) {
                        encoder.set(radius, 2);
                        encoder.set(vantelor::math::int2{{direction[0], direction[1]}}, 3);
                        return vantelor::CommandEncoder::Size{};
                    };
                    for (int launch = 0; launch < 2; ++launch) {
                        SCOPED_TRACE(testing::Message()
                                     << w << "x" << h << " r " << radius << " along " << direction[0] << ","
                                     << direction[1] << (format == Format::rgba16float ? " half" : " float")
                                     << " launch " << launch);
                        std::vector<float> frame(w * h * 4);
                        std::vector<std::uint16_t> halves(frame.size());
                        for (std::size_t i = 0; i < frame.size(); ++i) {
                            const _Float16 half = static_cast<_Float16>(uniform(random));
                            std::memcpy(&halves[i], &half, sizeof half);
                            frame[i] = format == Format::rgba16float ? static_cast<float>(half) : uniform(random);
                        }
                        frame[random() % frame.size()] = NAN;
                        const bool half = format == Format::rgba16float;
                        // The row size follows the format: 8 bytes a pixel for halves, 16 for
                        // floats. The array is filled directly, so the kernel reads exactly these
                        // bits.
                        ASSERT_EQ(cudaMemcpy2DToArray(
                                      static_cast<vantelor::nvcc::texture*>(input->get_memory())->get_contents(), 0, 0,
                                      half ? static_cast<const void*>(halves.data()) : frame.data(),
                                      w * (half ? 8 : 16), w * (half ? 8 : 16), h, cudaMemcpyHostToDevice),
                                  cudaSuccess);
                        // For half input the reference frame is replaced as a whole by the stored
                        // halves, so that it holds what the kernel reads.
                        if (half)
                            for (std::size_t i = 0; i < frame.size(); ++i)
                                frame[i] = static_cast<float>(std::bit_cast<_Float16>(halves[i]));
                        pass.process();
                        const auto out = floats_of(output);

                        // Returns the four channels of the nearest pixel inside the frame, so taps
                        // beyond an edge repeat the edge pixel.
                        const auto texel = [&](long x, long y) {
                            return &frame[(std::size_t(std::clamp(y, 0L, long(h) - 1)) * w +
                                           std::size_t(std::clamp(x, 0L, long(w) - 1))) *
                                          4];
                        };
                        const auto luma = [](const float* c) {
                            return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
                        };
                        // The sum is multiplied by this reciprocal and not divided by the count
                        // (1/7 for radius 3). The two can round differently, and the comparison
                        // below is exact to the bit.
                        const float share = 1.0f / float(2 * radius + 1);
                        for (std::size_t i = 0; i < out.size(); ++i) {
                            const long x = long(i / 4 % w), y = long(i / 4 / w);
                            const std::size_t c = i % 4;
                            const float* own = texel(x, y);
                            // Starts at 0 and adds from -r upwards. Float addition depends on its
                            // order, so another order, or pairing k with -k, could change the last
                            // bits.
                            float sum = 0.0f;
                            for (long k = -radius; k <= radius; ++k) {
                                const float* t = texel(x + k * direction[0], y + k * direction[1]);
                                sum += t[c] - luma(t);
                            }
                            // Alpha comes from the pixel itself and takes no part in the sum. A
                            // NaN colour spreads through luma into all three colour channels of
                            // the pixels within reach and is then stored as 0.
                            float v = c == 3 ? own[3] : luma(own) + sum * share;
                            if (v != v)
                                v = 0.0f;
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(v))
                                << "pixel " << x << "," << y << " channel " << c << ": " << out[i] << " for " << v;
                        }
                    }
                }
}

// Source and overlay differ in all four channels, so an exact match shows which of them was
// written, alpha included.
TEST_F(ImageKernels, BlendAtOpacityZeroAndOneGivesTheTwoInputs)
{
    const auto s = constant(5, 3, {0.2f, 0.4f, 0.6f, 1.0f});
    const auto o = constant(5, 3, {0.9f, 0.1f, 0.5f, 0.5f});
    const auto source = texture_of(s, 5, 3), overlay = texture_of(o, 5, 3);
    const auto destination = blank(5, 3);
    BlendKernel blend(stream, source, destination, overlay, nullptr, 0.0f, 0, 0, no_wait, "");
    blend.process();
    EXPECT_EQ(floats_of(destination), s);
    // Reuses the same kernel object: a changed opacity has to take effect at the next process()
    // without building it again.
    blend.set_opacity(1.0f);
    blend.process();
    EXPECT_EQ(floats_of(destination), o);
    // Option 1 keeps the source's alpha.
    BlendKernel(stream, source, destination, overlay, nullptr, 1.0f, 0, 1, no_wait, "").process();
    expect_constant(floats_of(destination), {0.9f, 0.1f, 0.5f, 1.0f}, 0.0f);
}

TEST_F(ImageKernels, InputsOfAnotherSizeAreReadAtTheMatchingPosition)
{
    // Sources larger and smaller than the destination, with one-row and odd sizes. A blend at opacity 0 is
    // its source sampled bilinearly at the destination's texel centres, as the pass kernel resamples it (up
    // to rounding of the position); a dilation of radius 0 takes the source texel that holds each centre.
    const std::array<std::size_t, 4> cases[] = {{8, 6, 4, 3}, {7, 5, 3, 2}, {9, 1, 4, 1}, {3, 2, 7, 5}, {2, 2, 5, 1}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 4.0f);
    for (const auto& [sw, sh, w, h] : cases) {
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << w << "x" << h);
        std::vector<float> frame(sw * sh * 4);
        // Multiples of 1/64 up to 4 survive the dilation's half-precision scratch unrounded, which
        // the exact comparison at the end of the loop needs.
        for (float& v : frame)
            v = std::round(uniform(random) * 64.0f) / 64.0f;  // exact in half precision
        const auto source = texture_of(frame, sw, sh);
        const auto resampled = blank(w, h), blended = blank(w, h), dilated = blank(w, h);
        vantelor::PassKernel(stream, source, resampled, no_wait, "").process();
        // The overlay is 9 everywhere while the source stays within 0 to 4, so any share of it
        // leaking in at opacity 0 would exceed the tolerance.
        BlendKernel(stream, source, blended, texture_of(constant(w, h, {9, 9, 9, 9}), w, h), nullptr, 0.0f, 0, 0,
                    no_wait, "")
            .process();
        const auto expected = floats_of(resampled), blend = floats_of(blended);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(blend[i], expected[i], 1e-5f) << "component " << i;
        // One iteration of radius 0 still runs, unlike 0 iterations, and its square is just the
        // texel itself.
        DilateKernel(stream, source, dilated, 0, 1, no_wait, "").process();
        const auto out = floats_of(dilated);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // Scales the texel centre and cuts off the fraction: for 3 to 7 columns, x = 3
                // gives 3.5 x 3 / 7 = 1.5 and so texel 1. The result stays below sw, as the last
                // centre lies half a texel short of the edge.
                const auto sx = std::size_t((float(x) + 0.5f) * float(sw) / float(w));
                const auto sy = std::size_t((float(y) + 0.5f) * float(sh) / float(h));
                for (std::size_t c = 0; c < 4; ++c)
                    ASSERT_EQ(at(out, w, x, y, c), at(frame, sw, sx, sy, c)) << x << "," << y << " component " << c;
            }
    }
}

TEST_F(ImageKernels, BlendModes)
{
    const float s = 0.5f, o = 0.25f;
    // Pairs a mode with its result at full opacity. With s = 0.5 and o = 0.25, mode 1 gives 0.75,
    // mode 2 gives 0.125 and mode 3 gives 0.625.
    const std::pair<int, float> cases[] = {{0, o}, {1, s + o}, {2, s * o}, {3, s + o - s * o},
                                           {4, s}, {5, o},     {6, s - o}, {9, o}};
    const auto source = texture_of(constant(2, 2, {s, s, s, s}), 2, 2);
    const auto overlay = texture_of(constant(2, 2, {o, o, o, o}), 2, 2);
    for (const auto& [mode, expected] : cases) {
        const auto destination = blank(2, 2);
        // Half opacity through a mask of 0.5 in red only.
        const auto mask = texture_of(constant(1, 1, {0.5f, 1, 1, 1}), 1, 1);
        // The mask is a single pixel for a 2 x 2 destination, so its value has to reach all
        // pixels. Opacity is 1, which leaves the weight to the mask alone.
        BlendKernel(stream, source, destination, overlay, mask, 1.0f, mode, 0, no_wait, "").process();
        const auto out = floats_of(destination);
        EXPECT_FLOAT_EQ(out[1], expected) << "mode " << mode;
        // Red stops halfway between source and result: in mode 1, 0.5 + (0.75 - 0.5) x 0.5 =
        // 0.625.
        EXPECT_FLOAT_EQ(out[0], s + (expected - s) * 0.5f) << "mode " << mode;
    }
}

TEST_F(ImageKernels, BlendBindsTheWhiteMaskAndRefusesToRunWithoutOverlay)
{
    const auto source = blank(4, 4), destination = blank(4, 4), overlay = blank(4, 4);
    BlendKernel blend(stream, source, destination, overlay, nullptr, 0.0f, 0, 1, no_wait, "");
    // The kernel was built with opacity 0, so finding 0.4 among the arguments shows that the
    // setter's value is the one bound.
    blend.set_opacity(0.4f);
    blend.process();
    const auto launch = cudacpu::launch_log().back();
    // Has to hold before the checks below, which index the arguments up to 7.
    ASSERT_EQ(launch.params.size(), 8u);
    EXPECT_EQ(launch.params[2], image_of(overlay));
    EXPECT_EQ(launch.params[3][0], 1);
    EXPECT_FLOAT_EQ(param<float>(launch, 4), 0.4f);
    EXPECT_EQ(param<int>(launch, 6), 1);
    std::vector<unsigned char> mask_image = launch.params[7];
    std::uint64_t width = 0, height = 0;
    // Reads width and height as 64-bit integers at bytes 24 and 32 of the recorded texture. These
    // offsets follow the layout of the texture object, so moving its fields means changing them
    // here.
    std::memcpy(&width, mask_image.data() + 24, 8);
    std::memcpy(&height, mask_image.data() + 32, 8);
    // No mask was passed, yet a 1 x 1 texture is bound in its place, so the kernel gets a mask
    // argument in either case.
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);

    cudacpu::reset_counters();
    // Removing the overlay is accepted by itself; the exception comes from process(), before
    // anything is launched.
    blend.set_overlay(nullptr);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { blend.process(); }), "blend kernel needs an overlay texture");
    EXPECT_EQ(cudacpu::counters().launches, 0u);
}

TEST_F(ImageKernels, IdentityTransformCopiesAndScaleMagnifies)
{
    std::vector<float> frame(8 * 6 * 4);
    // Gives all 192 components different values, so a pixel or channel that ends up in the wrong
    // place cannot go unnoticed.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<float>(i) / 100.0f;
    const auto image = texture_of(frame, 8, 6);
    TransformKernel(stream, {}, image, image, no_wait, "").process();  // onto itself, through the scratch
    EXPECT_EQ(floats_of(image), frame);
    // Takes the first launch in the log, so the transform has to come before any other launch in
    // this test.
    const auto launch = cudacpu::launch_log().front();
    EXPECT_EQ(launch.kernel, "kernel_transformation");
    EXPECT_EQ(param<float>(launch, 2), 1.0f);

    // Half scale about the centre: the middle pixels of the destination come from the middle of the source.
    const auto zoomed = blank(8, 6);
    TransformKernel::Options half;
    // The scale applies to the position read in the source: at 0.5 the eight destination columns
    // cover four source columns, which enlarges the picture twofold along each axis.
    half.scale_x = half.scale_y = 0.5f;
    TransformKernel(stream, half, texture_of(dot(8, 6, 4, 3, {1, 1, 1, 1}), 8, 6), zoomed, no_wait, "").process();
    const auto out = floats_of(zoomed);
    EXPECT_GT(channel_sum(out, 0), 2.0);  // the dot now covers about four pixels

    // An offset of half the width moves everything out on one side: transparent black there.
    TransformKernel::Options moved;
    // The offset is a fraction of the width and is added to the position read: 0.5 means four
    // columns. Destination column 0 reads inside the source at column 4, while column 7 would read
    // column 11, past the edge, and gets 0.
    moved.offset_x = 0.5f;
    const auto shifted = blank(8, 6);
    TransformKernel(stream, moved, texture_of(constant(8, 6, {1, 1, 1, 1}), 8, 6), shifted, no_wait, "").process();
    const auto s = floats_of(shifted);
    EXPECT_EQ(at(s, 8, 0, 0, 0), 1.0f);
    EXPECT_EQ(at(s, 8, 7, 0, 0), 0.0f);

    cudacpu::reset_counters();
    // Without a destination, process() returns quietly and launches nothing, whereas the blend
    // above throws when its overlay is absent.
    TransformKernel(stream, {}, image, nullptr, no_wait, "").process();
    EXPECT_EQ(cudacpu::counters().launches, 0u);
}

}  // namespace
