#pragma once
// The headers of the formats that keep raw samples after 2048 bytes of fixed headers (DPX, Cineon), read
// in the byte order their magic number shows, and the bytes their lines of samples take.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vantelor::ofxrender {

constexpr std::uint64_t raw_header_bytes = 2048;

struct RawHeader {
    unsigned char bytes[raw_header_bytes] = {};
    std::uint64_t read = 0;  // bytes of the headers the file holds
    std::uint64_t held = 0;  // bytes of the whole file
    bool big_endian = true;

    std::uint32_t u32(std::size_t at) const;
    std::uint32_t u16(std::size_t at) const;
};

// The first 2048 bytes of the file at `path`, as many as it holds; the caller sets the byte order.
RawHeader read_raw_header(const std::filesystem::path& path);

// Bytes a line of `count` samples of `bits` bits takes: 8, 16, 32 and 64 bits and 12 bits filled (in 16)
// take whole bytes each; 10 bits filled take three samples a 32-bit word; 10 and 12 bits `packed` run on
// through 32-bit words, each line starting a new word.
std::uint64_t line_bytes(std::uint64_t count, int bits, bool packed);

}  // namespace vantelor::ofxrender
