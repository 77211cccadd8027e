#pragma once
// The CUDA texture holder: one storage object of the class that the pixel format and dimensionality pick,
// on one command queue, with the queue's context pushed around every CUDA call.

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/gpu/texture_holder.h"

#include <memory>

namespace vantelor::cuda {

class TextureHolder final : public vantelor::TextureHolder, public Context {
public:
    /// Makes the storage and fills it from `from_memory` when that is not null. Throws
    /// texture::memory_exception with the GPU-memory message when the device cannot provide it, and
    /// std::runtime_error when the queue's context cannot be found or the pixel format is unknown.
    TextureHolder(const void* command_queue, const TextureDesc& desc, const float* from_memory, bool is_device_buffer);

    const void* get_command_queue() const override { return get_cu_command_queue(); }
    const void* get_memory() const override { return mem_.get(); }
    void* get_memory() override { return mem_.get(); }
    Error get_bytes(void* buffer, std::size_t length) const override;
    Error get_bytes(std::vector<std::uint8_t>& buffer) const override;
    Error copy_to_device(void* buffer) const override;
    std::size_t get_width() const override { return desc_.width; }
    std::size_t get_height() const override { return desc_.height; }
    std::size_t get_depth() const override { return desc_.depth; }
    std::size_t get_channels() const override { return desc_.channels; }
    std::size_t get_length() const override;
    TextureDesc::PixelFormat get_pixel_format() const override { return desc_.pixel_format; }
    TextureDesc::Type get_type() const override { return desc_.type; }
    TextureDesc get_desc() const override { return desc_; }

private:
    /// rgba16float kept as four 16-bit halves per pixel.
    bool half_storage() const;
    /// Bytes of one pixel in the storage, and in memory on the other side of uploads and read-backs.
    std::size_t storage_pixel_bytes() const;
    std::size_t memory_pixel_bytes() const;
    /// Pixels of the storage, every slice counted.
    std::size_t pixel_count() const;

    void upload(const float* from_memory, bool is_device_buffer);
    Error read_back(void* buffer, cudaMemcpyKind kind) const;
    /// Copies between the whole storage and packed linear memory of storage_pixel_bytes per pixel.
    void copy_to_array(const void* from, cudaMemcpyKind kind);
    void copy_from_array(void* to, cudaMemcpyKind kind) const;
    /// Rows [first, first + count) of two-dimensional storage into packed linear memory.
    void copy_rows_from_array(void* to, std::size_t first, std::size_t count, cudaMemcpyKind kind) const;
    /// The GPU-memory message of a failure to make the texture.
    std::string memory_message(const char* error) const;

    TextureDesc desc_;
    std::unique_ptr<nvcc::texture> mem_;
};

}  // namespace vantelor::cuda
