#pragma once
// Layout of the embedded artwork file, shared by the generator that writes it and the library that
// reads it. Little-endian 32-bit words:
//   magic, set count S, S image counts, then for every image of every set (sets in order) its offset
//   from the start of the data and its byte count, then the data. Identical images share their bytes.

#include "vantelor/resources/image_set.h"

#include <cstddef>
#include <cstdint>

namespace vantelor::artwork {

inline constexpr std::uint32_t magic = 0x54524156;  // "VART"

// Set order: the six gate roles of each of the seven formats, then dust, hairs, scratches, then the two
// false-colour legend pictures.
inline constexpr std::size_t gate_set_count = gate_format_count * gate_roles_per_format;
inline constexpr std::size_t dust_set = gate_set_count;
inline constexpr std::size_t hairs_set = gate_set_count + 1;
inline constexpr std::size_t scratches_set = gate_set_count + 2;
inline constexpr std::size_t false_color_gradient_set = gate_set_count + 3;
inline constexpr std::size_t false_color_scale_set = gate_set_count + 4;
inline constexpr std::size_t set_count = gate_set_count + 5;

}  // namespace vantelor::artwork
