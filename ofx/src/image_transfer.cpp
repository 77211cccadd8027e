/*
 * Moves pixels between host images, whose rows may be padded or run backwards, and textures, whose
 * transfer step takes tightly packed rows. PackedImage either uses the host's memory directly or
 * stages a packed copy, and it must be built before the transfer base that receives packed(). An
 * upload fills the staging buffer before the transfer; a download copies it out afterwards.
 */
#include "vantelor/ofx/image_transfer.h"

#include <vantelor/gpu/memory.h>

#include <cstdint>

namespace vantelor {

namespace {

constexpr std::ptrdiff_t pixel_bytes = 4 * sizeof(float);

/// Address of pixel (x, y).
std::uint8_t* pixel(const ImageRows& rows, int x, int y)
{
    // Coordinates count from the bounds' corner, not from zero: with x1 = 10 and y1 = 0, pixel
    // (12, 3) lies 3 * row_bytes + 32 bytes past the origin. Signed arithmetic lets a negative
    // row_bytes step backwards.
    return static_cast<std::uint8_t*>(rows.origin) + std::ptrdiff_t(y - rows.bounds.y1) * rows.row_bytes +
           std::ptrdiff_t(x - rows.bounds.x1) * pixel_bytes;
}

std::size_t width_of(const OfxRectI& r)
{
    // An inverted rectangle gives 0 instead of wrapping to a huge unsigned width.
    return r.x2 > r.x1 ? std::size_t(r.x2 - r.x1) : 0;
}

std::size_t height_of(const OfxRectI& r)
{
    return r.y2 > r.y1 ? std::size_t(r.y2 - r.y1) : 0;
}

/// Whether `inner` covers all of `outer`.
bool covers(const OfxRectI& inner, const OfxRectI& outer)
{
    return inner.x1 <= outer.x1 && inner.y1 <= outer.y1 && inner.x2 >= outer.x2 && inner.y2 >= outer.y2;
}

}  // namespace

std::size_t image_width(const OFX::Image& image)
{
    return width_of(image.getBounds());
}

std::size_t image_height(const OFX::Image& image)
{
    return height_of(image.getBounds());
}

ImageRows rows_of(const OFX::Image& image)
{
    return {image.getPixelData(), image.getBounds(), image.getRowBytes()};
}

void copy_window(const void* command_queue, bool device, const ImageRows& source, const ImageRows& target,
                 const OfxRectI& window)
{
    if (width_of(window) == 0 || height_of(window) == 0)
        return;
    // Nothing here clips the window, so it must lie within the bounds of both images.
    copy_rows(command_queue, device, pixel(target, window.x1, window.y1), target.row_bytes,
              pixel(source, window.x1, window.y1), source.row_bytes, width_of(window) * pixel_bytes, height_of(window));
}

PackedImage::PackedImage(const void* command_queue, const OFX::Image& image, bool is_device_buffer, bool in_place,
                         bool copy_in)
    : packed_(rows_of(image))
{
    const std::size_t row_bytes = image_width(image) * pixel_bytes;
    // A row of 100 pixels packs into 1600 bytes, so a stride of 1664, or a negative one, leads to
    // staging.
    if (in_place && packed_.row_bytes == std::ptrdiff_t(row_bytes))
        return;
    const std::size_t bytes = row_bytes * image_height(image);
    staged_ = true;
    if (is_device_buffer) {
        device_ = MemoryHolder::Make(command_queue, nullptr, bytes, 0);
        packed_.origin = device_->get_memory();
    } else {
        host_.reset(new float[bytes / sizeof(float)]);
        packed_.origin = host_.get();
    }
    packed_.row_bytes = std::ptrdiff_t(row_bytes);
    // The image's rows are fetched again because packed_ now describes the staging buffer. Without
    // copy_in the buffer's contents are not set here.
    if (copy_in)
        copy_window(command_queue, is_device_buffer, rows_of(image), packed_, image.getBounds());
}

Image2Texture::Image2Texture(const void* command_queue, const OFX::Image& source, bool is_device_buffer, bool is_half,
                             const std::string& kernel_name, bool wait_until_completed, const std::string& library_path)
    : PackedImage(command_queue, source, is_device_buffer, true, true),
      Rgba2Texture(command_queue, packed(), image_width(source), image_height(source), is_device_buffer, is_half,
                   kernel_name, wait_until_completed, library_path)
{}

// A window that leaves part of the destination uncovered forces staging, since the transfer base
// is not told the window and could write outside it.
ImageFromTexture::ImageFromTexture(const void* command_queue, OFX::Image& destination, const OfxRectI& window,
                                   const std::shared_ptr<TextureHolder>& source, bool is_device_buffer, bool is_half,
                                   const std::string& kernel_name, bool wait_until_completed,
                                   const std::string& library_path)
    : PackedImage(command_queue, destination, is_device_buffer, covers(window, destination.getBounds()), false),
      RgbaFromTexture(command_queue, packed(), source, is_device_buffer, is_half, kernel_name, wait_until_completed,
                      library_path)
{
    // Unstaged, the transfer's target was the host image itself, so nothing is left to copy.
    if (staged())
        copy_window(command_queue, is_device_buffer, packed_rows(), rows_of(destination), window);
}

}  // namespace vantelor
