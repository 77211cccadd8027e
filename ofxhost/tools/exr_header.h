#pragma once
// The attribute sizes of an EXR header, checked against the file before the decoder opens it: the decoder
// allocates an attribute's value by its size field before it reads it, so a damaged size makes a file of a
// few hundred bytes take gigabytes before its data runs out.

#include <filesystem>
#include <string>

namespace vantelor::ofxrender {

// Why the EXR file at `path` cannot hold the attributes its headers declare, or "" when it may (or it is
// no EXR file, or its headers are damaged otherwise, which the decoder refuses with its own reason).
std::string exr_header_fault(const std::filesystem::path& path);

}  // namespace vantelor::ofxrender
