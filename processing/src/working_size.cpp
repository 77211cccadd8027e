/*
 * Shrinks dimensions in proportion so that the height comes down to about a basic size, never
 * enlarging them, and replaces a texture only when its dimensions differ.
 */
#include "vantelor/processing/working_size.h"

#include <vantelor/gpu/texture_holder.h>

#include <algorithm>
#include <cmath>

namespace vantelor::processor {

WorkingSize working_size(std::size_t width, std::size_t height, float basic_size)
{
    float f = std::min(basic_size / static_cast<float>(height), 1.0f);
    // std::min passes on a NaN first argument, so 0 / 0 arrives here and counts as no scaling.
    if (std::isnan(f))
        f = 1.0f;
    f = std::max(f, 0.0f);
    const auto scaled = [f](std::size_t n) {
        // 1920x1080 with basic size 540 gives f = 0.5 and 960x540.
        return std::max<std::size_t>(static_cast<std::size_t>(static_cast<float>(n) * f), 1);
    };
    return {scaled(width), scaled(height)};
}

TextureDesc working_desc(const TextureDesc& source, float basic_size)
{
    const WorkingSize size = working_size(source.width, source.height, basic_size);
    TextureDesc desc = source;
    desc.width = size.width;
    desc.height = size.height;
    return desc;
}

void keep_or_make(std::shared_ptr<TextureHolder>& texture, const void* command_queue, const TextureDesc& desc)
{
    if (!texture || texture->get_width() != desc.width || texture->get_height() != desc.height)
        texture = TextureHolder::Make(command_queue, desc, nullptr, false);
}

}  // namespace vantelor::processor
