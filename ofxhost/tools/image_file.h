#pragma once
// Image files as the renderer reads and writes them: EXR, DPX, Cineon, TIFF, PNG and JPEG, told by their
// content, read through OpenImageIO as RGBA in OpenFX layout (rows bottom-up) of the file's depth class; written back
// in the format of the file name, in place of the old file only once the new one is whole.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "vantelor/ofxhost/image.h"

namespace vantelor::ofxrender {

struct ImageFile {
    // RGBA: bytes for 8-bit files, shorts for 16-bit (and 10- or 12-bit), floats for the rest; colour
    // premultiplied by alpha where the file keeps it so, straight where it keeps it straight, opaque
    // without alpha.
    ofxhost::HostImage image;
    std::string depth;   // the image's OpenFX depth (kept when the image moves on)
    int bits = 0;        // bits a sample in the file (10 for a 10-bit DPX)
    bool half = false;   // a file of half floats
    bool grey = false;   // one grey channel (and maybe alpha)
    bool alpha = false;  // whether the file had an alpha channel
};

class ImageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ImageFileError with the decoder's reason for a truncated, corrupt or unsupported file, with the formats
// read for a file of another format (whatever its name), with what the
// path names when it is missing or no file (a folder, FIFO or device, refused unopened), or with the
// frame's size when it does not fit in memory.
ImageFile read_image(const std::filesystem::path& path);

// What a read or render says when memory runs out: "the frame (W x H, N bytes) did not fit in memory".
std::string frame_did_not_fit(int width, int height, std::uint64_t bytes);

// What a file is written as: "" (as the input suggests), "half", "float", "8" or "16".
struct OutputFormat {
    std::string depth;
};

// Before rendering: the folder exists and is writable, the format is known and holds the depth asked for
// and the input's alpha. ImageFileError with the reason otherwise.
void check_output(const std::filesystem::path& path, const ImageFile& input, const OutputFormat& format);

// Writes an image of any depth and components. EXR keeps floats (half when the input was half), PNG, TIFF
// and DPX keep 16 bits (TIFF floats too, DPX the input's 10 or 12 bits), the rest take 8. Grey input stays
// grey while the colour stays grey; alpha is written when the input had it or the effect produced one, and
// the format holds it; colour is premultiplied for EXR and straight for the rest, whatever the image's
// premultiplication. The file is written under a temporary name beside `path` and renamed over it when
// complete: a failed write leaves an existing file as it was. ImageFileError with the encoder's reason.
void write_image(const std::filesystem::path& path, const ofxhost::HostImage& image, const ImageFile& input,
                 const OutputFormat& format);

}  // namespace vantelor::ofxrender
