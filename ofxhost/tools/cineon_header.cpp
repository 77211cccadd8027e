#include "cineon_header.h"

#include <cstdint>
#include <cstring>

#include "raw_header.h"

namespace vantelor::ofxrender {

namespace {

constexpr std::uint32_t undefined = 0xFFFFFFFF;
constexpr unsigned char magic[4] = {0x80, 0x2A, 0x5F, 0xD7};  // big-endian; reversed in little-endian files
constexpr int max_channels = 8;

// Whether the decoder reads samples of `bits` bits packed as `packing` says: 10 bits packed (0) or three
// a 32-bit word (5, 6), 12 bits packed only, and 8, 16 and 32 bits each in a cell of its own size or
// less (0 packed, 1 and 2 bytes, 3 and 4 16-bit words, 5 and 6 32-bit words; the top bit asks for as many
// samples a cell as fit).
bool read_packing(int bits, int packing)
{
    if (bits == 10)
        return packing == 0 || packing == 5 || packing == 6;
    if (bits == 12)
        return packing == 0;
    const int cell = packing & 0x7F;
    const int cell_bits = cell == 0 ? bits : cell <= 2 ? 8 : cell <= 4 ? 16 : cell <= 6 ? 32 : 0;
    return cell_bits != 0 && cell_bits <= bits;
}

}  // namespace

std::string cineon_fault(const std::filesystem::path& path)
{
    RawHeader header = read_raw_header(path);
    if (header.read < 4)
        return "";
    const bool reversed = header.bytes[0] == magic[3] && header.bytes[1] == magic[2] && header.bytes[2] == magic[1] &&
                          header.bytes[3] == magic[0];
    if (std::memcmp(header.bytes, magic, 4) != 0 && !reversed)
        return "";
    header.big_endian = !reversed;
    if (header.read < raw_header_bytes)
        return "its headers are cut short (" + std::to_string(header.read) + " of " + std::to_string(raw_header_bytes) +
               " bytes)";
    const std::uint64_t held = header.held;

    // The decoder reads user data from the end of the headers, whatever their lengths say.
    const std::uint32_t user = header.u32(16);
    if (user != undefined && raw_header_bytes + user > held)
        return "it declares " + std::to_string(user) + " bytes of user data, past the end of the file (" +
               std::to_string(held) + " bytes)";
    const std::uint32_t offset = header.u32(4);
    if (offset < raw_header_bytes || offset == undefined)
        return "its samples start at byte " + std::to_string(offset) + ", inside its " +
               std::to_string(raw_header_bytes) + " bytes of headers";
    const int channels = header.bytes[193];
    if (channels < 1 || channels > max_channels)
        return "it declares " + std::to_string(channels) + " channels, where Cineon keeps 1 to " +
               std::to_string(max_channels);
    // The decoder reads all channels as one, interleaved by pixel, at the first channel's depth and size.
    const auto channel = [](int c) { return std::size_t(196 + 28 * c); };
    const int bits = header.bytes[channel(0) + 2];
    const std::uint32_t pixels = header.u32(channel(0) + 4), lines = header.u32(channel(0) + 8);
    for (int c = 1; c < channels; ++c) {
        if (header.bytes[channel(c) + 2] != bits)
            return "its channels differ in bits a sample (" + std::to_string(bits) + " and " +
                   std::to_string(header.bytes[channel(c) + 2]) + "), which is not supported";
        if (header.u32(channel(c) + 4) != pixels || header.u32(channel(c) + 8) != lines)
            return "its channels differ in size, which is not supported";
    }
    if (bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32)
        return "it declares " + std::to_string(bits) + " bits a sample, which is not supported";
    const int interleave = header.bytes[680], packing = header.bytes[681], sign = header.bytes[682];
    if (!read_packing(bits, packing))
        return "it declares the packing " + std::to_string(packing) + " for " + std::to_string(bits) +
               " bits a sample, which is not supported";
    if (channels > 1 && interleave != 0 && interleave != 0xFF)
        return "its channels are not interleaved by pixel (interleave " + std::to_string(interleave) +
               "), which is not supported";
    if (sign != 0 && sign != 0xFF)
        return "its samples are signed (sign " + std::to_string(sign) + "), which is not supported";
    // The decoder reads a line at a time and skips no padding after it.
    const std::uint32_t padding = header.u32(684);
    if (padding != 0 && padding != undefined)
        return "its lines are padded (" + std::to_string(padding) + " bytes), which is not supported";

    // The decoder takes a line of a turned picture to be as long as the picture is high, and reads lines
    // of one length as another.
    const int orientation = header.bytes[192];
    if (orientation >= 4 && orientation <= 7)
        return "its orientation " + std::to_string(orientation) + " turns the picture, which is not supported";
    const std::uint64_t width = pixels, height = lines;
    if (width == 0 || height == 0)
        return "";
    // The decoder reads a line of 10-bit samples filled three a word one word short when its last word
    // holds a single sample, and takes that sample from the word before.
    const std::uint64_t samples = width * std::uint64_t(channels);
    if (bits == 10 && packing != 0 && samples % 3 == 1)
        return "its lines of " + std::to_string(samples) +
               " 10-bit samples end with one sample in their last word, which is not supported";
    const unsigned __int128 needed = offset + height * (unsigned __int128)line_bytes(samples, bits, packing == 0);
    if (needed > held)
        return "it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
               std::to_string(bits) + " bits, " +
               std::to_string(needed > ~std::uint64_t(0) ? ~std::uint64_t(0) : std::uint64_t(needed)) +
               " bytes at least, but the file holds " + std::to_string(held);
    return "";
}

}  // namespace vantelor::ofxrender
