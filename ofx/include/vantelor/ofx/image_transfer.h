#pragma once
// The upload and download of a host image: the float RGBA transfers of the GPU layer, given an OFX image.
// The transfers take rows that follow each other without gaps, bottom row first; an image laid out
// otherwise (rows padded at their end, or stored top row first: both legal OpenFX images) goes through a
// packed copy in memory of its own kind. The download writes the render window only.

#include <vantelor/gpu/transfer.h>

#include <ofxsImageEffect.h>

#include <cstddef>
#include <memory>

namespace vantelor {

class MemoryHolder;

/// Float RGBA pixels of `bounds`: row y starts at origin + (y - bounds.y1) * row_bytes, a negative
/// distance where the rows are stored top row first.
struct ImageRows {
    void* origin = nullptr;
    OfxRectI bounds{};
    std::ptrdiff_t row_bytes = 0;
};

ImageRows rows_of(const OFX::Image& image);

/// Copies the pixels of `window`, which both images hold, from `source` to `target`: device memory on
/// the queue when `device`, else host memory at once.
void copy_window(const void* command_queue, bool device, const ImageRows& source, const ImageRows& target,
                 const OfxRectI& window);

/// An image's pixels as packed rows, bottom row first: the image's own memory where it is laid out so and
/// `in_place` allows, else a block of the same memory kind, filled with the image's pixels when `copy_in`.
class PackedImage {
protected:
    PackedImage(const void* command_queue, const OFX::Image& image, bool is_device_buffer, bool in_place, bool copy_in);

    float* packed() const { return packed_.origin ? static_cast<float*>(packed_.origin) : nullptr; }
    /// Whether the pixels are a copy.
    bool staged() const { return staged_; }
    const ImageRows& packed_rows() const { return packed_; }

private:
    std::unique_ptr<float[]> host_;
    std::shared_ptr<MemoryHolder> device_;
    ImageRows packed_;
    bool staged_ = false;
};

class Image2Texture : private PackedImage, public Rgba2Texture {
public:
    Image2Texture(const void* command_queue, const OFX::Image& source, bool is_device_buffer, bool is_half,
                  const std::string& kernel_name, bool wait_until_completed, const std::string& library_path);
};

/// Writes the pixels of `window` (inside the output image's bounds) of a texture of the output image's
/// size.
class ImageFromTexture : private PackedImage, public RgbaFromTexture {
public:
    ImageFromTexture(const void* command_queue, OFX::Image& destination, const OfxRectI& window,
                     const std::shared_ptr<TextureHolder>& source, bool is_device_buffer, bool is_half,
                     const std::string& kernel_name, bool wait_until_completed, const std::string& library_path);
};

/// Width and height of an image's bounds.
std::size_t image_width(const OFX::Image& image);
std::size_t image_height(const OFX::Image& image);

}  // namespace vantelor
