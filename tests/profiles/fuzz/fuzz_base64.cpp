// Fuzz target: the base64 decoder against a plain reference decoding of the same text.

#include "fuzz_target.h"

#include "../xmp_fixture.h"

#include <vantelor/profiles/base64.h>

#include <cstdlib>
#include <string_view>

namespace {

// Gives -1 for every character outside the standard alphabet, including '=', '-', '_' and line
// breaks, and the caller drops those.
int value_of(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Filters the whole text before grouping, so a dropped character neither ends nor shifts a group:
// "QUJ=RA==" is read as the five values of QUJRA.
std::vector<std::uint8_t> reference(std::string_view text)
{
    std::vector<int> values;
    for (const char c : text)
        if (const int v = value_of(static_cast<unsigned char>(c)); v >= 0)
            values.push_back(v);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const std::size_t k = std::min<std::size_t>(4, values.size() - i);
        // Zeros fill a short last group so the arithmetic below stays defined.
        int group[4] = {};
        for (std::size_t j = 0; j < k; ++j)
            group[j] = values[i + j];
        const std::uint8_t out[3] = {static_cast<std::uint8_t>(group[0] * 4 + group[1] / 16),
                                     static_cast<std::uint8_t>(group[1] % 16 * 16 + group[2] / 4),
                                     static_cast<std::uint8_t>(group[2] % 4 * 64 + group[3])};
        // k values hold k - 1 whole bytes: "QUI" is 16, 20, 8 and gives 65, 66, while a single
        // leftover value gives none.
        bytes.insert(bytes.end(), out, out + (k - 1));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> decoded;
    vantelor::base64_decode(text, decoded);
    if (decoded != reference(text))
        std::abort();
    return 0;
}

std::vector<std::string> fuzz_seeds()
{
    // Covers empty text, padding in mid-text and '-' and '_', which the reference skips.
    return {"", "QUJD", "QUJ=RA==", "-_QUJD", vantelor::test::base64_encode({0, 1, 2, 250, 251, 252, 253, 254, 255})};
}

std::vector<std::string> fuzz_dictionary()
{
    return {"=", "==", "+/", "\r\n", "-", "_", "A", "z", "\xff"};
}
