#include "vantelor/processing/gate_mask.h"

#include <vantelor/gpu/texture_holder.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vantelor::processor {

std::shared_ptr<TextureHolder> make_open_gate_mask(const void* command_queue, TextureDesc desc)
{
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    // One texel in the form TextureHolder::Make takes: floats for the float formats (32-bit unsigned
    // storage holds float bits too), the largest element for the normalised integer formats.
    std::array<float, 4> texel{1.0f, 1.0f, 1.0f, 1.0f};
    if (desc.pixel_format == TextureDesc::PixelFormat::rgba8uint)
        std::memset(texel.data(), 0xff, 4);
    else if (desc.pixel_format == TextureDesc::PixelFormat::rgba16uint)
        std::memset(texel.data(), 0xff, 8);
    return TextureHolder::Make(command_queue, desc, texel.data(), false);
}

}  // namespace vantelor::processor
