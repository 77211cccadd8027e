// Crop, flip and quarter turns: a new texture written by one kernel from the source.

#include "vantelor/gpu/function.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace vantelor {

namespace {

/// Makes the destination of `desc` on the source's queue and runs `kernel_name` with the source at 0, the
/// destination at 1 and `arguments` binding the rest, over the destination.
template <typename Arguments>
std::shared_ptr<TextureHolder> transform(const std::shared_ptr<TextureHolder>& source, const TextureDesc& desc,
                                         const char* kernel_name, Arguments arguments)
{
    // The kernels read their textures as two-dimensional storage.
    if (source->get_type() != TextureDesc::Type::texture_2d)
        throw std::invalid_argument(std::string(kernel_name) + " takes two-dimensional textures only");
    const void* queue = source->get_command_queue();
    Function function(queue, kernel_name, gpu_default_wait_completed, "");
    auto destination = desc.make(queue, nullptr);
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(destination, 1);
        arguments(encoder);
        return texture_size(destination);
    });
    return destination;
}

TextureDesc described_as(const std::shared_ptr<TextureHolder>& source, TextureDesc::PixelFormat format)
{
    TextureDesc desc = source->get_desc();
    desc.pixel_format = format;
    return desc;
}

}  // namespace

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom,
                                                   TextureDesc::PixelFormat format)
{
    const float width = static_cast<float>(source->get_width());
    const float height = static_cast<float>(source->get_height());
    // Whole pixels cut from an edge, in single precision; -1 for a cut that is negative, not a number or
    // larger than the image.
    const auto cut = [](float size, float fraction) {
        const float pixels = std::floor(size * fraction);
        return pixels >= 0.0f && pixels <= size ? static_cast<std::int64_t>(pixels) : std::int64_t{-1};
    };
    const std::int64_t l = cut(width, left), r = cut(width, right), t = cut(height, top), b = cut(height, bottom);
    // Cuts that meet or pass the opposite edge leave nothing to return.
    const auto w = static_cast<std::int64_t>(source->get_width()), h = static_cast<std::int64_t>(source->get_height());
    if (l < 0 || r < 0 || t < 0 || b < 0 || l + r >= w || t + b >= h)
        return nullptr;
    TextureDesc desc = described_as(source, format);
    desc.width = static_cast<std::size_t>(w - l - r);
    desc.height = static_cast<std::size_t>(h - t - b);
    return transform(source, desc, "kernel_crop", [&](CommandEncoder& encoder) {
        encoder.set(static_cast<int>(l), 2);
        encoder.set(static_cast<int>(t), 3);
    });
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom)
{
    return Crop(source, left, right, top, bottom, source->get_desc().pixel_format);
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                                   TextureDesc::PixelFormat format)
{
    const auto bits = static_cast<std::int32_t>(mode);
    return transform(source, described_as(source, format), "kernel_flip", [&](CommandEncoder& encoder) {
        encoder.set((bits & 1) != 0, 2);
        encoder.set((bits & 2) != 0, 3);
    });
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode)
{
    return Flip(source, mode, source->get_desc().pixel_format);
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                       TextureDesc::PixelFormat format)
{
    TextureDesc desc = described_as(source, format);
    if (mode != Rotate90Mode::none)
        std::swap(desc.width, desc.height);
    return transform(source, desc, "kernel_rotate90",
                     [&](CommandEncoder& encoder) { encoder.set(static_cast<int>(mode), 2); });
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode)
{
    return Rotate90(source, mode, source->get_desc().pixel_format);
}

}  // namespace vantelor
