#include "raw_header.h"

#include <fstream>

namespace vantelor::ofxrender {

std::uint32_t RawHeader::u32(std::size_t at) const
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[at + std::size_t(i)]) << (big_endian ? 24 - 8 * i : 8 * i);
    return value;
}

std::uint32_t RawHeader::u16(std::size_t at) const
{
    return big_endian ? std::uint32_t(bytes[at]) << 8 | bytes[at + 1] : std::uint32_t(bytes[at + 1]) << 8 | bytes[at];
}

RawHeader read_raw_header(const std::filesystem::path& path)
{
    RawHeader header;
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(header.bytes), std::streamsize(raw_header_bytes));
    header.read = std::uint64_t(file.gcount());
    return header;
}

std::uint64_t line_bytes(std::uint64_t count, int bits, bool packed)
{
    if (bits == 10 && !packed)
        return (count + 2) / 3 * 4;
    if ((bits == 10 || bits == 12) && packed)
        return (count * std::uint64_t(bits) + 31) / 32 * 4;
    return count * std::uint64_t(bits == 12 ? 16 : bits) / 8;
}

}  // namespace vantelor::ofxrender
