#pragma once
// Sizes of the lookup-table layouts. A table of size N represents a cube of edge N; its square (2D) form
// is an image of edge L^3 with L = floor(sqrt(N)), holding L x L tiles of N x N texels.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vantelor {

/// L of a table of size N: the float square root truncated (64 gives 8, 50 gives 7).
inline std::size_t clut_level(std::size_t lut_size)
{
    return static_cast<std::size_t>(std::sqrt(static_cast<float>(lut_size)));
}

/// The size N = L x L of a square table image of the given width, L being the nearest integer to the
/// width's cube root (512 gives 64, 1000 gives 100).
inline std::size_t square_clut_size(std::size_t width)
{
    const auto level = static_cast<std::uint32_t>(std::round(std::pow(static_cast<float>(width), 0.33333334f)));
    return static_cast<std::uint32_t>(level * level);
}

}  // namespace vantelor
