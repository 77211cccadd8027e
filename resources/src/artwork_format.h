#pragma once
// Layout of the embedded artwork file, shared by the generator that writes it and the library that
// reads it. Little-endian 32-bit words:
//   magic, set count S, S image counts, then for every image of every set (sets in order) its offset
//   from the start of the data and its byte count, then the data. Identical images share their bytes.

#include <cstddef>
#include <cstdint>

namespace vantelor::artwork {

inline constexpr std::uint32_t magic = 0x54524156;  // "VART"

// Set order: the six gate roles of each of the seven formats, then dust, hairs, scratches.
inline constexpr std::size_t gate_set_count = 42;
inline constexpr std::size_t dust_set = 42;
inline constexpr std::size_t hairs_set = 43;
inline constexpr std::size_t scratches_set = 44;
inline constexpr std::size_t set_count = 45;

}  // namespace vantelor::artwork
