#pragma once
// Integer, unsigned and flag vectors bound as kernel arguments: each element is a 32-bit word
// (a flag is true when its word is non-zero), laid out like the GPU's int2..int4 and uint2..uint4.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantelor::math {

template <typename Word, std::size_t N>
struct word_vector {
    std::array<Word, N> v{};
    Word& operator[](std::size_t i) { return v[i]; }
    Word operator[](std::size_t i) const { return v[i]; }
    bool operator==(const word_vector&) const = default;
};

template <std::size_t N>
struct bool_vector {
    std::array<std::uint32_t, N> v{};
    bool_vector() = default;
    bool_vector(std::initializer_list<bool> flags)
    {
        std::size_t i = 0;
        for (bool f : flags)
            if (i < N)
                v[i++] = f ? 1u : 0u;
    }
    bool operator[](std::size_t i) const { return v[i] != 0; }
    void set(std::size_t i, bool flag) { v[i] = flag ? 1u : 0u; }
    bool operator==(const bool_vector&) const = default;
};

using int2 = word_vector<std::int32_t, 2>;
using int3 = word_vector<std::int32_t, 3>;
using int4 = word_vector<std::int32_t, 4>;
using uint2 = word_vector<std::uint32_t, 2>;
using uint3 = word_vector<std::uint32_t, 3>;
using uint4 = word_vector<std::uint32_t, 4>;
using bool2 = bool_vector<2>;
using bool3 = bool_vector<3>;
using bool4 = bool_vector<4>;

}  // namespace vantelor::math
