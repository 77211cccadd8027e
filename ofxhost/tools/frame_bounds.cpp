#include "frame_bounds.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "file_bytes.h"

namespace vantelor::ofxrender {

namespace {

namespace fs = std::filesystem;

// The largest frame the renderer takes: 16384 x 16384. A header that claims more is damaged or asks for
// more memory than a render of it could get.
constexpr std::uint64_t max_pixels = std::uint64_t(16384) * 16384;

// The decoder keeps the bytes of a row, and of a tile, in an int where it converts samples (a row of
// exactly 4 GiB divides by zero there), and a frame's row is addressed with an int.
constexpr std::uint64_t max_row_bytes = INT_MAX;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// What the samples of a frame take in a file at the least: `stored` bytes kept as they are (headers, chunk
// tables, raw samples) and `coded` bytes of samples (or JPEG blocks) compressed, of which one byte of the
// file codes at most `per_byte`; 0 where the compression's expansion is not bounded here.
struct Need {
    std::uint64_t stored = 0;
    std::uint64_t coded = 0;
    std::uint64_t per_byte = 0;
    const char* coding = "";  // how the samples are coded, for the message

    std::uint64_t bytes() const { return stored + (per_byte > 0 ? ceil_div(coded, per_byte) : 0); }
};

// Deflate codes a match of at most 258 bytes in no less than two bits: 1032 bytes a byte.
constexpr std::uint64_t deflate_expansion = 1032;

// The fault of a file of `held` bytes that `need` does not fit in, or "".
std::string held_fault(std::uint64_t width, std::uint64_t height, int bits, const Need& need, std::uint64_t held)
{
    if (held >= need.bytes())
        return "";
    return "it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
           std::to_string(bits) + " bits, " + std::to_string(need.bytes()) + " bytes at least" +
           (need.per_byte > 1 ? std::string(" as ") + need.coding : std::string()) + ", but the file holds " +
           std::to_string(held);
}

// Bytes a row of `samples` samples of `bits` bits takes, from a whole byte.
std::uint64_t row_bytes(std::uint64_t width, std::uint64_t samples, int bits)
{
    return ceil_div(width * samples * std::uint64_t(std::max(bits, 1)), 8);
}

// A PNG's rows, each with its filter byte, deflated; the samples a pixel and their bits from its header
// (a palette image keeps one index a pixel where the decoder gives colour). Interlaced rows take more.
Need png_need(FileBytes& file, std::uint64_t width, std::uint64_t height)
{
    unsigned char head[26];
    if (file.read(0, head, sizeof head) < sizeof head || std::memcmp(&head[12], "IHDR", 4) != 0)
        return {};
    const int bits = head[24];
    const int samples = head[25] == 2 ? 3 : head[25] == 4 ? 2 : head[25] == 6 ? 4 : 1;
    return {0, height * (1 + row_bytes(width, std::uint64_t(samples), bits)), deflate_expansion,
            "deflate data (which expands at most 1032 to 1)"};
}

Need tiff_need(const OIIO::ImageSpec& spec, int bits)
{
    // Tiles are coded whole, past the frame's edge too.
    const bool tiled = spec.tile_width > 0 && spec.tile_height > 0;
    const std::uint64_t width =
        tiled ? ceil_div(std::uint64_t(spec.width), std::uint64_t(spec.tile_width)) * std::uint64_t(spec.tile_width)
              : std::uint64_t(spec.width);
    const std::uint64_t height =
        tiled ? ceil_div(std::uint64_t(spec.height), std::uint64_t(spec.tile_height)) * std::uint64_t(spec.tile_height)
              : std::uint64_t(spec.height);
    // A palette image keeps an index a pixel, and YCbCr may keep its colour at a lower resolution: a
    // sample a pixel is what they take at the least.
    const int photometric = spec.get_int_attribute("tiff:PhotometricInterpretation", -1);
    const std::uint64_t samples = photometric == 3 || photometric == 6 ? 1 : std::uint64_t(spec.nchannels);
    const std::uint64_t raw = height * row_bytes(width, samples, bits);
    switch (spec.get_int_attribute("tiff:Compression", 1)) {
    case 1: return {raw, 0, 0, ""};
    case 8:
    case 32946: return {0, raw, deflate_expansion, "deflate data (which expands at most 1032 to 1)"};
    // A code of at least 9 bits stands for a string of the decoder's table, at most 5119 bytes long.
    case 5: return {0, raw, 5119 * 8 / 9 + 1, "LZW data (whose codes of 9 bits or more stand for 5119 bytes at most)"};
    // A byte of count and a byte of value stand for at most 128 bytes.
    case 32773: return {0, raw, 64, "PackBits data (which expands at most 64 to 1)"};
    // Huffman-coded JPEG spends at least a bit on each 8 x 8 block.
    case 6:
    case 7: return {0, ceil_div(width, 8) * ceil_div(height, 8), 8, "JPEG data (a bit for each 8 x 8 block at least)"};
    // Fax coding spends at least a bit on each row.
    case 2:
    case 3:
    case 4: return {0, height, 8, "CCITT data (a bit for each row at least)"};
    default: return {};
    }
}

// EXR keeps each chunk (a band of rows, or a tile) behind an 8-byte entry of the offset table and a
// header of its own, its samples compressed by the file's method.
Need exr_need(const OIIO::ImageSpec& spec)
{
    std::string compression = spec.get_string_attribute("compression", "none");
    compression = compression.substr(0, compression.find(':'));
    std::uint64_t pixel_bytes = 0;
    for (int c = 0; c < spec.nchannels; ++c)
        pixel_bytes += spec.channelformat(c).size();
    const std::uint64_t width = std::uint64_t(spec.width), height = std::uint64_t(spec.height);
    const bool tiled = spec.tile_width > 0 && spec.tile_height > 0;
    const std::uint64_t rows = compression == "none" || compression == "rle" || compression == "zips" ? 1
                               : compression == "zip" || compression == "pxr24"                       ? 16
                               : compression == "dwab"                                                ? 256
                                                                                                      : 32;
    const std::uint64_t chunks =
        tiled ? ceil_div(width, std::uint64_t(spec.tile_width)) * ceil_div(height, std::uint64_t(spec.tile_height))
              : ceil_div(height, rows);
    const std::uint64_t tables = chunks * (8 + (tiled ? 20 : 8));
    const std::uint64_t raw = width * height * pixel_bytes;
    if (compression == "none")
        return {tables + raw, 0, 0, ""};
    Need need{tables, raw, 0, ""};
    if (compression == "rle")
        need.per_byte = 64, need.coding = "run-length data (which expands at most 64 to 1)";
    else if (compression == "zip" || compression == "zips")
        need.per_byte = deflate_expansion, need.coding = "deflate data (which expands at most 1032 to 1)";
    // PIZ's Huffman code with its runs of 256 values expands less than deflate.
    else if (compression == "piz")
        need.per_byte = deflate_expansion, need.coding = "PIZ data (which expands less than 1032 to 1)";
    // Deflate of samples cut from 32 to 24 bits.
    else if (compression == "pxr24")
        need.per_byte = deflate_expansion * 4 / 3, need.coding = "PXR24 data (which expands at most 1376 to 1)";
    // A flat 4 x 4 block of halves (32 bytes) in 3.
    else if (compression == "b44" || compression == "b44a")
        need.per_byte = 11, need.coding = "B44 data (which expands at most 32 to 3)";
    return need;
}

// The position of the first byte 0xFF of the file at or after `at`, or the file's size.
std::uint64_t next_marker_byte(FileBytes& file, std::uint64_t at)
{
    unsigned char chunk[65536];
    for (std::size_t read; (read = file.read(at, chunk, sizeof chunk)) > 0; at += read)
        if (const void* found = std::memchr(chunk, 0xFF, read))
            return at + std::uint64_t(static_cast<const unsigned char*>(found) - chunk);
    return file.size();
}

}  // namespace

std::string jpeg_size_fault(const fs::path& path)
{
    // The segments up to the frame header, walked by their lengths however far it comes (an Exif block,
    // ICC profile or XMP packet may put it past the first megabyte).
    FileBytes file(path);
    file.big_endian(true);
    if (file.number(0, 2) != std::uint64_t(0xFFD8))
        return "";
    for (std::uint64_t at = 2;;) {
        const auto marker = file.number(at, 2);
        if (!marker)
            return "";  // cut before a frame header: the decoder refuses it with its reason
        if (*marker >> 8 != 0xFF) {
            at = next_marker_byte(file, at);  // bytes between segments, which the decoder skips
            continue;
        }
        if (*marker == 0xFFFF) {  // a fill byte
            ++at;
            continue;
        }
        const unsigned code = unsigned(*marker & 0xFF);
        const auto length = file.number(at + 2, 2);
        if (!length || *length < 2)
            return "";
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame) {
            at += 2 + *length;
            continue;
        }
        // Arithmetic coding (frame headers C9 to CF) spends far less than a bit on a flat block: nothing
        // bounds its frame by the file's size.
        if (code >= 0xC9)
            return "its JPEG data is arithmetic-coded, which is not supported (write it Huffman-coded)";
        unsigned char header[5];
        if (file.read(at + 4, header, sizeof header) < sizeof header)
            return "";
        const std::uint64_t height = ordered_number(&header[1], 2, true), width = ordered_number(&header[3], 2, true);
        const Need need{0, ceil_div(width, 8) * ceil_div(height, 8), 8,
                        "JPEG data (a bit for each 8 x 8 block at least)"};
        return held_fault(width, height, header[0], need, file.size());
    }
}

std::string size_fault(const OIIO::ImageInput& in, const fs::path& path, int bits, std::uint64_t dpx_needed,
                       int frame_pixel_bytes)
{
    const OIIO::ImageSpec& spec = in.spec();
    const std::string size = std::to_string(spec.width) + " x " + std::to_string(spec.height);
    if (spec.width < 1 || spec.height < 1)
        return "it declares an empty frame (" + size + ")";
    const std::uint64_t width = std::uint64_t(spec.width), height = std::uint64_t(spec.height);
    const std::uint64_t pixels = width * height;
    if (pixels > max_pixels)
        return "it declares " + size + " pixels, more than the " + std::to_string(max_pixels) + " this renderer takes";
    const std::uint64_t row =
        std::max<std::uint64_t>(spec.scanline_bytes(true), width * std::uint64_t(frame_pixel_bytes));
    if (row > max_row_bytes)
        return "its rows of " + std::to_string(row) + " bytes are more than the decoder takes (" +
               std::to_string(max_row_bytes) + ")";
    if (spec.tile_width > 0 && spec.tile_bytes(true) > max_row_bytes)
        return "its tiles of " + std::to_string(spec.tile_bytes(true)) + " bytes are more than the decoder takes (" +
               std::to_string(max_row_bytes) + ")";

    FileBytes file(path);
    const std::string format = in.format_name();
    const Need need = format == "dpx"       ? Need{dpx_needed, 0, 0, ""}
                      : format == "png"     ? png_need(file, width, height)
                      : format == "tiff"    ? tiff_need(spec, bits)
                      : format == "openexr" ? exr_need(spec)
                                            : Need{};
    return held_fault(width, height, bits, need, file.size());
}

}  // namespace vantelor::ofxrender
