#pragma once
// Description of a GPU texture: size, dimensionality and element format. A plain value, copied freely.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

class TextureHolder;

struct TextureDesc {
    enum class PixelFormat : std::int32_t {
        rgba16float = 0,
        rgba32float = 1,
        rgba8uint = 2,
        rgba16uint = 3,
        rgba32uint = 4,
    };

    enum class Type : std::int32_t {
        texture_1d = 0,
        texture_2d = 1,
        texture_3d = 2,
    };

    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 1;
    std::size_t channels = 4;
    PixelFormat pixel_format = PixelFormat::rgba32float;
    Type type = Type::texture_2d;
    int mem_flags = 1;
    std::string label;

    /// Compares the numeric fields; the label is a free-text name and does not make textures differ.
    friend bool operator==(const TextureDesc& a, const TextureDesc& b) noexcept
    {
        return a.width == b.width && a.height == b.height && a.depth == b.depth && a.channels == b.channels &&
               a.pixel_format == b.pixel_format && a.type == b.type && a.mem_flags == b.mem_flags;
    }

    /// A texture of this description on the queue, filled from host memory when `from_memory` is not
    /// null (TextureHolder::Make).
    std::shared_ptr<TextureHolder> make(const void* command_queue, const float* from_memory) const;
};

}  // namespace vantelor
