// Texture holders: storage by pixel format, uploads and read-backs (converting for half storage), and the
// GPU-memory message.
// Not formatted by tool: each checked call's text, spaces included, is the call its error message names.
// clang-format off

#include "Texture.h"

#include "half.h"

#include "vantelor/gpu/kernels/cuda/texture1d.h"
#include "vantelor/gpu/kernels/cuda/texture2d.h"
#include "vantelor/gpu/kernels/cuda/texture3d.h"
#include "vantelor/platform/log.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vantelor {

namespace cuda {

namespace {

using PixelFormat = TextureDesc::PixelFormat;
using Type = TextureDesc::Type;

/// Storage over pixel type T for a descriptor type: 1D, 3D, and 2D for type 1 and any unknown type.
template <typename T, bool half = false>
std::unique_ptr<nvcc::texture> storage_of(const TextureDesc& d)
{
    switch (d.type) {
    case Type::texture_1d: return std::make_unique<nvcc::texture1d<T>>(d.width, true);
    case Type::texture_3d: return std::make_unique<nvcc::texture3d<T, half>>(d.width, d.height, d.depth, true);
    default: return std::make_unique<nvcc::texture2d<T, half>>(d.width, d.height, true);
    }
}

std::unique_ptr<nvcc::texture> make_storage(const TextureDesc& d, bool half_supported)
{
    switch (d.pixel_format) {
    case PixelFormat::rgba16float:
        if (half_supported && (d.type == Type::texture_2d || d.type == Type::texture_3d))
            return storage_of<float4, true>(d);
        return storage_of<float4>(d);
    case PixelFormat::rgba32float: return storage_of<float4>(d);
    case PixelFormat::rgba8uint: return storage_of<uchar4>(d);
    case PixelFormat::rgba16uint: return storage_of<ushort4>(d);
    case PixelFormat::rgba32uint: return storage_of<uint4>(d);
    }
    throw std::runtime_error(error_format("Texture pixel format %i is not supported", static_cast<int>(d.pixel_format)));
}

bool is_known_type(Type type)
{
    return type == Type::texture_1d || type == Type::texture_2d || type == Type::texture_3d;
}

// The call texts of the two-dimensional copies, as failures name them in every build of the layer.
constexpr const char* upload_call =
    "cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, mem_->get_width() * pitch, "
    "mem_->get_width() * dpitch, mem_->get_height(), is_device_buffer ? cudaMemcpyDeviceToDevice : "
    "cudaMemcpyHostToDevice, Context::get_cu_command_queue())";
constexpr const char* read_back_to_host_call =
    "cudaMemcpy2DFromArrayAsync (buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
    "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToHost, Context::get_cu_command_queue())";
constexpr const char* read_back_to_device_call =
    "cudaMemcpy2DFromArrayAsync(buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
    "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToDevice, Context::get_cu_command_queue())";

}  // namespace

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc, const float* from_memory,
                             bool is_device_buffer)
    : Context(command_queue), desc_(desc)
{
    try {
        with_context([&] {
            mem_ = make_storage(desc_, is_half_float_supported());
            if (from_memory && is_known_type(desc_.type))
                upload(from_memory, is_device_buffer);
        });
    } catch (const std::runtime_error& e) {
        platform::log(platform::LogLevel::error, "CUDA make_texture error: %s", e.what());
        const std::string message = memory_message(e.what());
        platform::log(platform::LogLevel::error, "CUDA make_texture error desc: %s", message.c_str());
        throw texture::memory_exception(message);
    }
}

std::string TextureHolder::memory_message(const char* error) const
{
    std::size_t total = 0, free = 0;
    cudaDeviceProp props{};
    try {
        with_context([&] { get_memory_info(&total, &free); });
    } catch (const std::runtime_error&) {
        // The figures stay 0: the message still names the failure.
    }
    get_device_properties(&props);
    return string_format("GPU runtime error: %s. \r\n%s has total dedicated memory %i MB and %i MB is free. \r\n"
                         "Please lower Project resolution, turn on Proxy Mode or upgrade your hardware",
                         error, props.name, static_cast<int>(total >> 20), static_cast<int>(free >> 20));
}

bool TextureHolder::half_storage() const
{
    // Only the half storage classes report rgba16float; float storage of that format reports rgba32float.
    return mem_->get_pixel_format() == PixelFormat::rgba16float;
}

std::size_t TextureHolder::storage_pixel_bytes() const
{
    switch (mem_->get_pixel_format()) {
    case PixelFormat::rgba16float:
    case PixelFormat::rgba16uint: return 8;
    case PixelFormat::rgba8uint: return 4;
    default: return 16;
    }
}

std::size_t TextureHolder::memory_pixel_bytes() const
{
    return half_storage() ? 16 : storage_pixel_bytes();
}

std::size_t TextureHolder::pixel_count() const
{
    return mem_->get_width() * mem_->get_height() * mem_->get_depth();
}

std::size_t TextureHolder::get_length() const
{
    // What get_bytes needs and delivers: half storage reads back as floats.
    return pixel_count() * memory_pixel_bytes();
}

void TextureHolder::copy_to_array(const void* from, cudaMemcpyKind kind)
{
    const std::size_t row = mem_->get_width() * storage_pixel_bytes();
    if (mem_->get_type() == Type::texture_3d) {
        cudaMemcpy3DParms p{};
        p.srcPtr = make_cudaPitchedPtr(const_cast<void*>(from), row, mem_->get_width(), mem_->get_height());
        p.dstArray = mem_->get_contents();
        p.extent = make_cudaExtent(mem_->get_width(), mem_->get_height(), mem_->get_depth());
        p.kind = kind;
        VANTELOR_CUDA_CHECK(cudaMemcpy3DAsync(&p, Context::get_cu_command_queue()));
    } else {
        check_cuda_call(cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from, row, row, mem_->get_height(), kind,
                                                 Context::get_cu_command_queue()),
                        upload_call, __LINE__, __FILE__);
    }
}

void TextureHolder::copy_from_array(void* to, cudaMemcpyKind kind) const
{
    const std::size_t row = mem_->get_width() * storage_pixel_bytes();
    if (mem_->get_type() == Type::texture_3d) {
        cudaMemcpy3DParms p{};
        p.srcArray = const_cast<cudaArray_t>(mem_->get_contents());
        p.dstPtr = make_cudaPitchedPtr(to, row, mem_->get_width(), mem_->get_height());
        p.extent = make_cudaExtent(mem_->get_width(), mem_->get_height(), mem_->get_depth());
        p.kind = kind;
        VANTELOR_CUDA_CHECK(cudaMemcpy3DAsync(&p, Context::get_cu_command_queue()));
    } else {
        copy_rows_from_array(to, 0, mem_->get_height(), kind);
    }
}

void TextureHolder::copy_rows_from_array(void* to, std::size_t first, std::size_t count, cudaMemcpyKind kind) const
{
    const std::size_t row = mem_->get_width() * storage_pixel_bytes();
    check_cuda_call(cudaMemcpy2DFromArrayAsync(to, row, mem_->get_contents(), 0, first, row, count, kind,
                                               Context::get_cu_command_queue()),
                    kind == cudaMemcpyDeviceToDevice ? read_back_to_device_call : read_back_to_host_call, __LINE__,
                    __FILE__);
}

// Copies between pageable host memory and the device return once the host side has been read or
// written, so the host staging of half storage may be converted or released right after them.

namespace {

// Values of the host band that half storage is read back through: 2 MB of halves.
constexpr std::size_t half_staging_values = std::size_t(1) << 20;

// Converts a band of halves read back into floats on several threads: one core converts a 3840 x 2160
// frame in some 15 ms, at the speed it can write memory. The thread sanitizer cannot see oneTBB's
// hand-overs, so its builds convert on the calling thread.
void band_to_floats(const std::uint16_t* halves, void* to, std::size_t values)
{
#if defined(__SANITIZE_THREAD__)
    halves_to_floats(halves, to, values);
#else
    constexpr std::size_t grain = std::size_t(1) << 16;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          halves_to_floats(halves + r.begin(), static_cast<float*>(to) + r.begin(), r.size());
                      });
#endif
}

}  // namespace

void TextureHolder::upload(const float* from_memory, bool is_device_buffer)
{
    if (!half_storage()) {
        copy_to_array(from_memory, is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice);
        return;
    }
    const std::size_t count = pixel_count() * 4;
    std::vector<float> staged;
    const float* floats = from_memory;
    if (is_device_buffer) {
        staged.resize(count);
        VANTELOR_CUDA_CHECK(cudaMemcpyAsync(staged.data(), from_memory, count * sizeof(float), cudaMemcpyDeviceToHost, Context::get_cu_command_queue()));
        floats = staged.data();
    }
    std::vector<std::uint16_t> halves(count);
    floats_to_halves(floats, halves.data(), count);
    copy_to_array(halves.data(), cudaMemcpyHostToDevice);
}

Error TextureHolder::read_back(void* buffer, cudaMemcpyKind kind) const
{
    try {
        with_context([&] {
            if (!half_storage()) {
                copy_from_array(buffer, kind);
                return;
            }
            // Half storage reaches floats through a host staging band of rows rather than a copy of the whole
            // frame, which at 4K would page in 66 MB of fresh memory every frame (twice that towards device
            // memory). Volumes go in one band.
            const std::size_t row_values = mem_->get_width() * 4;
            const bool planar = mem_->get_type() != Type::texture_3d;
            const std::size_t rows = planar ? mem_->get_height() : mem_->get_height() * mem_->get_depth();
            const std::size_t band = planar ? std::clamp<std::size_t>(half_staging_values / row_values, 1, rows) : rows;
            std::vector<std::uint16_t> halves(band * row_values);
            std::vector<float> floats(kind == cudaMemcpyDeviceToHost ? 0 : halves.size());
            for (std::size_t first = 0; first < rows; first += band) {
                const std::size_t count = std::min(band, rows - first), values = count * row_values;
                if (planar)
                    copy_rows_from_array(halves.data(), first, count, cudaMemcpyDeviceToHost);
                else
                    copy_from_array(halves.data(), cudaMemcpyDeviceToHost);
                float* const to = static_cast<float*>(buffer) + first * row_values;
                if (kind == cudaMemcpyDeviceToHost) {
                    band_to_floats(halves.data(), to, values);
                    continue;
                }
                band_to_floats(halves.data(), floats.data(), values);
                VANTELOR_CUDA_CHECK(cudaMemcpyAsync(to, floats.data(), values * sizeof(float), cudaMemcpyHostToDevice,
                                                    Context::get_cu_command_queue()));
            }
        });
    } catch (const std::runtime_error& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return Error();
}

Error TextureHolder::get_bytes(void* buffer, std::size_t length) const
{
    if (get_length() > length)
        return Error(ErrorCode::buffer_too_small, "Texture length greater then buffer length");
    return read_back(buffer, cudaMemcpyDeviceToHost);
}

Error TextureHolder::get_bytes(std::vector<std::uint8_t>& buffer) const
{
    buffer.resize(get_length());
    return get_bytes(buffer.data(), buffer.size());
}

Error TextureHolder::copy_to_device(void* buffer) const
{
    if (!buffer)
        return Error(ErrorCode::buffer_too_small, "Target buffer undefined");
    return read_back(buffer, cudaMemcpyDeviceToDevice);
}

}  // namespace cuda

std::shared_ptr<TextureHolder> TextureHolder::Make(const void* command_queue, const TextureDesc& desc,
                                                   const float* from_memory, bool is_device_buffer)
{
    // An empty texture is the caller's mistake, not a shortage of device memory.
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0)
        throw std::invalid_argument(error_format("Texture size %zu x %zu x %zu has no pixels", desc.width,
                                                 desc.height, desc.depth));
    try {
        return std::make_shared<cuda::TextureHolder>(command_queue, desc, from_memory, is_device_buffer);
    } catch (const std::length_error&) {
        throw;  // a texture beyond the device's limit: no memory would make it
    } catch (const texture::memory_exception& e) {
        platform::log(platform::LogLevel::error, "TextureHolder::Make: memory error: %s", e.what());
        throw texture::memory_exception(e.what());
    } catch (const std::runtime_error& e) {
        platform::log(platform::LogLevel::error, "TextureHolder::Make: %s", e.what());
        throw texture::memory_exception(e.what());
    } catch (...) {
        platform::log(platform::LogLevel::error, "TextureHolder::Make: unknown error");
        throw texture::memory_exception("Texture GPU memory allocation error");
    }
}

std::shared_ptr<TextureHolder> TextureDesc::make(const void* command_queue, const float* from_memory) const
{
    return TextureHolder::Make(command_queue, *this, from_memory, false);
}

}  // namespace vantelor
