#pragma once
// Host-side decoding of encoded images (PNG and whatever else the image codecs read) into four-channel
// pixels of a texture pixel format.

#include "vantelor/platform/error.h"
#include "vantelor/gpu/texture_desc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantelor {

/// Decodes one complete encoded image unchanged (its own depth and channels), converts it to RGBA of
/// `pixel_format` and stores the pixels, rows without gaps. Grey becomes RGBA with the grey in the
/// colour channels, BGR gets an opaque alpha, BGRA is reordered. Integer depths are scaled by powers of
/// two (8-bit to float: 1/256).
///
/// Returns 300 for an unsupported depth or channel count, 400 with the decoder's text when the bytes do
/// not decode (empty, truncated or unknown data never throw). On failure the sizes are 0 and `pixels`
/// is left untouched.
Error decode_image(const std::vector<std::uint8_t>& buffer, TextureDesc::PixelFormat pixel_format,
                   std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                   std::size_t& channels);

}  // namespace vantelor
