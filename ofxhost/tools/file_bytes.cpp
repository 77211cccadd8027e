/*
 * Reads a file at chosen positions: the size is taken once at opening, read clips to it, and
 * number accepts only a full read.
 */
#include "file_bytes.h"

#include <algorithm>

namespace vantelor::ofxrender {

std::uint64_t ordered_number(const unsigned char* bytes, int count, bool big_endian)
{
    std::uint64_t value = 0;
    // Bytes 01 02 give 258 in big-endian order and 513 in little-endian.
    for (int i = 0; i < count; ++i)
        value |= std::uint64_t(bytes[i]) << (big_endian ? 8 * (count - 1 - i) : 8 * i);
    return value;
}

FileBytes::FileBytes(const std::filesystem::path& path) : file_(path, std::ios::binary)
{
    std::error_code error;
    size_ = std::filesystem::file_size(path, error);
    // Size 0 makes every later read return 0 bytes.
    if (error || !file_)
        size_ = 0;
}

std::optional<std::uint64_t> FileBytes::number(std::uint64_t at, int count)
{
    unsigned char data[8];
    if (read(at, data, std::size_t(count)) != std::size_t(count))
        return std::nullopt;
    return ordered_number(data, count, big_endian_);
}

std::size_t FileBytes::read(std::uint64_t at, unsigned char* data, std::size_t count)
{
    if (at >= size_)
        return 0;
    // The check above keeps the subtraction from wrapping; 4 bytes asked at 8 of 10 become 2.
    count = std::size_t(std::min<std::uint64_t>(count, size_ - at));
    // An earlier short read leaves failbit set, and seekg would then not move.
    file_.clear();
    file_.seekg(std::streamoff(at));
    file_.read(reinterpret_cast<char*>(data), std::streamsize(count));
    return std::size_t(std::max<std::streamsize>(file_.gcount(), 0));
}

}  // namespace vantelor::ofxrender
