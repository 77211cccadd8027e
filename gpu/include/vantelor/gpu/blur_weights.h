#pragma once
// Normalised tap weights of the separable blurs, and the tap tables that the fast blur and the Gaussian blur
// build from them. Pure host arithmetic in single precision.

#include <cstddef>
#include <vector>

namespace vantelor {

/// n Gaussian weights exp(-x^2 / 2) with x = (i - floor(n / 2)) / sigma, divided by their sum. An odd n
/// gives a kernel symmetric about its centre tap. `sigma` must not be 0.
void gaussian_weights(std::vector<float>& weights, std::size_t n, float sigma);

/// The quadratic-spline profile of scale `s` over 2K + 1 taps (K from s, always odd), divided by its sum;
/// `s` = 0 gives the single weight 1.
void spline_weights(float s, std::vector<float>& weights);

/// The pair table of a fast blur: the working resolution divisor and, for each pair of neighbouring taps,
/// their summed weight and the distance from the centre (in working pixels) at which one linearly
/// interpolated read stands for both.
struct BlurPairs {
    float scale = 1.0f;
    std::vector<float> weights;
    std::vector<float> offsets;
};

/// The pairs of a fast blur of `radius` (mode 0 Gaussian, mode 1 wide profile): the working radius
/// radius / sqrt(2) is halved, and the scale doubled, until it is at most `max_radius`. Throws
/// std::invalid_argument for a radius that is negative or not finite.
BlurPairs fast_blur_pairs(float radius, int mode, int max_radius);

/// The reach of a per-channel Gaussian kernel, in sigmas, however fine the accuracy asked.
constexpr float max_reach_in_sigmas = 4.0f;

/// The full odd-length Gaussian kernel of a per-channel blur of `radius`, its length set by `accuracy` (the
/// relative level of the Gaussian at the last tap, but no further out than `max_reach_in_sigmas`). Radii above
/// `max_radius` are halved until they are not; the result is the resolution factor 1 / 2^k of the channel. Radius 0
/// gives no weights and factor 1; a radius that is negative or not finite, an accuracy outside (0, 1] or a
/// `max_radius` below 1 throws std::invalid_argument.
float gaussian_blur_weights(float radius, float accuracy, std::vector<float>& weights, float max_radius = 17.0f);

}  // namespace vantelor
