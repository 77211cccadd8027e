// The tap tables of the blurs: weights, pair tables with their step-down, and per-channel Gaussian kernels.

#include "vantelor/gpu/blur_weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

using vantelor::BlurPairs;
using vantelor::fast_blur_pairs;
using vantelor::gaussian_blur_weights;
using vantelor::gaussian_weights;
using vantelor::spline_weights;

namespace {

float sum_of(const std::vector<float>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0f);
}

void expect_symmetric(const std::vector<float>& v)
{
    for (std::size_t i = 0; i < v.size() / 2; ++i)
        EXPECT_FLOAT_EQ(v[i], v[v.size() - 1 - i]) << "tap " << i;
}

}  // namespace

TEST(GaussianWeights, NormalisedSymmetricAndPeakedAtTheCentre)
{
    std::vector<float> w{9.0f};  // replaced, not appended to
    gaussian_weights(w, 67, 11.3f);
    ASSERT_EQ(w.size(), 67u);
    EXPECT_NEAR(sum_of(w), 1.0f, 1e-5f);
    expect_symmetric(w);
    EXPECT_EQ(std::max_element(w.begin(), w.end()) - w.begin(), 33);
}

TEST(SplineWeights, TapCountsAndProfile)
{
    std::vector<float> w{5.0f, 5.0f};
    spline_weights(0.0f, w);
    EXPECT_EQ(w, std::vector<float>{1.0f});

    struct Case {
        float s;
        std::size_t taps;
        std::size_t non_zero;
    };
    for (const Case c : {Case{2.0f, 15, 5}, Case{11.0f, 27, 27}, Case{67.0f, 111, 111}}) {
        spline_weights(c.s, w);
        EXPECT_EQ(w.size(), c.taps) << c.s;
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(w.begin(), w.end(), [](float x) { return x > 0.0f; })),
                  c.non_zero)
            << c.s;
        EXPECT_NEAR(sum_of(w), 1.0f, 1e-5f) << c.s;
        expect_symmetric(w);
    }

    // Scale 2: taps at x = 0, 0.5, 1 weigh 4/3, 4/3 - 1/4 and 1/8 before normalising; the middle piece
    // steps down to the outer one at |x| = 1/2.
    spline_weights(2.0f, w);
    const std::size_t c = w.size() / 2;
    EXPECT_NEAR(w[c + 1] / w[c], (4.0f / 3.0f - 0.25f) / (4.0f / 3.0f), 1e-5f);
    EXPECT_NEAR(w[c + 2] / w[c], 0.125f / (4.0f / 3.0f), 1e-5f);
}

TEST(FastBlurPairs, StepDownAndPairCounts)
{
    const float root2 = std::sqrt(2.0f);
    struct Case {
        float radius;
        int mode;
        float scale;
        std::size_t pairs;
    };
    const Case cases[] = {
        {0.0f, 0, 1.0f, 1},          // the identity kernel (0, 1, 0)
        {root2, 0, 1.0f, 1},         // rho 1: 3 taps
        {24.0f, 0, 1.0f, 17},        // rho 16.97: full resolution, 67 taps
        {25.0f, 0, 2.0f, 9},         // rho 17.68 -> 8.84 at half resolution
        {50.0f, 0, 4.0f, 9},         // rho 35.4 -> 8.84 at a quarter
        {2.0f * root2, 1, 1.0f, 6},  // rho 2: the Gaussian of radius 6, 23 taps
        {4.2f, 1, 1.0f, 7},          // rho 2.97: spline of scale 11, 27 taps
        {24.0f, 1, 1.0f, 28},        // rho 16.97: spline of scale 67, 111 taps
    };
    for (const Case& c : cases) {
        const BlurPairs p = fast_blur_pairs(c.radius, c.mode, 17);
        EXPECT_EQ(p.scale, c.scale) << c.radius << " mode " << c.mode;
        ASSERT_EQ(p.weights.size(), c.pairs) << c.radius << " mode " << c.mode;
        ASSERT_EQ(p.offsets.size(), c.pairs);
        // Every pair is read on both sides of the pixel: twice the pair weights make the whole kernel.
        EXPECT_NEAR(2.0f * sum_of(p.weights), 1.0f, 1e-5f) << c.radius << " mode " << c.mode;
        for (std::size_t j = 0; j < c.pairs; ++j) {
            EXPECT_GE(p.offsets[j], 2.0f * j) << c.radius << " pair " << j;
            EXPECT_LE(p.offsets[j], 2.0f * j + 1.0f) << c.radius << " pair " << j;
        }
    }
}

TEST(FastBlurPairs, ZeroRadiusReadsThePixelItselfOnBothSides)
{
    const BlurPairs zero = fast_blur_pairs(0.0f, 1, 17);
    EXPECT_EQ(zero.weights, std::vector<float>{0.5f});
    EXPECT_EQ(zero.offsets, std::vector<float>{0.0f});
}

TEST(FastBlurPairs, RadiusThatIsNegativeOrNotFiniteIsRefused)
{
    EXPECT_THROW(fast_blur_pairs(INFINITY, 0, 17), std::invalid_argument);
    EXPECT_THROW(fast_blur_pairs(NAN, 1, 17), std::invalid_argument);
    EXPECT_THROW(fast_blur_pairs(-3.0f, 0, 17), std::invalid_argument);
}

TEST(GaussianBlurWeights, TapsAndFactorsPerRadius)
{
    struct Case {
        float radius;
        float accuracy;
        float factor;
        std::size_t taps;
        float max_radius = 17.0f;
    };
    const Case cases[] = {
        {0.0f, 0.001f, 1.0f, 0},           // not processed
        {2.0f, 0.001f, 1.0f, 9},           // sigma 1: 4 taps a side reach 0.001
        {10.0f, 0.001f, 1.0f, 39},         // sigma 5
        {10.0f, 1e-8f, 1.0f, 41},          // 4 sigma, short of 1e-8
        {17.0f, 0.001f, 1.0f, 65},         // the largest at full resolution
        {17.5f, 0.001f, 0.5f, 35},         // half resolution, sigma 4.375
        {40.0f, 0.001f, 0.25f, 39},        // a quarter, sigma 5
        {17.0f, 1e-8f, 1.0f, 69},          // the largest kernel of all
        {4.0f, 1e-8f, 1.0f, 17, 4.0f},     // the largest at full resolution for a largest radius of 4
        {26.0f, 1e-8f, 0.125f, 15, 4.0f},  // an eighth, radius 3.25: sigma 1.625, 4 sigma out
        {40.0f, 0.001f, 0.5f, 77, 20.0f},  // a larger largest radius: half resolution, sigma 10
    };
    for (const Case& c : cases) {
        std::vector<float> w{1.0f};
        EXPECT_EQ(gaussian_blur_weights(c.radius, c.accuracy, w, c.max_radius), c.factor) << c.radius;
        ASSERT_EQ(w.size(), c.taps) << c.radius << " at " << c.accuracy;
        if (w.empty())
            continue;
        EXPECT_NEAR(sum_of(w), 1.0f, 1e-5f);
        expect_symmetric(w);
        // The kernel ends where the Gaussian has fallen to the accuracy asked, or 4 sigma out, not before:
        // no step at its edge (a blurred highlight would end in a hard ring).
        const float peak = w[w.size() / 2];
        const float level = std::max(c.accuracy, std::exp(-0.5f * 4.0f * 4.0f));
        EXPECT_LE(w.front(), 1.0001f * level * peak) << c.radius << " at " << c.accuracy;
        EXPECT_GT(w[1], level * peak) << c.radius << " at " << c.accuracy;
    }
    std::vector<float> w;
    EXPECT_THROW(gaussian_blur_weights(INFINITY, 0.001f, w), std::invalid_argument);
    EXPECT_THROW(gaussian_blur_weights(-2.0f, 0.001f, w), std::invalid_argument);
    for (float max_radius : {0.0f, 0.5f, -4.0f, NAN})  // a radius halved for ever
        EXPECT_THROW(gaussian_blur_weights(40.0f, 0.001f, w, max_radius), std::invalid_argument) << max_radius;
    for (float accuracy : {0.0f, -1.0f, 1.5f, NAN})
        EXPECT_THROW(gaussian_blur_weights(2.0f, accuracy, w), std::invalid_argument) << accuracy;
    EXPECT_EQ(gaussian_blur_weights(2.0f, 1.0f, w), 1.0f);  // the whole kernel cut at its peak: b taps
    EXPECT_EQ(w.size(), 7u);
}
