#pragma once
// The fields and compressed data of a TIFF's first image directory that the decoder does not check,
// checked before the decoder reads the pixels: with them in conflict or damaged it guesses a layout, or a
// meaning of the colours, or decodes a broken stream, and gives another picture.

#include <filesystem>
#include <string>

namespace vantelor::ofxrender {

// Why the first image of the TIFF file at `path` cannot be read as its directory says, or "": an unknown
// photometric interpretation, a list of sample sizes that is neither one size for all samples nor one for
// each, or a deflate strip or tile whose zlib stream does not inflate cleanly to its end. "" too when it is no TIFF
// file or its directory lies outside the file, which the decoder refuses with its own reason.
std::string tiff_fault(const std::filesystem::path& path);

}  // namespace vantelor::ofxrender
