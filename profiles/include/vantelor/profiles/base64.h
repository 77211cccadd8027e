#pragma once
// Lenient base64 decoding of the LUT items of XMP profile files: never fails, skips every byte outside
// the standard alphabet ("=" and the URL-safe "-" and "_" included), and a final group of k values
// (k = 2 or 3) gives k - 1 bytes.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantelor {

/// Empties `output`, then appends the decoded bytes of `input`.
void base64_decode(std::string_view input, std::vector<std::uint8_t>& output);

}  // namespace vantelor
