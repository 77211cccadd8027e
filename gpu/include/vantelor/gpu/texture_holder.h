#pragma once
// GPU textures: made from a descriptor on a command queue, bound as kernel arguments, read back, and cut,
// mirrored or turned into new textures.

#include "vantelor/gpu/texture_desc.h"
#include "vantelor/platform/error.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vantelor {

namespace texture {

/// A texture the device could not provide; the text is the message shown to the user.
class memory_exception : public std::exception {
public:
    explicit memory_exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace texture

/// Bit 0 mirrors left-right, bit 1 top-bottom.
enum class FlipMode : std::int32_t { none = 0, horizontal = 1, vertical = 2, both = 3 };

/// 0 keeps the image; the turns swap width and height.
enum class Rotate90Mode : std::int32_t { none = 0, clockwise = 1, counter_clockwise = 2 };

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
public:
    /// Makes a texture and, when `from_memory` is not null, fills it from device (`is_device_buffer`) or
    /// host memory holding the pixels with 32-bit float components for the float formats (converted for
    /// half storage) and the storage's own elements for the integer formats. Never returns an empty
    /// pointer: throws std::invalid_argument for a size of 0 in any dimension and
    /// texture::memory_exception when the device cannot provide the texture.
    static std::shared_ptr<TextureHolder> Make(const void* command_queue, const TextureDesc& desc,
                                               const float* from_memory, bool is_device_buffer);

    /// The transforms take two-dimensional textures and throw std::invalid_argument for others.
    ///
    /// A new texture without the fractions `left`, `right` of the width and `top`, `bottom` of the height
    /// (each rounded down to whole pixels); empty when nothing remains.
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                               float top, float bottom, TextureDesc::PixelFormat format);
    static std::shared_ptr<TextureHolder> Crop(const std::shared_ptr<TextureHolder>& source, float left, float right,
                                               float top, float bottom);
    /// A mirrored copy.
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                               TextureDesc::PixelFormat format);
    static std::shared_ptr<TextureHolder> Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode);
    /// A copy turned by a quarter (width and height swapped) or, for mode 0, unturned.
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                   TextureDesc::PixelFormat format);
    static std::shared_ptr<TextureHolder> Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode);

    virtual ~TextureHolder() = default;

    virtual const void* get_command_queue() const = 0;
    /// The storage object whose bytes a kernel receives for this texture.
    virtual const void* get_memory() const = 0;
    virtual void* get_memory() = 0;
    /// Enqueues a copy of every pixel into host memory, in the form `Make` takes (32-bit floats for the
    /// float formats, also when stored as halves). 603 when `length` is shorter than that, 400 with the
    /// CUDA error's text when a copy fails; nothing is written past `length`.
    virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
    /// Resizes `buffer` to the read-back's length and copies into it.
    virtual Error get_bytes(std::vector<std::uint8_t>& buffer) const = 0;
    /// As get_bytes into device memory, which must hold every pixel; 603 for a null address.
    virtual Error copy_to_device(void* buffer) const = 0;
    virtual std::size_t get_width() const = 0;
    virtual std::size_t get_height() const = 0;
    virtual std::size_t get_depth() const = 0;
    virtual std::size_t get_channels() const = 0;
    /// The bytes that get_bytes needs and delivers: width x height x depth pixels of the format's host
    /// form (four 32-bit floats for both float formats, half storage included; the storage's own elements
    /// for the integer formats).
    virtual std::size_t get_length() const = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
    virtual TextureDesc::Type get_type() const = 0;
    virtual TextureDesc get_desc() const = 0;
};

}  // namespace vantelor
