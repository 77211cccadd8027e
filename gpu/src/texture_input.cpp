/*
 * Turns encoded image bytes or raw pixels into a texture that the object keeps for its callers.
 * Encoded bytes are first decoded into the object's pixel format, and vectors are checked for
 * length; both then join raw pointers in the one overload that describes and creates the texture.
 * Exceptions thrown while the texture is created come back as Error values, and an empty Error
 * means success.
 */
#include "vantelor/gpu/texture_input.h"

#include "vantelor/gpu/function.h"
#include "vantelor/gpu/image_decode.h"
#include "vantelor/gpu/texture_holder.h"

#include <exception>

namespace vantelor {

namespace impl {

struct TextureInput : vantelor::Command {
    TextureInput(const void* command_queue, TextureDesc::PixelFormat format)
        : vantelor::Command(command_queue, true),
          pixel_format_(format)
    {}

    std::shared_ptr<TextureHolder> texture_;
    TextureDesc::PixelFormat pixel_format_;
    // Forces a three-dimensional texture even at depth 1. It is read when a texture is created, so
    // it affects later loads and not a texture already held.
    bool volumes_ = false;
};

}  // namespace impl

namespace {

using PixelFormat = TextureDesc::PixelFormat;

// Counts a pixel as it lies in the host buffer, not in the texture: rgba16float takes 16 bytes
// here, although its texel holds four 16-bit halves.
std::size_t pixel_bytes(PixelFormat format)
{
    switch (format) {
    case PixelFormat::rgba8uint: return 4;
    case PixelFormat::rgba16uint: return 8;
    default: return 16;  // four 32-bit floats for both float formats, four 32-bit words for rgba32uint
    }
}

Error not_supported()
{
    return Error(ErrorCode::not_supported);
}

/// The pixels of a raw buffer of `bytes` must cover the whole texture.
Error check_buffer(const void* buffer, std::size_t bytes, std::size_t width, std::size_t height, std::size_t depth,
                   PixelFormat format)
{
    // Dividing rounds down, so a partial last pixel does not count: 399 bytes of rgba8uint hold 99
    // pixels and are refused for a 10 x 10 image. A depth of 0 counts as one layer.
    const std::size_t pixels = width * height * (depth == 0 ? 1 : depth);
    if (!buffer || bytes / pixel_bytes(format) < pixels)
        return {ErrorCode::buffer_too_small,
                error_format("Pixel buffer holds fewer than the %zu x %zu x %zu pixels of the texture", width, height,
                             depth)};
    return {};
}

}  // namespace

TextureInput::TextureInput(const void* command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format))
{}

TextureInput::~TextureInput() = default;

void TextureInput::load_volumes()
{
    impl_->volumes_ = true;
}

// Null until a load has succeeded. The reference is to the member itself, so a later load changes
// what it shows; copy the pointer to keep the present texture.
const std::shared_ptr<TextureHolder>& TextureInput::get_texture()
{
    return impl_->texture_;
}

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const
{
    return impl_->texture_;
}

Error TextureInput::load_from_data(const std::uint8_t* buffer, std::size_t length)
{
    // A null pointer with length 0 is let through as an empty vector, leaving the decoder to judge
    // it.
    if (!buffer && length > 0)
        return {ErrorCode::buffer_too_small, error_format("Image bytes are missing")};
    return load_from_data(std::vector<std::uint8_t>(buffer, buffer + length));
}

Error TextureInput::load_from_data(const std::vector<std::uint8_t>& buffer)
{
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    if (Error error = decode_image(buffer, impl_->pixel_format_, pixels, width, height, channels))
        return error;
    return TextureInput::load_from_memory(pixels, width, height);
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& pixels,
                                 std::size_t& width, std::size_t& height, std::size_t& channels)
{
    return decode_image(buffer, impl_->pixel_format_, pixels, width, height, channels);
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& buffer, TextureDesc::PixelFormat pixel_format,
                                 std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                                 std::size_t& channels)
{
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which would call itself without end.
    return ::vantelor::decode_image(buffer, pixel_format, pixels, width, height, channels);
}

Error TextureInput::load_from_memory(float*, std::size_t)
{
    return not_supported();
}

Error TextureInput::load_from_memory(float* buffer, std::size_t width, std::size_t height)
{
    return load_from_memory(buffer, width, height, 1);
}

Error TextureInput::load_from_memory(const std::vector<float>&, std::size_t)
{
    return not_supported();
}

Error TextureInput::load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height)
{
    return load_from_memory(buffer, width, height, 1);
}

Error TextureInput::load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                                     std::size_t depth)
{
    // The length is checked here because the pointer overload cannot know it. It is compared in
    // bytes, so with rgba8uint each float of the vector covers one whole pixel.
    if (Error error =
            check_buffer(buffer.data(), buffer.size() * sizeof(float), width, height, depth, impl_->pixel_format_))
        return error;
    return TextureInput::load_from_memory(const_cast<float*>(buffer.data()), width, height, depth);
}

Error TextureInput::load_from_memory(const std::vector<std::uint8_t>& buffer, std::size_t width, std::size_t height)
{
    if (Error error = check_buffer(buffer.data(), buffer.size(), width, height, 1, impl_->pixel_format_))
        return error;
    return TextureInput::load_from_memory(reinterpret_cast<float*>(const_cast<std::uint8_t*>(buffer.data())), width,
                                          height, 1);
}

Error TextureInput::load_from_memory(float* buffer, std::size_t width, std::size_t height, std::size_t depth)
{
    // Passing 0 bytes with the null pointer makes check_buffer fail and supply the usual message.
    // A pointer that is not null goes unmeasured: the caller must provide width x height x depth
    // pixels in the object's format.
    if (!buffer)
        return check_buffer(buffer, 0, width, height, depth, impl_->pixel_format_);
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth == 0 ? 1 : depth;
    desc.channels = 4;
    desc.pixel_format = impl_->pixel_format_;
    // A one-row image stays two-dimensional: every image kernel reads two-dimensional textures.
    desc.type = desc.depth >= 2 || impl_->volumes_ ? TextureDesc::Type::texture_3d : TextureDesc::Type::texture_2d;
    desc.mem_flags = 1;
    try {
        // The member is assigned only once Make returns, so an exception leaves the earlier
        // texture in place, whereas a null result replaces it and is reported below.
        impl_->texture_ = TextureHolder::Make(impl_->get_command_queue(), desc, buffer, false);
    } catch (const std::exception& e) {
        return {ErrorCode::exception, e.what()};
    }
    if (!impl_->texture_)
        return {ErrorCode::not_supported, error_format("Texture could not be created from the image")};
    return {};
}

}  // namespace vantelor
