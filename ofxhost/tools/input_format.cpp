/*
 * Matches the first eight bytes of a file against a table of fixed signatures and returns the
 * image library's format name from the first row that fits, or an empty string.
 */
#include "input_format.h"

#include <cstring>

#include "file_bytes.h"

namespace vantelor::ofxrender {

std::string input_format(const std::filesystem::path& path)
{
    static const struct {
        const char* format;
        unsigned char magic[8];
        std::size_t size;
    } formats[] = {
        {"openexr", {0x76, 0x2F, 0x31, 0x01}, 4}, {"dpx", {'S', 'D', 'P', 'X'}, 4},
        {"dpx", {'X', 'P', 'D', 'S'}, 4},         {"cineon", {0x80, 0x2A, 0x5F, 0xD7}, 4},
        {"cineon", {0xD7, 0x5F, 0x2A, 0x80}, 4},  {"tiff", {'I', 'I', 42, 0}, 4},
        {"tiff", {'M', 'M', 0, 42}, 4},           {"tiff", {'I', 'I', 43, 0}, 4},  // BigTIFF
        {"tiff", {'M', 'M', 0, 43}, 4},           {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 8},
        {"jpeg", {0xFF, 0xD8, 0xFF}, 3},
    };
    unsigned char head[8] = {};
    const std::size_t read = FileBytes(path).read(0, head, sizeof head);
    // A short file can match only rows no longer than what was read: the three bytes FF D8 FF
    // suffice for jpeg, an empty file matches nothing.
    for (const auto& f : formats)
        if (read >= f.size && std::memcmp(head, f.magic, f.size) == 0)
            return f.format;
    return "";
}

}  // namespace vantelor::ofxrender
