#pragma once
// Two-dimensional texture storage: width x height pixels, linear filtering unless stored as halves.

#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/platform/error.h"

#include <stdexcept>

namespace vantelor::nvcc {

template <typename T, bool half>
class texture2d final : public detail::storage<texture2d<T, half>, T, half> {
    using traits = detail::storage_traits<T, half>;

public:
    /// Makes the array, the surface and the texture object; throws the CUDA error exception when one of
    /// them cannot be made, leaving nothing behind. A failed allocation names the texture's size.
    texture2d(std::size_t width, std::size_t height, bool normalized)
        : width_(width),
          height_(height),
          normalized_(normalized)
    {
        try {
            const cudaChannelFormatDesc channelDesc = traits::channel_desc();
            try {
                VANTELOR_CUDA_CHECK(cudaMallocArray(&mem_, &channelDesc, width_, height_, cudaArraySurfaceLoadStore));
            } catch (const std::runtime_error& e) {
                check_limit();
                throw std::runtime_error(error_format("texture: %ix%i type: %i %s\n", static_cast<int>(width_),
                                                      static_cast<int>(height_), static_cast<int>(is_half_), e.what()));
            }
            const cudaResourceDesc resDesc = detail::array_resource(mem_);
            VANTELOR_CUDA_CHECK(cudaCreateSurfaceObject(&surface_, &resDesc));
            const cudaTextureDesc texDesc = detail::sampling(cudaAddressModeWrap, !half, normalized_);
            VANTELOR_CUDA_CHECK(cudaCreateTextureObject(&texture_normalized_, &resDesc, &texDesc, nullptr));
        } catch (...) {
            detail::release(texture_normalized_, surface_, mem_);
            throw;
        }
    }

    ~texture2d() override { detail::release(texture_normalized_, surface_, mem_); }

    TextureDesc::Type get_type() const override { return TextureDesc::Type::texture_2d; }
    std::size_t get_height() const override { return height_; }
    std::size_t get_depth() const override { return 1; }
    bool is_half() const override { return is_half_; }

private:
    friend class detail::storage<texture2d, T, half>;

    /// After a failed allocation: a frame beyond the device's texture limit is no shortage of memory, and
    /// the user is told the limit instead. Asked only then, so that a texture made costs no query.
    void check_limit() const
    {
        CUdevice device = 0;
        cudaDeviceProp props{};
        if (cuCtxGetDevice(&device) != CUDA_SUCCESS || cudaGetDeviceProperties(&props, device) != cudaSuccess)
            return;
        const auto max_width = static_cast<std::size_t>(props.maxTexture2D[0]);
        const auto max_height = static_cast<std::size_t>(props.maxTexture2D[1]);
        if (width_ > max_width || height_ > max_height)
            throw std::length_error(string_format("The frame of %zu x %zu pixels is larger than the GPU layer's "
                                                  "limit of %zu x %zu pixels",
                                                  width_, height_, max_width, max_height));
    }

    cudaTextureObject_t texture_normalized_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    std::size_t width_;
    std::size_t height_;
    bool normalized_;
    bool is_half_ = half;
    std::size_t pixel_size_ = sizeof(T);
    cudaArray_t mem_ = nullptr;
    std::string label_;
};

}  // namespace vantelor::nvcc
