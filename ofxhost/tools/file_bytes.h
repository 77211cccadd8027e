#pragma once
// Bytes of an input file read where a header walk asks, each read bounded by the file's size, and the
// numbers in them in the byte order the file keeps: the one reader of the renderer's header checks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vantelor::ofxrender {

// The `count` (at most 8) bytes at `bytes` as one unsigned number, most significant first when `big_endian`.
std::uint64_t ordered_number(const unsigned char* bytes, int count, bool big_endian);

class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    void big_endian(bool big) { big_endian_ = big; }

    // The `count` (at most 8) bytes at `at` as one number in the file's byte order; nothing when they lie
    // past the end.
    std::optional<std::uint64_t> number(std::uint64_t at, int count);

    // Reads up to `count` bytes at `at` into `data`: how many the file held there.
    std::size_t read(std::uint64_t at, unsigned char* data, std::size_t count);

private:
    std::ifstream file_;
    std::uint64_t size_ = 0;
    bool big_endian_ = false;
};

}  // namespace vantelor::ofxrender
