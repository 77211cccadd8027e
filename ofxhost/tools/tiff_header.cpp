#include "tiff_header.h"

#include <cstdint>
#include <fstream>
#include <optional>

namespace vantelor::ofxrender {

namespace {

constexpr std::uint16_t bits_per_sample = 258;
constexpr std::uint16_t samples_per_pixel = 277;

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
        }
    }
    if (!sizes || *sizes == 1 || *sizes == samples)
        return "";
    return "the TIFF lists " + std::to_string(*sizes) + " sample sizes for " + std::to_string(samples) +
           (samples == 1 ? " sample a pixel" : " samples a pixel");
}

}  // namespace vantelor::ofxrender
