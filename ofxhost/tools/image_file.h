#pragma once
// Image files as the renderer reads and writes them: any format OpenCV reads, as float RGBA in
// OpenFX layout (rows bottom-up); written back in the format and a depth that fits the file name.

#include <filesystem>
#include <stdexcept>

#include "vantelor/ofxhost/image.h"

namespace vantelor::ofxrender {

struct ImageFile {
  ofxhost::HostImage image;  // float RGBA, components 0..1 for integer files
  int depth = 0;             // the file's OpenCV depth (CV_8U, CV_16U, CV_32F ...)
  bool alpha = false;        // whether the file had an alpha channel
};

class ImageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

ImageFile read_image(const std::filesystem::path& path);

// Writes float RGBA: EXR as 32-bit float, PNG and TIFF with the input's integer depth (16-bit for float
// input), JPEG as 8-bit without alpha; alpha only when the input had it.
void write_image(const std::filesystem::path& path, const ofxhost::HostImage& image, int input_depth, bool alpha);

}  // namespace vantelor::ofxrender
