#pragma once
// Textures made from encoded images (PNG and whatever else the image codecs read) or from raw pixel
// buffers, in one pixel format fixed at construction.

#include "vantelor/gpu/texture_desc.h"
#include "vantelor/platform/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantelor {

class TextureHolder;

namespace impl {
struct TextureInput;
}

/// Something that holds a texture.
class TextureIO {
public:
    virtual const std::shared_ptr<TextureHolder>& get_texture() = 0;
    virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
    virtual ~TextureIO() = default;
};

/// Loads one texture at a time; a successful load replaces the held texture, a failed one keeps it. Loads
/// report through their Error and never throw: 300 for unsupported images and operations, 603 for a
/// missing or short pixel buffer, 400 with the exception's text for undecodable bytes and failed uploads.
///
/// A raw buffer holds width x height x depth pixels, x fastest, rows without gaps, each pixel four
/// components of the pixel format's element (32-bit floats for both float formats, 8, 16 or 32-bit
/// unsigned for the integer ones). Its texture is three-dimensional for a depth of 2 or more, else
/// two-dimensional, one row included (image kernels read two-dimensional textures only); an input made
/// for volumes makes every raw load three-dimensional, one texel included.
class TextureInput : public TextureIO {
public:
    TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format);

    /// The texture of the last successful load; empty before.
    const std::shared_ptr<TextureHolder>& get_texture() override;
    const std::shared_ptr<TextureHolder>& get_texture() const override;

    /// Decodes an encoded image (its own depth and channels; 1, 3 or 4 channels) and makes a 2D texture.
    virtual Error load_from_data(const std::uint8_t* buffer, std::size_t length);
    virtual Error load_from_data(const std::vector<std::uint8_t>& buffer);
    /// Decodes into host pixels of the input's pixel format (see vantelor::decode_image); makes no texture.
    virtual Error decode_image(const std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& pixels,
                               std::size_t& width, std::size_t& height, std::size_t& channels);

    /// Not supported by a plain input (300).
    virtual Error load_from_memory(float* buffer, std::size_t length);
    /// The 3D form with depth 1, through the table, so that overrides of it see this form too.
    virtual Error load_from_memory(float* buffer, std::size_t width, std::size_t height);
    virtual Error load_from_memory(float* buffer, std::size_t width, std::size_t height, std::size_t depth);
    /// Not supported by a plain input (300).
    virtual Error load_from_memory(const std::vector<float>& buffer, std::size_t length);
    /// Raw bytes of width x height pixels, loaded directly (overrides of the other forms do not see it).
    virtual Error load_from_memory(const std::vector<std::uint8_t>& buffer, std::size_t width, std::size_t height);
    /// The 3D form with depth 1, through the table.
    virtual Error load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height);
    virtual Error load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                                   std::size_t depth);

    ~TextureInput() override;

    /// Decoding with an explicit pixel format.
    static Error decode_image(const std::vector<std::uint8_t>& buffer, TextureDesc::PixelFormat pixel_format,
                              std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                              std::size_t& channels);

protected:
    /// Raw loads of this input make three-dimensional textures whatever their depth (cube tables).
    void load_volumes();

private:
    std::shared_ptr<impl::TextureInput> impl_;
};

}  // namespace vantelor
