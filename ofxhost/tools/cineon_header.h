#pragma once
// The fields of a Cineon header that the decoder trusts, checked against the file before the decoder
// opens it: on a damaged field the decoder allocates gigabytes for user data, stops the process on an
// assertion, or reads other bytes than the samples as pixels.

#include <filesystem>
#include <string>

namespace vantelor::ofxrender {

// Why the Cineon file at `path` cannot be read as its header says, or "" (also when it is no Cineon
// file): user data past the end of the file, samples that start inside the headers, channels of bit
// depths or sizes that differ or that the decoder does not read, an orientation, packing, interleave,
// padding or sign it does not read, or fewer bytes than the samples take.
std::string cineon_fault(const std::filesystem::path& path);

}  // namespace vantelor::ofxrender
