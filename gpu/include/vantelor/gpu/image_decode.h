#pragma once
// Host-side decoding of encoded images (PNG and whatever else the image codecs read) into four-channel
// pixels of a texture pixel format.

#include "vantelor/gpu/texture_desc.h"
#include "vantelor/platform/error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantelor {

/// The largest width and height that decode_image accepts.
inline constexpr std::size_t max_decoded_image_side = 16384;

/// Decodes one complete encoded image unchanged (its own depth and channels), converts it to RGBA of
/// `pixel_format` and stores the pixels, rows without gaps. Grey becomes RGBA with the grey in the
/// colour channels, BGR gets an opaque alpha, BGRA is reordered. Unsigned components are normalised
/// for the float formats (8-bit v / 255, 16-bit v / 65535) and rescaled between 8 and 16 bits;
/// rgba32uint keeps the integer values.
///
/// Returns 300 for an unsupported depth or channel count and for an image wider or taller than
/// max_decoded_image_side (refused from its header, before decoding, for PNG, JPEG, BMP and TIFF), 400
/// with the decoder's text when the bytes do not decode (empty, truncated or unknown data never throw).
/// On failure the sizes are 0 and `pixels` is left untouched.
Error decode_image(const std::vector<std::uint8_t>& buffer, TextureDesc::PixelFormat pixel_format,
                   std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height, std::size_t& channels);

}  // namespace vantelor
