#pragma once
// The fields of a DPX header that the decoder trusts, checked against the file before the decoder opens
// it: on a damaged field the decoder allocates gigabytes, stops the process on an assertion, or reads
// other bytes than the samples as pixels.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantelor::ofxrender {

struct DpxLayout {
    // Why the file cannot be read as its header says, or "": user data past the end of the file, samples
    // that start inside the headers or at an undefined offset, a bit depth, packing or descriptor the format
    // does not know, YCbCr or signed samples, grey 10-bit samples filled into words, or a line of 10-bit
    // samples filled into words whose last word holds one sample.
    std::string fault;
    // Bytes from the start of the file to the end of the last line of samples (0 when it is no DPX file).
    std::uint64_t needed = 0;
};

// The layout of the first image element of the DPX file at `path`, the one the decoder reads.
DpxLayout dpx_layout(const std::filesystem::path& path);

}  // namespace vantelor::ofxrender
