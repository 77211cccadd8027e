#include "vantelor/gpu/blur_weights.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vantelor {

void gaussian_weights(std::vector<float>& weights, std::size_t n, float sigma)
{
    weights.resize(n);
    const int h = static_cast<int>(std::floor(static_cast<float>(n) * 0.5f));
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(static_cast<int>(i) - h) / sigma;
        weights[i] = std::exp(-0.5f * x * x);
        sum += weights[i];
    }
    for (float& w : weights)
        w /= sum;
}

void spline_weights(float s, std::vector<float>& weights)
{
    weights.clear();
    if (s == 0.0f) {
        weights.push_back(1.0f);
        return;
    }
    int a = static_cast<int>(std::ceil(1.5f * s));
    if (a < 5)
        a = 4;
    const int m = static_cast<int>(std::ceil(static_cast<float>(a) * 0.5f));
    const int k = m + (m % 2 != 0 ? 4 : 5);
    // A quadratic spline of width 3 around its centre; its middle piece is 4/3 - x^2, which meets the
    // outer pieces in a step at |x| = 1/2.
    float sum = 0.0f;
    for (int d = -k; d <= k; ++d) {
        const float x = static_cast<float>(d) / s;
        float w = 0.0f;
        if (x > -1.5f && x < -0.5f)
            w = (x + 1.5f) * (x + 1.5f) / 2.0f;
        else if (x >= -0.5f && x <= 0.5f)
            w = 1.3333334f - x * x;
        else if (x > 0.5f && x < 1.5f)
            w = (x - 1.5f) * (x - 1.5f) / 2.0f;
        weights.push_back(w);
        sum += w;
    }
    for (float& w : weights)
        w /= sum;
}

namespace {

/// The tap count 4 ceil(r) - 1 of a Gaussian of radius r, which reaches about 3 sigma on each side.
std::size_t tap_count(float r)
{
    return static_cast<std::size_t>(4 * static_cast<int>(std::ceil(r)) - 1);
}

/// The symmetric tap kernel of a fast blur at working radius `rho`.
std::vector<float> fast_blur_kernel(float rho, int mode)
{
    std::vector<float> kernel;
    if (rho == 0.0f)
        return {0.0f, 1.0f, 0.0f};
    if (mode == 1) {
        const std::size_t n0 = tap_count(rho);
        if (n0 > 8) {
            spline_weights(static_cast<float>(n0), kernel);
            return kernel;
        }
        // Small wide blurs take the Gaussian of three times the radius.
        gaussian_weights(kernel, tap_count(3.0f * rho), 2.0f * rho);
        return kernel;
    }
    gaussian_weights(kernel, tap_count(rho), (rho + rho) / 3.0f);
    return kernel;
}

}  // namespace

BlurPairs fast_blur_pairs(float radius, int mode, int max_radius)
{
    if (!(std::isfinite(radius) && radius >= 0.0f))
        throw std::invalid_argument("blur radius must be finite and not negative");
    BlurPairs pairs;
    float rho = radius / std::sqrt(2.0f);
    while (rho > static_cast<float>(max_radius)) {
        pairs.scale *= 2.0f;
        rho /= 2.0f;
    }
    const std::vector<float> kernel = fast_blur_kernel(rho, mode);
    // One side of the kernel from the centre outwards, the centre halved because the line pass reads every
    // pair on both sides of the pixel.
    const std::size_t c = kernel.size() / 2;
    std::vector<float> half;
    half.push_back(kernel[c] / 2.0f);
    for (std::size_t i = c; i-- > 0;)
        half.push_back(kernel[i]);
    const std::size_t count = (c + 1) / 2;
    for (std::size_t j = 0; j < count; ++j) {
        const float w = half[2 * j] + half[2 * j + 1];
        pairs.weights.push_back(w);
        pairs.offsets.push_back(static_cast<float>(2 * j) + half[2 * j + 1] / w);
    }
    return pairs;
}

float gaussian_blur_weights(float radius, float accuracy, std::vector<float>& weights, float max_radius)
{
    weights.clear();
    if (!(std::isfinite(radius) && radius >= 0.0f))
        throw std::invalid_argument("blur radius must be finite and not negative");
    if (!(accuracy > 0.0f && accuracy <= 1.0f))
        throw std::invalid_argument("blur accuracy must lie in (0, 1]");
    if (!(max_radius >= 1.0f))
        throw std::invalid_argument("blur's largest working radius must be at least 1");
    float r = radius;
    if (r == 0.0f)
        return 1.0f;
    int c = 1;
    while (r > max_radius) {
        c *= 2;
        r /= 2.0f;
    }
    const float sigma = r / 2.0f;
    // Taps out to where the Gaussian has fallen to `accuracy` of its peak on each side, so the kernel
    // ends below that level instead of in a visible step, and never fewer than the 4 ceil(sigma + 1) - 1
    // of a blur of that width. The reach stops at 4 sigma: there the Gaussian is 1/3000 of its peak and
    // the taps beyond carry 6e-5 of its weight, below what a glow stored in half resolves, while a reach
    // of 1e-8 would cost half as many taps again.
    const float reach = std::min(std::sqrt(-2.0f * std::log(accuracy)), max_reach_in_sigmas);
    const int half = static_cast<int>(std::ceil(reach * sigma));
    const int a = 2 * half + 1;
    const int b = 4 * static_cast<int>(std::ceil(sigma + 1.0f)) - 1;
    int n = (a > b ? a : b) | 1;
    if (n < 4)
        n = 3;
    gaussian_weights(weights, static_cast<std::size_t>(n), sigma);
    return 1.0f / static_cast<float>(c);
}

}  // namespace vantelor
