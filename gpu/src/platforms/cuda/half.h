#pragma once
// Conversion between 32-bit floats and half floats stored as 16-bit words, for the host side of half
// texture storage.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantelor::cuda {

/// Reads `count` floats from memory of any alignment (a caller's frame). As the kernels store halves:
/// NaN becomes 0 and magnitudes beyond the largest finite half are clamped to it instead of turning infinite.
inline void floats_to_halves(const void* from, std::uint16_t* to, std::size_t count)
{
    const auto* bytes = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < count; ++i) {
        float f;
        std::memcpy(&f, bytes + i * sizeof f, sizeof f);
        f = f != f ? 0.0f : f > 65504.0f ? 65504.0f : f < -65504.0f ? -65504.0f : f;
        const _Float16 h = static_cast<_Float16>(f);
        std::memcpy(&to[i], &h, sizeof h);
    }
}

/// Writes `count` floats into memory of any alignment (a caller's byte buffer).
inline void halves_to_floats(const std::uint16_t* from, void* to, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(to);
    for (std::size_t i = 0; i < count; ++i) {
        _Float16 h;
        std::memcpy(&h, &from[i], sizeof h);
        const float f = static_cast<float>(h);
        std::memcpy(bytes + i * sizeof f, &f, sizeof f);
    }
}

}  // namespace vantelor::cuda
