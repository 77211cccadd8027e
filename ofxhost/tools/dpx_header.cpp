#include "dpx_header.h"

#include <cstdint>

#include "raw_header.h"

namespace vantelor::ofxrender {

namespace {

constexpr std::uint64_t header_bytes = raw_header_bytes;  // file, image, orientation and industry headers
constexpr std::uint32_t undefined = 0xFFFFFFFF;

// Samples a pixel for the descriptors the decoder reads; 0 for the rest.
int samples_of(int descriptor)
{
    switch (descriptor) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6: return 1;   // red, green, blue, alpha, luma
    case 50: return 3;  // RGB
    case 51:
    case 52: return 4;  // RGBA, ABGR
    default: return 0;
    }
}

}  // namespace

DpxLayout dpx_layout(const std::filesystem::path& path)
{
    RawHeader header = read_raw_header(path);
    const std::uint64_t read = header.read;
    const std::string magic(reinterpret_cast<const char*>(header.bytes), read >= 4 ? 4 : 0);
    if (magic != "SDPX" && magic != "XPDS")
        return {};
    if (read < header_bytes)
        return {"its headers are cut short (" + std::to_string(read) + " of " + std::to_string(header_bytes) +
                " bytes)"};
    header.big_endian = magic == "SDPX";
    const std::uint64_t held = header.held;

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
    if (descriptor >= 100 && descriptor <= 103)
        return {"its samples are YCbCr (descriptor " + std::to_string(descriptor) + "), which is not supported"};
    const int samples = samples_of(descriptor);
    if (samples == 0)
        return {"its samples are of the unsupported descriptor " + std::to_string(descriptor)};
    // The decoder reads samples as signed whenever the field is not 0, undefined (all ones) included.
    if (sign != 0)
        return {"its samples are signed (sign " + std::to_string(sign) + "), which is not supported"};
    if (offset == undefined)
        return {"its image offset is undefined: where its samples start is not known"};
    if (offset < header_bytes)
        return {"its samples start at byte " + std::to_string(offset) + ", inside its " + std::to_string(header_bytes) +
                " bytes of headers"};
    if (width == 0 || height == 0)
        return {"", offset};
    // Writers do not agree on the order of three grey samples in a word (the decoder takes the first from the
    // low bits, where it takes the first of RGB from the high bits), and the file does not say which it is.
    const bool filled = bits == 10 && packing != 0;
    if (filled && samples == 1)
        return {"its grey 10-bit samples are filled three a 32-bit word, in an order writers do not agree on, "
                "which is not supported (write 16 bits)"};
    // The decoder reads the sample alone in a line's last word as 0.
    const std::uint64_t line_samples = width * std::uint64_t(samples);
    if (filled && line_samples % 3 == 1)
        return {"its lines of " + std::to_string(line_samples) +
                " 10-bit samples end with one sample in their last word, which is not supported"};
    // Lines of up to 2^32 x 4 samples, 2^32 of them: the sum can pass 64 bits.
    const unsigned __int128 line = line_bytes(line_samples, bits, packing == 0);
    const unsigned __int128 needed = offset + (height - 1) * (line + (padding == undefined ? 0 : padding)) + line;
    return {"", needed > ~std::uint64_t(0) ? ~std::uint64_t(0) : std::uint64_t(needed)};
}

}  // namespace vantelor::ofxrender
