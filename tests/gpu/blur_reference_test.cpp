// The blurs against a Gaussian computed here in double precision, with the mirrored border that the
// kernels use, on frames from one pixel to the size of a film frame.

#include "image_fixture.h"

#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/unary_kernel.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using vantelor::ChannelOptions;
using vantelor::FastBlur;
using vantelor::GaussianBlur;

/// Index i folded into [0, n) by mirroring about the edges, the edge texel repeated: ..., 1, 0 | 0, 1, ...
std::size_t mirrored(long i, long n)
{
    const long period = 2 * n;
    long m = i % period;
    if (m < 0)
        m += period;
    return static_cast<std::size_t>(m < n ? m : period - 1 - m);
}

/// Normalised Gaussian taps of `sigma` out to 8 sigma (their truncation is below double's rounding).
std::vector<double> gaussian_taps(double sigma)
{
    const long h = static_cast<long>(std::ceil(8.0 * sigma));
    std::vector<double> taps(static_cast<std::size_t>(2 * h + 1));
    double sum = 0.0;
    for (long k = -h; k <= h; ++k) {
        const double x = static_cast<double>(k) / sigma;
        sum += taps[static_cast<std::size_t>(k + h)] = std::exp(-0.5 * x * x);
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

/// Channel c of the frame blurred by a Gaussian of `sigma` with mirrored edges, at the pixels (x, y) of
/// the given columns and rows: rows are blurred only at those columns, then the columns only at those
/// rows, so a film-sized frame is checked in a fraction of a second.
std::vector<double> reference_blur(const std::vector<float>& frame, std::size_t width, std::size_t height,
                                   std::size_t c, double sigma, const std::vector<std::size_t>& columns,
                                   const std::vector<std::size_t>& rows)
{
    const auto taps = gaussian_taps(sigma);
    const long h = static_cast<long>(taps.size() / 2), w = static_cast<long>(width), ht = static_cast<long>(height);
    std::vector<double> across(height * columns.size());
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t j = 0; j < columns.size(); ++j) {
            double sum = 0.0;
            for (long k = -h; k <= h; ++k)
                sum += taps[static_cast<std::size_t>(k + h)] *
                       frame[(y * width + mirrored(static_cast<long>(columns[j]) + k, w)) * 4 + c];
            across[y * columns.size() + j] = sum;
        }
    std::vector<double> out(rows.size() * columns.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < columns.size(); ++j) {
            double sum = 0.0;
            for (long k = -h; k <= h; ++k)
                sum += taps[static_cast<std::size_t>(k + h)] *
                       across[mirrored(static_cast<long>(rows[i]) + k, ht) * columns.size() + j];
            out[i * columns.size() + j] = sum;
        }
    return out;
}

/// About `count` positions spread over [0, n), both edges and their neighbours included.
std::vector<std::size_t> spread(std::size_t n, std::size_t count)
{
    std::vector<std::size_t> at{0, 1, 2};
    for (std::size_t i = 1; i < count; ++i)
        at.push_back(i * (n - 1) / count);
    for (std::size_t back : {3, 2, 1})
        if (n >= back)
            at.push_back(n - back);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    while (!at.empty() && at.back() >= n)
        at.pop_back();
    return at;
}

std::vector<float> noise(std::size_t width, std::size_t height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> frame(width * height * 4);
    for (float& v : frame)
        v = uniform(random);
    return frame;
}

struct Deviation {
    double rms_error = 0.0;  // of the blur against the reference
    double max_error = 0.0;
    double rms_detail = 0.0;  // of the reference about its mean: the blurred detail itself
};

Deviation deviation(const std::vector<float>& out, std::size_t width, std::size_t c, const std::vector<double>& ref,
                    const std::vector<std::size_t>& columns, const std::vector<std::size_t>& rows)
{
    Deviation d;
    double mean = 0.0;
    for (double v : ref)
        mean += v;
    mean /= static_cast<double>(ref.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const double r = ref[i * columns.size() + j];
            const double e = out[(rows[i] * width + columns[j]) * 4 + c] - r;
            d.rms_error += e * e;
            d.max_error = std::max(d.max_error, std::abs(e));
            d.rms_detail += (r - mean) * (r - mean);
        }
    d.rms_error = std::sqrt(d.rms_error / static_cast<double>(ref.size()));
    d.rms_detail = std::sqrt(d.rms_detail / static_cast<double>(ref.size()));
    return d;
}

class BlurReference : public ImageTest {};

TEST_F(BlurReference, GaussianImpulseFallsSmoothlyToItsEnd)
{
    // A highlight of 1000, on both roads (radius 40 runs at a quarter of the resolution): along its row the
    // blur falls without a step and ends below 1e-3 of its peak, so no hard ring surrounds a bright light.
    const std::size_t n = 301, c = 150;
    for (float radius : {10.0f, 40.0f})
        for (float accuracy : {0.001f, 1e-8f}) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << " accuracy " << accuracy);
            const auto source = texture_of(dot(n, n, c, c, {1000, 1000, 1000, 1}), n, n);
            const auto destination = blank(n, n);
            GaussianBlur(stream, source, destination, radius, ChannelOptions{}, 0, accuracy, no_wait, "").process();
            const auto out = floats_of(destination);
            const float peak = at(out, n, c, c, 0);
            std::size_t last = c;
            for (std::size_t x = c + 1; x < n; ++x) {
                ASSERT_LE(at(out, n, x, c, 0), at(out, n, x - 1, c, 0)) << "at +" << x - c;
                if (at(out, n, x, c, 0) != 0.0f)
                    last = x;
            }
            ASSERT_LT(last, n - 1) << "the blur reaches the frame's edge";
            EXPECT_LT(at(out, n, last, c, 0), 1e-3f * peak) << "last value at +" << last - c;
        }
}

TEST_F(BlurReference, FastBlurOfNoiseFollowsTheGaussian)
{
    // Noise is the hardest case for the reduced road: a reduction that samples instead of averaging turns
    // it into blotches larger than the blurred detail itself.
    for (const auto size : {std::array<std::size_t, 2>{1920, 1080}, std::array<std::size_t, 2>{1921, 1079}}) {
        const std::size_t w = size[0], h = size[1];
        const auto frame = noise(w, h, 7);
        const auto source = texture_of(frame, w, h);
        const auto columns = spread(w, 48), rows = spread(h, 32);
        for (float radius : {25.0f, 50.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " radius " << radius);
            const auto destination = blank(w, h);
            FastBlur(stream, source, destination, radius, no_wait, "").process();
            const auto ref = reference_blur(frame, w, h, 0, radius * std::sqrt(2.0) / 3.0, columns, rows);
            const Deviation d = deviation(floats_of(destination), w, 0, ref, columns, rows);
            EXPECT_LT(d.rms_error, 0.1 * d.rms_detail);
            EXPECT_LT(d.max_error, 0.35 * d.rms_detail);
        }
    }
}

TEST_F(BlurReference, BothBlursMatchTheGaussianWithMirroredEdgesAtEverySize)
{
    // Full-resolution roads are compared tightly, so a border handled by clamping instead of mirroring, or
    // a wrong sigma, shows; reduced roads within a small part of the blurred detail (a frame smaller than
    // the reduction blurs to its mean, as the mirrored Gaussian of a large radius does).
    struct Case {
        std::size_t width, height;
        float radius;
        bool fast;
    };
    const Case cases[] = {
        {1, 1, 3, false},  {7, 5, 3, false},    {64, 48, 3, false},      {1921, 1079, 3, false}, {1, 1, 40, false},
        {7, 5, 40, false}, {64, 48, 40, false}, {1921, 1079, 40, false}, {1, 1, 3, true},        {7, 5, 3, true},
        {64, 48, 3, true}, {1, 1, 100, true},   {7, 5, 100, true},       {64, 48, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " radius " << c.radius
                                        << (c.fast ? " fast" : " Gaussian"));
        const std::size_t w = c.width, h = c.height;
        const auto frame = noise(w, h, 11);
        const auto source = texture_of(frame, w, h);
        const auto destination = blank(w, h);
        // The fast blur's sigma is two thirds of its working radius radius / sqrt 2; the Gaussian's half its radius.
        const double sigma = c.fast ? c.radius * std::sqrt(2.0) / 3.0 : c.radius / 2.0;
        if (c.fast)
            FastBlur(stream, source, destination, c.radius, no_wait, "").process();
        else
            GaussianBlur(stream, source, destination, {c.radius, c.radius, c.radius, c.radius}, ChannelOptions{}, 0,
                         1e-8f, no_wait, "")
                .process();
        const auto out = floats_of(destination);
        const auto columns = spread(w, 24), rows = spread(h, 16);
        const bool reduced = c.fast ? c.radius / std::sqrt(2.0) > 17 : c.radius > 17;
        for (std::size_t ch : {0u, 3u}) {
            const auto ref = reference_blur(frame, w, h, ch, sigma, columns, rows);
            const Deviation d = deviation(out, w, ch, ref, columns, rows);
            if (!reduced) {
                // Half-float working textures of the fast blur round to about 2.5e-4.
                EXPECT_LT(d.max_error, c.fast ? 1e-3 : 1e-5) << "channel " << ch;
            } else {
                const double rounding = c.fast ? 5e-4 : 1e-4;
                EXPECT_LT(d.rms_error, 0.1 * d.rms_detail + rounding) << "channel " << ch;
                EXPECT_LT(d.max_error, 0.35 * d.rms_detail + 2 * rounding) << "channel " << ch;
            }
        }
    }
}

}  // namespace
