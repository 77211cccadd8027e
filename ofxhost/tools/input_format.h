#pragma once
// The formats the renderer reads, told by a file's first bytes, never by its name: each has a checked
// header walk and a bound on what its codings may take. Any other file is refused, so that no decoder the
// image library would pick by the name (or by trying them all) makes a frame of what it has not checked.

#include <filesystem>
#include <string>

namespace vantelor::ofxrender {

// The formats the renderer reads, for messages.
inline constexpr const char* read_formats = "EXR, DPX, Cineon, TIFF, PNG and JPEG";

// The image library's name of the format of the file at `path` ("openexr", "dpx", "cineon", "tiff", "png"
// or "jpeg"), or "" when it begins as none of them.
std::string input_format(const std::filesystem::path& path);

}  // namespace vantelor::ofxrender
