// Frame upload and read-back: uploads always by the conversion kernel; read-backs by a plain copy for
// device frames of float textures, the conversion kernel everywhere else. A device that reaches host
// memory runs the kernel on a host frame in place, rather than on a copy in device memory or through a
// staging band, and is waited for, since the host may change or read the frame as soon as it returns.

#include "vantelor/gpu/transfer.h"

#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/platform/error.h"

#include <stdexcept>

namespace vantelor {

namespace {

constexpr const char* read_back_kernel = "kernel_texture_to_buffer";

/// Bytes of a float RGBA frame of the given pixels.
constexpr std::size_t frame_bytes(std::size_t pixels)
{
    return pixels * 4 * sizeof(float);
}

/// The host's device frame, wrapped; refused when its allocation ends before the frame does, since the
/// kernel would run past it.
std::shared_ptr<MemoryHolder> wrap_frame(const void* command_queue, const void* frame, std::size_t pixels)
{
    auto holder = MemoryHolder::Make(command_queue, frame);
    if (holder->get_length() < frame_bytes(pixels))
        throw std::invalid_argument(
            string_format("Device frame of %zu bytes is shorter than the %zu bytes of its pixels", holder->get_length(),
                          frame_bytes(pixels)));
    return holder;
}

}  // namespace

CommandEncoder::Size texture_size(const std::shared_ptr<TextureHolder>& texture)
{
    if (!texture)
        return {0, 0, 0};
    return {texture->get_width(), texture->get_height(), texture->get_depth()};
}

Rgba2Texture::Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width, std::size_t height,
                           bool is_device_buffer, bool is_half, const std::string& kernel_name,
                           bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      is_half_(is_half)
{
    set(buffer, width, height, is_device_buffer);
}

void Rgba2Texture::set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer)
{
    // A texture left unmade would be dereferenced by the render that asked for it.
    if (!buffer)
        throw std::invalid_argument("Rgba2Texture: the frame buffer is null");
    width_ = width;
    height_ = height;
    is_device_buffer_ = is_device_buffer;

    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = is_half_ ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    desc.type = TextureDesc::Type::texture_2d;

    // Every frame passes the upload kernel, even where a plain copy would serve: it decides, in one place
    // for both qualities, what NaN and infinities become.
    auto texture = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
    const bool in_place = !is_device_buffer_ && reaches_host_memory();
    const auto frame = is_device_buffer_ ? wrap_frame(get_command_queue(), buffer, width * height)
                       : in_place        ? nullptr
                                  : MemoryHolder::Make(get_command_queue(), buffer, frame_bytes(width * height), 1);
    execute(
        [&](CommandEncoder& encoder) {
            if (frame)
                encoder.set(frame, 0);
            else
                encoder.set(&buffer, sizeof buffer, 0);
            encoder.set(texture, 1);
            return texture_size(texture);
        },
        in_place || get_wait_completed());
    texture_ = std::move(texture);
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const
{
    return texture_;
}

RgbaFromTexture::RgbaFromTexture(const void* command_queue, float* buffer, const std::shared_ptr<TextureHolder>& source,
                                 bool is_device_buffer, bool is_half, const std::string& kernel_name,
                                 bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      is_device_buffer_(is_device_buffer),
      is_half_(is_half),
      has_custom_kernel_(kernel_name != read_back_kernel)
{
    if (!source || !buffer)
        throw std::invalid_argument("RgbaFromTexture: the source texture or the frame buffer is missing");
    const CommandEncoder::Size size = texture_size(source);
    const std::size_t pixels = size.width * size.height * size.depth;
    Error error;
    if (!is_device_buffer_ && reaches_host_memory() && source->get_type() == TextureDesc::Type::texture_2d) {
        execute(
            [&](CommandEncoder& encoder) {
                encoder.set(source, 0);
                encoder.set(&buffer, sizeof buffer, 1);
                return texture_size(source);
            },
            true);
    } else if (is_device_buffer_ && (has_custom_kernel_ || is_half_)) {
        // The conversion kernel reads its source as two-dimensional storage.
        if (source->get_type() != TextureDesc::Type::texture_2d)
            throw std::invalid_argument("RgbaFromTexture: the conversion takes two-dimensional textures only");
        const auto frame = wrap_frame(get_command_queue(), buffer, pixels);
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(frame, 1);
            return texture_size(source);
        });
    } else if (is_device_buffer_) {
        // The copy writes the whole frame, like the kernel.
        wrap_frame(get_command_queue(), buffer, pixels);
        error = source->copy_to_device(buffer);
    } else {
        error = source->get_bytes(buffer, frame_bytes(pixels));
    }
    // The render road reports a frame that did not arrive.
    if (error)
        throw std::runtime_error(error.message());
}

}  // namespace vantelor
