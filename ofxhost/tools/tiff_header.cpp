#include "tiff_header.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <zlib.h>

#include "file_bytes.h"
#include "vantelor/platform/cores.h"

namespace vantelor::ofxrender {

namespace {

constexpr std::uint16_t image_width = 256, image_length = 257;
constexpr std::uint16_t bits_per_sample = 258;
constexpr std::uint16_t samples_per_pixel = 277;
constexpr std::uint16_t compression = 259;
constexpr std::uint16_t photometric = 262;
constexpr std::uint16_t strip_offsets = 273, rows_per_strip = 278, strip_byte_counts = 279;
constexpr std::uint16_t planar_configuration = 284;
constexpr std::uint16_t tile_width = 322, tile_length = 323, tile_offsets = 324, tile_byte_counts = 325;

// Bytes a value of the field type `type` takes, for the integer types a count of samples is kept in; 0
// for the others.
int integer_bytes(std::uint64_t type)
{
    switch (type) {
    case 1: return 1;   // BYTE
    case 3: return 2;   // SHORT
    case 4: return 4;   // LONG
    case 16: return 8;  // LONG8
    default: return 0;
    }
}

// Photometric interpretations whose colours have a known meaning.
bool known_photometric(std::uint64_t value)
{
    switch (value) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:  // baseline and extensions
    case 32803:
    case 32844:
    case 32845:
    case 34892:  // CFA, LogL, LogLuv, linear raw
        return true;
    default: return false;
    }
}

// An entry's type, count and the file position of its values (in the entry when they fit there).
struct Entry {
    std::uint64_t type = 0, count = 0, values = 0;
};

// The `count` integer values of `entry`; empty when they are no integers or lie outside the file.
std::vector<std::uint64_t> integers(FileBytes& file, const Entry& entry, int offset_bytes)
{
    const int bytes = integer_bytes(entry.type);
    if (bytes == 0 || entry.count > file.size() / std::uint64_t(bytes))
        return {};
    std::uint64_t at = entry.values;
    if (entry.count * std::uint64_t(bytes) > std::uint64_t(offset_bytes)) {
        const auto pointer = file.number(entry.values, offset_bytes);
        if (!pointer)
            return {};
        at = *pointer;
    }
    std::vector<std::uint64_t> values;
    values.reserve(entry.count);
    for (std::uint64_t i = 0; i < entry.count; ++i) {
        const auto value = file.number(at + i * std::uint64_t(bytes), bytes);
        if (!value)
            return {};
        values.push_back(*value);
    }
    return values;
}

// Why the zlib stream of `bytes` bytes at `at` does not inflate to its end within `limit` bytes, or "".
// The decoder stops once its buffer is full and never sees a damaged stream's checksum fail: it would give
// a wrong picture. Inflating stops at the block's bytes, so that a stream that would inflate to gigabytes
// costs no more than a sound one; small fixed buffers keep memory bounded.
std::string inflate_fault(FileBytes& file, std::uint64_t at, std::uint64_t bytes, std::uint64_t limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "cannot inflate its data";
    unsigned char in[65536];
    unsigned char out[262144];
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0) {
            if (bytes == 0)
                break;
            const std::size_t chunk = file.read(at, in, std::size_t(std::min<std::uint64_t>(bytes, sizeof in)));
            if (chunk == 0) {
                status = Z_STREAM_ERROR;
                break;
            }
            at += chunk, bytes -= chunk;
            stream.next_in = in;
            stream.avail_in = uInt(chunk);
        }
        // One byte past the limit tells an overrun from a stream that ends there.
        stream.next_out = out;
        stream.avail_out = uInt(std::min<std::uint64_t>(sizeof out, limit + 1 - stream.total_out));
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            status = Z_OK;
        if (stream.total_out > limit)
            break;
    }
    const std::string message = stream.msg ? stream.msg : "";
    const std::uint64_t out_bytes = stream.total_out;
    inflateEnd(&stream);
    if (out_bytes > limit)
        return "its zlib stream holds more than the " + std::to_string(limit) + " bytes of its rows";
    if (status == Z_STREAM_END)
        return "";
    if (status == Z_OK)
        return "its data ends before its zlib stream";
    return "its zlib stream is damaged" + (message.empty() ? std::string() : " (" + message + ")");
}

// Why the LZW codes of `bytes` bytes at `at` do not decode to an end code within `limit` bytes, or "".
// LZW keeps no checksum, and the decoder drops what a damaged strip gives past its rows: a code the table
// does not hold yet, a stream with no end code, or more bytes than the block holds are refused. Codes of 9
// to 12 bits, most significant bit first, widened one code early, as TIFF writes them; the old form, least
// significant bit first, is left to the decoder.
std::string lzw_fault(FileBytes& file, std::uint64_t at, std::uint64_t bytes, std::uint64_t limit)
{
    constexpr unsigned clear = 256, end = 257;
    unsigned char in[65536];
    std::size_t held = 0, used = 0;
    std::uint32_t bits = 0;
    int bit_count = 0;
    // The length of each table entry's string: enough to count the bytes the codes give.
    std::uint32_t length[4096];
    unsigned next = 258, width = 9;
    bool first = true;
    std::uint64_t out = 0;
    for (unsigned previous = clear;;) {
        while (bit_count < int(width)) {
            if (used == held) {
                if (bytes == 0)
                    return "its data ends before its LZW end code";
                held = file.read(at, in, std::size_t(std::min<std::uint64_t>(bytes, sizeof in)));
                if (held == 0)
                    return "its data ends before its LZW end code";
                if (first && held >= 2 && in[0] == 0 && (in[1] & 1))
                    return "";  // the old form
                first = false;
                at += held, bytes -= held, used = 0;
            }
            bits = bits << 8 | in[used++];
            bit_count += 8;
        }
        const unsigned code = (bits >> (bit_count - int(width))) & ((1u << width) - 1);
        bit_count -= int(width);
        if (code == end)
            return "";
        if (code == clear) {
            next = 258, width = 9, previous = clear;
            continue;
        }
        // After a clear code comes a byte; later codes are at most the next entry of the table.
        if (previous == clear ? code > end : code > next)
            return "its LZW data holds a code (" + std::to_string(code) + ") its table does not";
        const std::uint32_t size = code < clear ? 1 : code == next ? length[previous] + 1 : length[code];
        if (previous != clear && next < 4096) {
            length[next] = (previous < clear ? 1 : length[previous]) + 1;
            ++next;
        }
        if (next + 1 >= (1u << width) && width < 12)
            ++width;
        out += size;
        if (out > limit)
            return "its LZW data holds more than the " + std::to_string(limit) + " bytes of its rows";
        previous = code;
    }
}

// The bytes a decoded strip or tile of the image holds at the most: a whole strip of rows (a writer may fill
// the last one out) or a whole tile, of every sample of a pixel or, planes kept apart, of one. The
// decoder takes no more of a block; a stream that gives more is damaged.
template <class Field>
std::uint64_t block_bytes(const Field& field, const std::vector<std::uint64_t>& bits, std::uint64_t samples)
{
    // The frame's size was checked before; a damaged field is kept from overflowing here.
    const auto at_most_32 = [](std::uint64_t v) { return std::min<std::uint64_t>(v, 0xFFFFFFFF); };
    const std::uint64_t sample_bits = at_most_32(bits.empty() ? 1 : bits.front());
    const std::uint64_t per_pixel = field(planar_configuration) == std::uint64_t(2) ? 1 : at_most_32(samples);
    const std::uint64_t height = field(image_length).value_or(0);
    const auto tile = field(tile_width);
    const std::uint64_t width = at_most_32(tile ? *tile : field(image_width).value_or(0));
    const std::uint64_t rows =
        at_most_32(tile ? field(tile_length).value_or(0) : std::min(field(rows_per_strip).value_or(height), height));
    const unsigned __int128 bytes = ((unsigned __int128)width * per_pixel * sample_bits + 7) / 8 * rows;
    return bytes > ~std::uint64_t(0) ? ~std::uint64_t(0) : std::uint64_t(bytes);
}

}  // namespace

std::string tiff_fault(const std::filesystem::path& path)
{
    FileBytes file(path);
    const auto order = file.number(0, 2);
    if (!order || (*order != 0x4949 && *order != 0x4D4D))
        return "";
    file.big_endian(*order == 0x4D4D);
    const auto version = file.number(2, 2);
    if (!version || (*version != 42 && *version != 43))
        return "";
    // Classic TIFF: 32-bit offsets, 16-bit entry counts, 12-byte entries; BigTIFF: 64, 64 and 20.
    const bool big = *version == 43;
    const int offset_bytes = big ? 8 : 4, count_bytes = big ? 8 : 2, entry_bytes = big ? 20 : 12;
    if (big && file.number(4, 2) != std::uint64_t(8))
        return "";
    const auto directory = file.number(big ? 8 : 4, offset_bytes);
    if (!directory)
        return "";
    // A directory holds at most 65535 entries in either form (the decoder refuses more): a damaged count
    // is not walked through.
    const auto entries = file.number(*directory, count_bytes);
    const std::uint64_t first = *directory + std::uint64_t(count_bytes);
    if (!entries || *entries > 0xFFFF || first > file.size() ||
        (file.size() - first) / std::uint64_t(entry_bytes) < *entries)
        return "";

    std::optional<std::uint64_t> sizes;
    std::uint64_t samples = 1;
    bool samples_seen = false;
    // Fields of one value kept in the entry itself, by tag; the first entry of a tag counts.
    std::map<std::uint64_t, std::uint64_t> single;
    Entry offsets, byte_counts, bits;
    for (std::uint64_t i = 0; i < *entries; ++i) {
        const std::uint64_t at = first + i * std::uint64_t(entry_bytes);
        const auto tag = file.number(at, 2), type = file.number(at + 2, 2);
        const auto count = file.number(at + 4, offset_bytes);
        if (!tag || !type || !count)
            return "";
        const std::uint64_t values = at + 4 + std::uint64_t(offset_bytes);
        if (*tag == bits_per_sample && !sizes) {
            sizes = *count;
            bits = {*type, *count, values};
        } else if (*tag == samples_per_pixel && !samples_seen) {
            // One value, kept in the entry itself; any other form is left to the decoder to refuse.
            const int bytes = integer_bytes(*type);
            if (*count != 1 || bytes == 0 || bytes > offset_bytes)
                return "";
            const auto value = file.number(values, bytes);
            if (!value)
                return "";
            samples = *value;
            samples_seen = true;
        } else if (*tag == strip_offsets || *tag == tile_offsets) {
            offsets = {*type, *count, values};
        } else if (*tag == strip_byte_counts || *tag == tile_byte_counts) {
            byte_counts = {*type, *count, values};
        } else if (const int bytes = integer_bytes(*type);
                   *count == 1 && bytes > 0 && bytes <= offset_bytes && !single.count(*tag)) {
            if (const auto value = file.number(values, bytes))
                single[*tag] = *value;
        }
    }
    const auto field = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
        const auto found = single.find(tag);
        return found == single.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    };
    const auto photometric_value = field(photometric);
    if (photometric_value && !known_photometric(*photometric_value))
        return "the TIFF's photometric interpretation " + std::to_string(*photometric_value) +
               " is unknown: the meaning of its colours is not known";
    if (sizes && *sizes != 1 && *sizes != samples)
        return "the TIFF lists " + std::to_string(*sizes) + " sample sizes for " + std::to_string(samples) +
               (samples == 1 ? " sample a pixel" : " samples a pixel");
    // Deflate, as registered and in its older code, and LZW: their blocks are decoded here.
    const auto compression_value = field(compression);
    const bool deflate = compression_value == std::uint64_t(8) || compression_value == std::uint64_t(32946);
    if (!deflate && compression_value != std::uint64_t(5))
        return "";
    const std::uint64_t block = block_bytes(field, integers(file, bits, offset_bytes), samples);
    const std::vector<std::uint64_t> starts = integers(file, offsets, offset_bytes);
    const std::vector<std::uint64_t> lengths = integers(file, byte_counts, offset_bytes);
    // The blocks are checked on the process's cores at once, so that the check adds a small part to the
    // read, which decodes them again one after another. The first damaged block is named; blocks after one
    // found damaged are skipped.
    const std::size_t count = std::min(starts.size(), lengths.size());
    std::vector<std::string> faults(count);
    std::atomic<std::size_t> next{0}, first_fault{count};
    const auto check = [&] {
        FileBytes blocks(path);
        for (std::size_t i; (i = next++) < count && i < first_fault;) {
            // Empty or out-of-file blocks are left to the decoder, which refuses them with its own reason.
            if (lengths[i] == 0 || starts[i] > blocks.size() || blocks.size() - starts[i] < lengths[i])
                continue;
            faults[i] = deflate ? inflate_fault(blocks, starts[i], lengths[i], block)
                                : lzw_fault(blocks, starts[i], lengths[i], block);
            for (std::size_t first = first_fault; !faults[i].empty() && i < first;)
                first_fault.compare_exchange_weak(first, i);
        }
    };
    std::vector<std::thread> helpers(std::min<std::size_t>(platform::usable_cores(), count) - (count > 0));
    for (std::thread& helper : helpers)
        helper = std::thread(check);
    check();
    for (std::thread& helper : helpers)
        helper.join();
    if (first_fault < count)
        return "the TIFF's compressed block " + std::to_string(first_fault) + " is unreadable: " + faults[first_fault];
    return "";
}

}  // namespace vantelor::ofxrender
