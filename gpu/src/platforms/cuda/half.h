#pragma once
// Conversion between 32-bit floats and half floats stored as 16-bit words, for the host side of half
// texture storage.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantelor::cuda {

inline void floats_to_halves(const float* from, std::uint16_t* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const _Float16 h = static_cast<_Float16>(from[i]);
        std::memcpy(&to[i], &h, sizeof h);
    }
}

inline void halves_to_floats(const std::uint16_t* from, float* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        _Float16 h;
        std::memcpy(&h, &from[i], sizeof h);
        to[i] = static_cast<float>(h);
    }
}

}  // namespace vantelor::cuda
