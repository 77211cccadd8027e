#include "tiff_header.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include <zlib.h>

namespace vantelor::ofxrender {

namespace {

constexpr std::uint16_t bits_per_sample = 258;
constexpr std::uint16_t samples_per_pixel = 277;
constexpr std::uint16_t compression = 259;
constexpr std::uint16_t photometric = 262;
constexpr std::uint16_t strip_offsets = 273, strip_byte_counts = 279;
constexpr std::uint16_t tile_offsets = 324, tile_byte_counts = 325;

// Bytes of the file read in the byte order its header shows, each read bounded by the file's size.
class Reader {
public:
    explicit Reader(const std::filesystem::path& path) : file_(path, std::ios::binary)
    {
        std::error_code error;
        size_ = std::filesystem::file_size(path, error);
        if (error)
            size_ = 0;
    }

    void big_endian(bool big) { big_endian_ = big; }

    // The `bytes` (at most 8) bytes at `at` as one unsigned number; nothing when they lie past the end.
    std::optional<std::uint64_t> number(std::uint64_t at, int bytes)
    {
        if (at > size_ || size_ - at < std::uint64_t(bytes))
            return std::nullopt;
        unsigned char data[8];
        file_.seekg(std::streamoff(at));
        if (!file_.read(reinterpret_cast<char*>(data), bytes))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(data[i]) << (big_endian_ ? 8 * (bytes - 1 - i) : 8 * i);
        return value;
    }

    std::uint64_t size() const { return size_; }

    // Reads `bytes` bytes at `at` into `data`; the caller keeps them within the file.
    bool read(std::uint64_t at, char* data, std::uint64_t bytes)
    {
        file_.seekg(std::streamoff(at));
        return bool(file_.read(data, std::streamsize(bytes)));
    }

private:
    std::ifstream file_;
    std::uint64_t size_ = 0;
    bool big_endian_ = false;
};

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
std::vector<std::uint64_t> integers(Reader& file, const Entry& entry, int offset_bytes)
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

// Why the zlib stream of `bytes` bytes at `at` does not inflate to its end, or "". The decoder stops once
// its buffer is full and never sees a damaged stream's checksum fail: it would give a wrong picture. Small
// fixed buffers keep memory bounded; time stays linear in the stream's size.
std::string inflate_fault(Reader& file, std::uint64_t at, std::uint64_t bytes)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "cannot inflate its data";
    char in[16384];
    unsigned char out[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0) {
            if (bytes == 0)
                break;
            const auto chunk = std::min<std::uint64_t>(bytes, sizeof in);
            if (!file.read(at, in, chunk)) {
                status = Z_STREAM_ERROR;
                break;
            }
            at += chunk, bytes -= chunk;
            stream.next_in = reinterpret_cast<Bytef*>(in);
            stream.avail_in = uInt(chunk);
        }
        stream.next_out = out;
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            status = Z_OK;
    }
    const std::string message = stream.msg ? stream.msg : "";
    inflateEnd(&stream);
    if (status == Z_STREAM_END)
        return "";
    if (status == Z_OK)
        return "its data ends before its zlib stream";
    return "its zlib stream is damaged" + (message.empty() ? std::string() : " (" + message + ")");
}

}  // namespace

std::string tiff_fault(const std::filesystem::path& path)
{
    Reader file(path);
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
    std::optional<std::uint64_t> compression_value, photometric_value;
    Entry offsets, byte_counts;
    for (std::uint64_t i = 0; i < *entries; ++i) {
        const std::uint64_t at = first + i * std::uint64_t(entry_bytes);
        const auto tag = file.number(at, 2), type = file.number(at + 2, 2);
        const auto count = file.number(at + 4, offset_bytes);
        if (!tag || !type || !count)
            return "";
        if (*tag == bits_per_sample && !sizes) {
            sizes = *count;
        } else if (*tag == samples_per_pixel && !samples_seen) {
            // One value, kept in the entry itself; any other form is left to the decoder to refuse.
            const int bytes = integer_bytes(*type);
            if (*count != 1 || bytes == 0 || bytes > offset_bytes)
                return "";
            const auto value = file.number(at + 4 + std::uint64_t(offset_bytes), bytes);
            if (!value)
                return "";
            samples = *value;
            samples_seen = true;
        } else if ((*tag == compression && !compression_value) || (*tag == photometric && !photometric_value)) {
            const int bytes = integer_bytes(*type);
            if (*count != 1 || bytes == 0 || bytes > offset_bytes)
                continue;
            (*tag == compression ? compression_value : photometric_value) =
                file.number(at + 4 + std::uint64_t(offset_bytes), bytes);
        } else if (*tag == strip_offsets || *tag == tile_offsets) {
            offsets = {*type, *count, at + 4 + std::uint64_t(offset_bytes)};
        } else if (*tag == strip_byte_counts || *tag == tile_byte_counts) {
            byte_counts = {*type, *count, at + 4 + std::uint64_t(offset_bytes)};
        }
    }
    if (photometric_value && !known_photometric(*photometric_value))
        return "the TIFF's photometric interpretation " + std::to_string(*photometric_value) +
               " is unknown: the meaning of its colours is not known";
    if (sizes && *sizes != 1 && *sizes != samples)
        return "the TIFF lists " + std::to_string(*sizes) + " sample sizes for " + std::to_string(samples) +
               (samples == 1 ? " sample a pixel" : " samples a pixel");
    // Deflate, as registered and in its older code.
    if (compression_value != std::uint64_t(8) && compression_value != std::uint64_t(32946))
        return "";
    const std::vector<std::uint64_t> starts = integers(file, offsets, offset_bytes);
    const std::vector<std::uint64_t> lengths = integers(file, byte_counts, offset_bytes);
    for (std::size_t i = 0; i < starts.size() && i < lengths.size(); ++i) {
        // Empty or out-of-file strips are left to the decoder, which refuses them with its own reason.
        if (lengths[i] == 0 || starts[i] > file.size() || file.size() - starts[i] < lengths[i])
            continue;
        if (const std::string fault = inflate_fault(file, starts[i], lengths[i]); !fault.empty())
            return "the TIFF's compressed block " + std::to_string(i) + " is unreadable: " + fault;
    }
    return "";
}

}  // namespace vantelor::ofxrender
