#include "vantelor/profiles/base64.h"

#include <array>

namespace vantelor {

namespace {

constexpr unsigned char first_char = '+';
constexpr unsigned char last_char = 'z';
constexpr std::uint8_t foreign = 0xff;

// Values of the characters from '+' to 'z'; every other character in that range is foreign.
constexpr std::array<std::uint8_t, last_char - first_char + 1> make_table()
{
    std::array<std::uint8_t, last_char - first_char + 1> table{};
    table.fill(foreign);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(alphabet[value]) - first_char] = value;
    return table;
}

constexpr auto table = make_table();

}  // namespace

void base64_decode(std::string_view input, std::vector<std::uint8_t>& output)
{
    output.clear();
    output.reserve(input.size() / 4 * 3 + 2);
    std::uint32_t group = 0;  // the values collected so far, 6 bits each
    int count = 0;
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < first_char || byte > last_char)
            continue;
        const std::uint8_t value = table[byte - first_char];
        if (value == foreign)
            continue;
        group = group << 6 | value;
        if (++count == 4) {
            output.push_back(static_cast<std::uint8_t>(group >> 16));
            output.push_back(static_cast<std::uint8_t>(group >> 8));
            output.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A final group of k values gives its first k - 1 bytes, the missing values counting as 0.
    if (count >= 2) {
        group <<= 6 * (4 - count);
        output.push_back(static_cast<std::uint8_t>(group >> 16));
        if (count == 3)
            output.push_back(static_cast<std::uint8_t>(group >> 8));
    }
}

}  // namespace vantelor
