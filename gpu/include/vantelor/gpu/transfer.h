#pragma once
// Frames between the host's float RGBA buffers (width x height pixels of four 32-bit floats, rows without
// gaps) and textures: uploads make a new two-dimensional texture, read-backs fill a buffer. Both do their
// work on construction. Uploads always run their GPU function, which decides what NaN and infinities
// become; read-backs copy plainly where a copy serves and run their GPU function where the element format
// changes, the frame is in host memory, or the caller names another function.

#include "vantelor/gpu/function.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vantelor {

class TextureHolder;

/// The launch extent of a texture: its width, height and depth; {0, 0, 0} for an empty pointer.
CommandEncoder::Size texture_size(const std::shared_ptr<TextureHolder>& texture);

class Rgba2Texture : public Function {
public:
    /// Makes the texture from `buffer` (device memory when `is_device_buffer`), rgba16float when
    /// `is_half`, else rgba32float. Throws std::invalid_argument for a null buffer, or a device buffer that
    /// a kernel would read past.
    Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width, std::size_t height,
                 bool is_device_buffer, bool is_half, const std::string& kernel_name, bool wait_until_completed,
                 const std::string& library_path);

    /// Replaces the texture with one made from `buffer`. Throws std::invalid_argument for a null buffer,
    /// keeping the texture it had.
    void set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer);

    virtual std::shared_ptr<TextureHolder> get_texture() const;

private:
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::shared_ptr<TextureHolder> texture_;
    bool is_device_buffer_ = false;
    bool is_half_;
};

class RgbaFromTexture : public Function {
public:
    /// Writes `source` into `buffer` (device memory when `is_device_buffer`), which holds width x height
    /// float RGBA pixels of the source. Throws std::runtime_error with the error's text when the copy
    /// fails, and std::invalid_argument for an empty source, a null buffer, or, where a kernel converts, a
    /// device buffer it would write past or a source that is not two-dimensional.
    RgbaFromTexture(const void* command_queue, float* buffer, const std::shared_ptr<TextureHolder>& source,
                    bool is_device_buffer, bool is_half, const std::string& kernel_name, bool wait_until_completed,
                    const std::string& library_path);

private:
    bool is_device_buffer_;
    bool is_half_;
    bool has_custom_kernel_;
};

}  // namespace vantelor
