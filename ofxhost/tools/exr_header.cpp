#include "exr_header.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "file_bytes.h"

namespace vantelor::ofxrender {

namespace {

constexpr std::uint64_t exr_magic = 20000630;
constexpr std::uint64_t multipart_flag = 0x1000;

// The text ending in a zero byte at `at` (names and type names take at most 255 bytes), `at` moved past
// it; nothing when no zero byte ends it in time.
std::optional<std::string> text_at(FileBytes& file, std::uint64_t& at)
{
    char bytes[256];
    const std::size_t read = file.read(at, reinterpret_cast<unsigned char*>(bytes), sizeof bytes);
    const void* end = std::memchr(bytes, 0, read);
    if (!end)
        return std::nullopt;
    const std::string text(bytes, std::size_t(static_cast<const char*>(end) - bytes));
    at += text.size() + 1;
    return text;
}

}  // namespace

std::string exr_header_fault(const std::filesystem::path& path)
{
    FileBytes file(path);
    if (file.number(0, 4) != exr_magic)
        return "";
    const auto version = file.number(4, 4);
    if (!version)
        return "";
    // A file of several parts keeps a header for each, and an empty header after the last.
    const bool parts = (*version & multipart_flag) != 0;
    bool header_start = true;
    for (std::uint64_t at = 8;;) {
        const auto name = text_at(file, at);
        if (!name)
            return "";
        if (name->empty()) {
            if (!parts || header_start)
                return "";
            header_start = true;
            continue;
        }
        header_start = false;
        const auto type = text_at(file, at);
        const auto size = type ? file.number(at, 4) : std::nullopt;
        if (!size)
            return "";
        at += 4;
        if (*size > file.size() - at)
            return "its header attribute " + *name + " (" + *type + ") declares a value of " +
                   std::to_string(std::int32_t(std::uint32_t(*size))) + " bytes, but the file holds " +
                   std::to_string(file.size() - at) + " after it";
        at += *size;
    }
}

}  // namespace vantelor::ofxrender
