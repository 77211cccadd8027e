#pragma once
// The upload and download of a host image: the float RGBA transfers of the GPU layer, given the pixel
// buffer, width and height of an OFX image.

#include <vantelor/gpu/transfer.h>

#include <ofxsImageEffect.h>

namespace vantelor {

class Image2Texture : public Rgba2Texture {
public:
    Image2Texture(const void* command_queue, const OFX::Image& source, bool is_device_buffer, bool is_half,
                  const std::string& kernel_name, bool wait_until_completed, const std::string& library_path);
};

class ImageFromTexture : public RgbaFromTexture {
public:
    ImageFromTexture(const void* command_queue, OFX::Image& destination, const std::shared_ptr<TextureHolder>& source,
                     bool is_device_buffer, bool is_half, const std::string& kernel_name, bool wait_until_completed,
                     const std::string& library_path);
};

/// Width and height of an image's bounds.
std::size_t image_width(const OFX::Image& image);
std::size_t image_height(const OFX::Image& image);

}  // namespace vantelor
