/*
 * Looks up built-in overlay pictures by index and decodes them into textures on demand. The short
 * get overloads fill in index 0 and a default colour space, then the full one asks the subclass
 * for its picture table and the texture cache for a decoded input. The false colour gradient and
 * scale each have one process-wide instance.
 */
#include "vantelor/processing/overlay_image_cache.h"

#include <vantelor/platform/log.h>
#include <vantelor/resources/image_set.h>

#include <exception>

namespace vantelor::overlay {

namespace {

// Stops at the end of the set or after three entries, so a short set gives a short table. Entries
// point into the set, which must outlive them.
std::vector<image_cache::Picture> table_of(const ImageSet& set, const char* const (&names)[3])
{
    std::vector<image_cache::Picture> table;
    for (int i = 0; i < 3 && static_cast<std::size_t>(i) < set.size(); ++i)
        table.push_back({i, names[i], &set[static_cast<std::size_t>(i)]});
    return table;
}

}  // namespace

image_cache::image_cache() = default;

image_cache::~image_cache() = default;

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue)
{
    return get(command_queue, 0);
}

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int index)
{
    return get(command_queue, index, ColorSpace{});
}

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int index, const ColorSpace& space)
{
    // The table stays in this local because picture points into it and the decoding callback reads
    // through that pointer.
    const std::vector<Picture> table = pictures();
    const Picture* picture = nullptr;
    for (const Picture& p : table)
        if (p.index == index)
            picture = &p;
    if (!picture)
        return nullptr;
    // Both a load error and an exception end as a logged null, so a broken picture does not throw
    // out of the callback.
    const auto input = textures_.get(command_queue, {index, space.type}, [&]() -> std::shared_ptr<TextureInput> {
        try {
            auto decoded = std::make_shared<TextureInput>(command_queue, TextureDesc::PixelFormat::rgba32float);
            if (const Error error = decoded->load_from_data(*picture->png)) {
                platform::log(platform::LogLevel::error, "Picture %s: %s", picture->name, error.message().c_str());
                return nullptr;
            }
            return decoded;
        } catch (const std::exception& e) {
            platform::log(platform::LogLevel::error, "Picture %s: %s", picture->name, e.what());
            return nullptr;
        }
    });
    return input ? input->get_texture() : nullptr;
}

void image_cache::clear()
{
    textures_.clear();
}

false_color_gradient_image::false_color_gradient_image() = default;

false_color_gradient_image& false_color_gradient_image::instance()
{
    static false_color_gradient_image cache;
    return cache;
}

std::vector<image_cache::Picture> false_color_gradient_image::pictures() const
{
    static const char* const names[3] = {"falsecolor_gradient_1k", "falsecolor_gradient_4k", "falsecolor_gradient_8k"};
    return table_of(false_color_gradient_images, names);
}

false_color_scale_image::false_color_scale_image() = default;

false_color_scale_image& false_color_scale_image::instance()
{
    static false_color_scale_image cache;
    return cache;
}

std::vector<image_cache::Picture> false_color_scale_image::pictures() const
{
    static const char* const names[3] = {"falsecolor_scale_1k", "falsecolor_scale_4k", "falsecolor_scale_8k"};
    return table_of(false_color_scale_images, names);
}

// Limits are inclusive: width 1024 gives 0, 1025 and 4096 give 1, and 4097 gives 2, matching the
// 1k, 4k, 8k order of the name tables.
int picture_size_index(std::size_t width)
{
    return width > 4096 ? 2 : width > 1024 ? 1 : 0;
}

}  // namespace vantelor::overlay
