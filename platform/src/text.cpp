/*
 * Converts between UTF-8 and UTF-16, one code point at a time. Both directions stop at the first
 * NUL and put U+FFFD in place of what does not decode, so malformed text still gives a result.
 * decode_utf8 moves the caller's index itself, which is why the loop that uses it has no step of
 * its own.
 */
#include "vantelor/platform/text.h"

#include <cstdint>
#include <string_view>

namespace vantelor::platform {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point from UTF-8 at `i`, advancing `i`; malformed, overlong, surrogate and
// out-of-range sequences give U+FFFD and consume one byte.
char32_t decode_utf8(std::string_view s, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    // The minimum is the smallest code point that needs the chosen length; a result below it is
    // overlong, as C0 80 is for 0.
    char32_t cp = 0, minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    }
    // Length is still 0 for a stray continuation byte or a lead from F8 up; the second test keeps
    // the loop below inside the text when a sequence is cut short.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return replacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Skips only the lead, so the bytes after it are decoded afresh: E2 41 42 gives
            // U+FFFD, A, B.
            ++i;
            return replacement;
        }
        // Each byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return replacement;
    }
    i += length;
    return cp;
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view up_to_nul(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

}  // namespace

wide_string utf8_to_wstring(const std::string& text)
{
    const std::string_view s = up_to_nul(text);
    wide_string out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = decode_utf8(s, i);
        if (cp >= 0x10000) {
            // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give D83D, its lower ten
            // 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

wide_string utf8_to_wstring(const char* text)
{
    return text ? utf8_to_wstring(std::string(text)) : wide_string{};
}

std::string wstring_to_utf8(const wide_string& text)
{
    const std::u16string_view s = std::u16string_view(text).substr(0, text.find(u'\0'));
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // Steps over the low surrogate, which the pair has already used.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = replacement;  // unpaired surrogate
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace vantelor::platform
