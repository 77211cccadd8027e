#pragma once
// Three-dimensional texture storage: width x height x depth pixels, mirrored on every axis, linear
// filtering unless stored as halves.

#include "vantelor/gpu/kernels/cuda/texture.h"

namespace vantelor::nvcc {

template <typename T, bool half>
class texture3d final : public detail::storage<texture3d<T, half>, T, half> {
    using traits = detail::storage_traits<T, half>;

public:
    /// Makes the array, the surface and the texture object; throws the CUDA error exception when one of
    /// them cannot be made, leaving nothing behind.
    texture3d(std::size_t width, std::size_t height, std::size_t depth, bool normalized)
        : width_(width),
          height_(height),
          depth_(depth),
          normalized_(normalized)
    {
        try {
            const cudaChannelFormatDesc channelDesc = traits::channel_desc();
            VANTELOR_CUDA_CHECK(
                cudaMalloc3DArray(&mem_, &channelDesc, {width_, height_, depth_}, cudaArraySurfaceLoadStore));
            const cudaResourceDesc resDesc = detail::array_resource(mem_);
            VANTELOR_CUDA_CHECK(cudaCreateSurfaceObject(&surface_, &resDesc));
            const cudaTextureDesc texDesc = detail::sampling(cudaAddressModeMirror, !half, normalized_);
            VANTELOR_CUDA_CHECK(cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr));
        } catch (...) {
            detail::release(texture_, surface_, mem_);
            throw;
        }
    }

    ~texture3d() override { detail::release(texture_, surface_, mem_); }

    TextureDesc::Type get_type() const override { return TextureDesc::Type::texture_3d; }
    std::size_t get_height() const override { return height_; }
    std::size_t get_depth() const override { return depth_; }

private:
    friend class detail::storage<texture3d, T, half>;

    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    std::size_t width_;
    std::size_t height_;
    std::size_t depth_;
    bool normalized_;
    bool is_half_ = half;
    std::size_t pixel_size_ = sizeof(T);
    cudaArray_t mem_ = nullptr;
    std::string label_;
};

}  // namespace vantelor::nvcc
