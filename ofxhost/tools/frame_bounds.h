#pragma once
// What a file may claim of a frame before anything of the frame's size is allocated: no more pixels than
// the renderer takes, rows and tiles the decoder can handle, and no more samples than the file's bytes can
// encode in its format and compression. A damaged size field otherwise makes the decoder, or the frame,
// take gigabytes for a file of a few hundred bytes before its data runs out.

#include <cstdint>
#include <filesystem>
#include <string>

#include <OpenImageIO/imageio.h>

namespace vantelor::ofxrender {

// Why the JPEG file at `path` cannot code the frame its header declares, or "" when it may (or it is no
// JPEG file). Checked before the decoder opens the file: for a progressive file the decoder takes a
// buffer of the whole frame's coefficients as it opens it.
std::string jpeg_size_fault(const std::filesystem::path& path);

// Why the file at `path`, opened as `in`, cannot hold the frame it declares, or "" when it may. `bits` is
// the bits a sample of the file, `dpx_needed` the bytes a DPX file's layout takes and `frame_pixel_bytes`
// the bytes a pixel of the frame the file is read into.
std::string size_fault(const OIIO::ImageInput& in, const std::filesystem::path& path, int bits,
                       std::uint64_t dpx_needed, int frame_pixel_bytes);

}  // namespace vantelor::ofxrender
