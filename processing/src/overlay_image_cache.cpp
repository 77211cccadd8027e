#include "vantelor/processing/overlay_image_cache.h"

#include <vantelor/gpu/cuda/context.h>
#include <vantelor/platform/log.h>
#include <vantelor/resources/image_set.h>

#include <exception>

namespace vantelor::overlay {

namespace {

/// Drops a released queue's pictures from both legend caches.
void release_queue_pictures(const void* command_queue)
{
    false_color_gradient_image::instance().release(command_queue);
    false_color_scale_image::instance().release(command_queue);
}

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
    const std::vector<Picture> table = pictures();
    const Picture* picture = nullptr;
    for (const Picture& p : table)
        if (p.index == index)
            picture = &p;
    if (!picture)
        return nullptr;
    static const bool hooked = (cuda::on_command_queue_release(&release_queue_pictures), true);
    (void)hooked;
    const Key key{cuda::command_queue_context(command_queue), command_queue, index, space.type};
    std::lock_guard lock(mutex_);
    if (const auto found = textures_.find(key); found != textures_.end())
        return found->second->get_texture();
    try {
        auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::PixelFormat::rgba32float);
        if (const Error error = input->load_from_data(*picture->png)) {
            platform::log(platform::LogLevel::error, "Picture %s: %s", picture->name, error.message().c_str());
            return nullptr;
        }
        textures_.emplace(key, input);
        return input->get_texture();
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::error, "Picture %s: %s", picture->name, e.what());
        return nullptr;
    }
}

void image_cache::clear()
{
    std::lock_guard lock(mutex_);
    textures_.clear();
}

void image_cache::release(const void* command_queue)
{
    std::vector<std::shared_ptr<TextureInput>> released;  // destroyed after the lock is given back
    std::lock_guard lock(mutex_);
    for (auto i = textures_.begin(); i != textures_.end();)
        if (std::get<1>(i->first) == command_queue) {
            released.push_back(std::move(i->second));
            i = textures_.erase(i);
        } else {
            ++i;
        }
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

int picture_size_index(std::size_t width)
{
    return width > 4096 ? 2 : width > 1024 ? 1 : 0;
}

}  // namespace vantelor::overlay
