#pragma once
// The system's standard string hash: 64-bit FNV-1a over the bytes. Stored ids and cache keys depend on
// it, so it must not change (std::hash is not FNV-1a and differs between libraries).

#include <cstdint>
#include <string_view>

namespace vantelor {

constexpr std::uint64_t string_hash(std::string_view text) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace vantelor
