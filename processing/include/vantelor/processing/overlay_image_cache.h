#pragma once
// The legend pictures of the false-colour monitor as textures: each picture is decoded once per command
// queue and kept until the queue's state is released (cuda::release_command_queue_state) or the cache is
// cleared.

#include <vantelor/gpu/cuda/queue_cache.h>
#include <vantelor/gpu/texture_input.h>
#include <vantelor/states/color_space.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace vantelor::overlay {

class image_cache {
public:
    /// One entry of a picture table: its index, name and PNG bytes.
    struct Picture {
        int index;
        const char* name;
        const std::vector<std::uint8_t>* png;
    };

    image_cache();
    virtual ~image_cache();

    /// The pictures this cache serves.
    virtual std::vector<Picture> pictures() const = 0;
    /// Picture 0.
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue);
    /// The picture with `index`, for a default colour space.
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue, int index);
    /// The picture with `index` as an rgba32float texture on the queue; empty for an unknown index or a
    /// picture that cannot be decoded (nothing is kept then, so the next call tries again).
    virtual std::shared_ptr<TextureHolder> get(const void* command_queue, int index, const ColorSpace& space);

    /// Releases every decoded picture (at unload, while their queues still exist).
    void clear();

private:
    /// By picture index and colour-space type (with the queue and its context), so that no two pictures
    /// share a texture and no later stream at the same address is served them.
    cuda::QueueCache<std::tuple<int, std::int32_t>, std::shared_ptr<TextureInput>> textures_;
};

/// The grey ramp of the legend: "falsecolor_gradient_1k", "_4k" and "_8k".
class false_color_gradient_image : public image_cache {
public:
    static false_color_gradient_image& instance();
    std::vector<Picture> pictures() const override;

private:
    false_color_gradient_image();
};

/// The panel of marks of the legend: "falsecolor_scale_1k", "_4k" and "_8k".
class false_color_scale_image : public image_cache {
public:
    static false_color_scale_image& instance();
    std::vector<Picture> pictures() const override;

private:
    false_color_scale_image();
};

/// Which legend size suits a frame: 2 above 4096 pixels wide, 1 above 1024, else 0.
int picture_size_index(std::size_t width);

}  // namespace vantelor::overlay
