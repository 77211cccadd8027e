#pragma once
// One-dimensional texture storage: width x 1 pixels, point sampling.

#include "vantelor/gpu/kernels/cuda/texture.h"

namespace vantelor::nvcc {

template <typename T>
class texture1d final : public detail::storage<texture1d<T>, T, false> {
    using traits = detail::storage_traits<T, false>;

public:
    /// Makes the array, the surface and the texture object; throws the CUDA error exception when one of
    /// them cannot be made, leaving nothing behind.
    texture1d(std::size_t width, bool normalized) : width_(width), normalized_(normalized)
    {
        try {
            const cudaChannelFormatDesc channelDesc = traits::channel_desc();
            VANTELOR_CUDA_CHECK(cudaMallocArray(&mem_, &channelDesc, width_, 1, cudaArraySurfaceLoadStore));
            const cudaResourceDesc resDesc = detail::array_resource(mem_);
            VANTELOR_CUDA_CHECK(cudaCreateSurfaceObject(&surface_, &resDesc));
            const cudaTextureDesc texDesc = detail::sampling(cudaAddressModeWrap, false, normalized_);
            VANTELOR_CUDA_CHECK(cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr));
        } catch (...) {
            detail::release(texture_, surface_, mem_);
            throw;
        }
    }

    ~texture1d() override { detail::release(texture_, surface_, mem_); }

    TextureDesc::Type get_type() const override { return TextureDesc::Type::texture_1d; }
    std::size_t get_height() const override { return 1; }
    std::size_t get_depth() const override { return 1; }

private:
    friend class detail::storage<texture1d, T, false>;

    cudaTextureObject_t texture_ = 0;
    cudaSurfaceObject_t surface_ = 0;
    std::size_t width_;
    bool normalized_;
    cudaArray_t mem_ = nullptr;
    std::string label_;
};

}  // namespace vantelor::nvcc
