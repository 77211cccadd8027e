#include "dpx_header.h"

#include <cstdint>
#include <fstream>

namespace vantelor::ofxrender {

namespace {

constexpr std::uint64_t header_bytes = 2048;  // file, image, orientation and industry headers
constexpr std::uint32_t undefined = 0xFFFFFFFF;

// Header fields in the byte order that the magic number shows.
struct Header {
    unsigned char bytes[header_bytes];
    bool big_endian;

    std::uint32_t u32(std::size_t at) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t(bytes[at + std::size_t(i)]) << (big_endian ? 24 - 8 * i : 8 * i);
        return value;
    }
    std::uint32_t u16(std::size_t at) const
    {
        return big_endian ? std::uint32_t(bytes[at]) << 8 | bytes[at + 1]
                          : std::uint32_t(bytes[at + 1]) << 8 | bytes[at];
    }
};

// Samples a pixel for the descriptors the decoder reads (4:2:2 keeps two samples a pixel); 0 for the rest.
int samples_of(int descriptor)
{
    switch (descriptor) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6: return 1;    // red, green, blue, alpha, luma
    case 100: return 2;  // CbYCrY
    case 50:
    case 101:
    case 102: return 3;  // RGB, CbYaCrYa, CbYCr
    case 51:
    case 52:
    case 103: return 4;  // RGBA, ABGR, CbYCrA
    default: return 0;
    }
}

// Bytes a line of `count` samples takes: 8, 16, 32 and 64 bits and 12 bits filled (packing 1 or 2) take
// whole bytes each; 10 bits filled take three samples a 32-bit word; 10 and 12 bits packed (packing 0)
// run on through 32-bit words, each line starting a new word.
std::uint64_t line_bytes(std::uint64_t count, int bits, int packing)
{
    if (bits == 10 && packing != 0)
        return (count + 2) / 3 * 4;
    if ((bits == 10 || bits == 12) && packing == 0)
        return (count * std::uint64_t(bits) + 31) / 32 * 4;
    return count * std::uint64_t(bits == 12 ? 16 : bits) / 8;
}

}  // namespace

DpxLayout dpx_layout(const std::filesystem::path& path)
{
    Header header{};
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(header.bytes), std::streamsize(header_bytes));
    const std::uint64_t read = std::uint64_t(file.gcount());
    const std::string magic(reinterpret_cast<const char*>(header.bytes), read >= 4 ? 4 : 0);
    if (magic != "SDPX" && magic != "XPDS")
        return {};
    if (read < header_bytes)
        return {"its headers are cut short (" + std::to_string(read) + " of " + std::to_string(header_bytes) +
                " bytes)"};
    header.big_endian = magic == "SDPX";
    std::error_code error;
    const std::uint64_t held = std::filesystem::file_size(path, error);
    if (error)
        return {};

    const std::uint32_t user = header.u32(32);
    if (user != undefined && header_bytes + user > held)
        return {"it declares " + std::to_string(user) + " bytes of user data, past the end of the file (" +
                std::to_string(held) + " bytes)"};
    const std::uint64_t width = header.u32(772), height = header.u32(776);
    const std::uint32_t sign = header.u32(780), offset = header.u32(808), padding = header.u32(812);
    const int descriptor = header.bytes[800], bits = header.bytes[803];
    const int packing = int(header.u16(804));
    if (bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32 && bits != 64)
        return {"it declares " + std::to_string(bits) + " bits a sample, which DPX does not know"};
    if ((bits == 10 || bits == 12) && packing > 2)
        return {"it declares the packing " + std::to_string(packing) + ", which DPX does not know"};
    const int samples = samples_of(descriptor);
    if (samples == 0)
        return {"its samples are of the unsupported descriptor " + std::to_string(descriptor)};
    if (sign != 0 && sign != undefined)
        return {"its samples are signed, which is not supported"};
    if (offset < header_bytes || offset == undefined)
        return {"its samples start at byte " + std::to_string(offset) + ", inside its " + std::to_string(header_bytes) +
                " bytes of headers"};
    if (width == 0 || height == 0)
        return {"", offset};
    // Lines of up to 2^32 x 4 samples, 2^32 of them: the sum can pass 64 bits.
    const unsigned __int128 line = line_bytes(width * std::uint64_t(samples), bits, packing);
    const unsigned __int128 needed = offset + (height - 1) * (line + (padding == undefined ? 0 : padding)) + line;
    return {"", needed > ~std::uint64_t(0) ? ~std::uint64_t(0) : std::uint64_t(needed)};
}

}  // namespace vantelor::ofxrender
