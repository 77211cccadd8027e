#pragma once
// The storage of a GPU texture: a CUDA array of four-component pixels with a surface object, through which
// kernels write it, and a texture object, through which they sample it. A kernel that takes a texture
// receives the bytes of the storage object itself, so the field order of the classes below is an interface
// with the kernel module (see kernels/include/vantelor_texture.h).

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/gpu/texture_desc.h"

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstddef>
#include <string>
#include <type_traits>

namespace vantelor::nvcc {

class texture {
public:
    virtual cudaArray_const_t get_contents() const = 0;
    virtual cudaArray_t get_contents() = 0;
    virtual const std::string& get_label() const = 0;
    virtual void set_label(const std::string& label) = 0;
    virtual TextureDesc::Type get_type() const = 0;
    virtual TextureDesc::PixelFormat get_pixel_format() const = 0;
    virtual std::size_t get_width() const = 0;
    virtual std::size_t get_height() const = 0;
    virtual std::size_t get_depth() const = 0;
    virtual bool is_half() const { return false; }
    /// The bytes of this object that a kernel receives as its texture argument (everything before the
    /// label); they differ by dimensionality, so a kernel must be given the dimensionality it declares.
    virtual std::size_t get_argument_size() const = 0;
    virtual ~texture() = default;
};

namespace detail {

/// The element format of storage over the CUDA vector type T; `half` stores float4 pixels as four 16-bit
/// words.
template <typename T, bool half>
struct storage_traits {
    static_assert(!half || std::is_same_v<T, float4>, "only float4 pixels have half storage");
    static constexpr bool is_float = std::is_same_v<T, float4> && !half;
    static constexpr int bits = half ? 16 : 8 * static_cast<int>(sizeof(T)) / 4;

    static cudaChannelFormatDesc channel_desc()
    {
        return cudaCreateChannelDesc(bits, bits, bits, bits,
                                     is_float ? cudaChannelFormatKindFloat : cudaChannelFormatKindUnsigned);
    }

    static constexpr TextureDesc::PixelFormat pixel_format()
    {
        if constexpr (std::is_same_v<T, float4>)
            return half ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
        else if constexpr (std::is_same_v<T, uint4>)
            return TextureDesc::PixelFormat::rgba32uint;
        else if constexpr (std::is_same_v<T, ushort4>)
            return TextureDesc::PixelFormat::rgba16uint;
        else
            return TextureDesc::PixelFormat::rgba8uint;
    }
};

/// What every storage class over pixel type T answers from its type and its own `mem_`, `width_` and
/// `label_`. It adds no fields, so the layout of the derived class stays the kernels' argument image.
template <typename Derived, typename T, bool half>
class storage : public texture {
public:
    storage() = default;
    storage(const storage&) = delete;
    storage& operator=(const storage&) = delete;

    cudaArray_const_t get_contents() const override { return self().mem_; }
    cudaArray_t get_contents() override { return self().mem_; }
    const std::string& get_label() const override { return self().label_; }
    void set_label(const std::string& label) override { static_cast<Derived&>(*this).label_ = label; }
    TextureDesc::PixelFormat get_pixel_format() const override { return storage_traits<T, half>::pixel_format(); }
    std::size_t get_width() const override { return self().width_; }
    std::size_t get_argument_size() const override
    {
        return static_cast<std::size_t>(reinterpret_cast<const char*>(&self().label_) -
                                        reinterpret_cast<const char*>(&self()));
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

/// The array as the resource of both the surface and the texture object.
inline cudaResourceDesc array_resource(cudaArray_t array)
{
    cudaResourceDesc desc{};
    desc.resType = cudaResourceTypeArray;
    desc.res.array.array = array;
    return desc;
}

/// Sampling as the storage class fixes it; every other field (sRGB, border, anisotropy, mipmaps) is zero.
inline cudaTextureDesc sampling(cudaTextureAddressMode z_mode, bool linear, bool normalized)
{
    cudaTextureDesc desc{};
    desc.addressMode[0] = cudaAddressModeMirror;
    desc.addressMode[1] = cudaAddressModeMirror;
    desc.addressMode[2] = z_mode;
    desc.filterMode = linear ? cudaFilterModeLinear : cudaFilterModePoint;
    desc.readMode = cudaReadModeElementType;
    desc.normalizedCoords = normalized ? 1 : 0;
    return desc;
}

/// Destroys what exists of a storage object: texture object, surface object, array, in that order,
/// without a pushed context and without looking at the results.
inline void release(cudaTextureObject_t texture, cudaSurfaceObject_t surface, cudaArray_t array) noexcept
{
    if (texture)
        cuTexObjectDestroy(texture);
    if (surface)
        cuSurfObjectDestroy(surface);
    if (array)
        cudaFreeArray(array);
}

}  // namespace detail

}  // namespace vantelor::nvcc
