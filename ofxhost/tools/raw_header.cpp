/*
 * Loads the fixed headers into one buffer and decodes fields from it at each call, so `big_endian`
 * must be set before `u32` or `u16`.
 */
#include "raw_header.h"

#include "file_bytes.h"

namespace vantelor::ofxrender {

// `at` is not checked: `at` + 4 must stay within 2048.
std::uint32_t RawHeader::u32(std::size_t at) const
{
    return std::uint32_t(ordered_number(&bytes[at], 4, big_endian));
}

std::uint32_t RawHeader::u16(std::size_t at) const
{
    return std::uint32_t(ordered_number(&bytes[at], 2, big_endian));
}

RawHeader read_raw_header(const std::filesystem::path& path)
{
    RawHeader header;
    FileBytes file(path);
    header.read = file.read(0, header.bytes, raw_header_bytes);
    header.held = file.size();
    return header;
}

std::uint64_t line_bytes(std::uint64_t count, int bits, bool packed)
{
    if (bits == 10 && !packed)
        return (count + 2) / 3 * 4;
    // Rounds up to whole words: 4 samples of 10 bits give (40 + 31) / 32 = 2 words, 8 bytes.
    if ((bits == 10 || bits == 12) && packed)
        return (count * std::uint64_t(bits) + 31) / 32 * 4;
    return count * std::uint64_t(bits == 12 ? 16 : bits) / 8;
}

}  // namespace vantelor::ofxrender
