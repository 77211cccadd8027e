#pragma once
// The fields of a TIFF's first image directory that the decoder does not check against each other,
// checked before the decoder opens the file: with them in conflict it guesses a layout and reads the
// samples as another picture.

#include <filesystem>
#include <string>

namespace vantelor::ofxrender {

// Why the first image of the TIFF file at `path` cannot be read as its directory says, or "": a list of
// sample sizes that is neither one size for all samples nor one for each. "" too when it is no TIFF file
// or its directory lies outside the file, which the decoder refuses with its own reason.
std::string tiff_fault(const std::filesystem::path& path);

}  // namespace vantelor::ofxrender
