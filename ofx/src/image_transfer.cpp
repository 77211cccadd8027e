#include "vantelor/ofx/image_transfer.h"

namespace vantelor {

std::size_t image_width(const OFX::Image& image)
{
    const auto& b = image.getBounds();
    return b.x2 > b.x1 ? std::size_t(b.x2 - b.x1) : 0;
}

std::size_t image_height(const OFX::Image& image)
{
    const auto& b = image.getBounds();
    return b.y2 > b.y1 ? std::size_t(b.y2 - b.y1) : 0;
}

Image2Texture::Image2Texture(const void* command_queue, const OFX::Image& source, bool is_device_buffer, bool is_half,
                             const std::string& kernel_name, bool wait_until_completed, const std::string& library_path)
    : Rgba2Texture(command_queue, static_cast<const float*>(source.getPixelData()), image_width(source),
                   image_height(source), is_device_buffer, is_half, kernel_name, wait_until_completed, library_path)
{}

ImageFromTexture::ImageFromTexture(const void* command_queue, OFX::Image& destination,
                                   const std::shared_ptr<TextureHolder>& source, bool is_device_buffer, bool is_half,
                                   const std::string& kernel_name, bool wait_until_completed,
                                   const std::string& library_path)
    : RgbaFromTexture(command_queue, static_cast<float*>(destination.getPixelData()), source, is_device_buffer, is_half,
                      kernel_name, wait_until_completed, library_path)
{}

}  // namespace vantelor
