// Argument copies and launch geometry of the CUDA command encoder.

#include "CommandEncoder.h"

#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/texture_holder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vantelor::cuda {

namespace {

/// Words of a flag vector as the GPU's unsigned vector: 1 for every non-zero flag.
template <std::size_t N>
std::array<std::uint32_t, N> flag_words(const math::bool_vector<N>& flags)
{
    std::array<std::uint32_t, N> words{};
    for (std::size_t i = 0; i < N; ++i)
        words[i] = flags[i] ? 1u : 0u;
    return words;
}

/// The matrix's floats in storage order (column by column).
template <std::size_t N>
std::array<float, N * N> matrix_floats(const math::float_matrix<N>& m)
{
    std::array<float, N * N> floats{};
    std::memcpy(floats.data(), m.data(), sizeof floats);
    return floats;
}

template <std::size_t N>
std::array<float, N> vector_floats(const math::float_vector<N>& v)
{
    std::array<float, N> floats{};
    for (std::size_t i = 0; i < N; ++i)
        floats[i] = v[i];
    return floats;
}

}  // namespace

void*& CommandEncoder::entry(int index)
{
    if (index < 0)
        throw std::invalid_argument("Kernel argument index is negative: " + std::to_string(index));
    if (args_.size() <= static_cast<std::size_t>(index)) {
        args_.resize(static_cast<std::size_t>(index) + 1, nullptr);
        bound_.resize(args_.size());
    }
    return args_[static_cast<std::size_t>(index)];
}

void CommandEncoder::set(const void* bytes, std::uint64_t size, int index)
{
    if (!bytes || size == 0)
        throw std::invalid_argument("No bytes to bind at kernel argument " + std::to_string(index));
    std::shared_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::memcpy(copy.get(), bytes, size);
    values_.push_back(copy);
    bind(copy.get(), index, {size, false});
}

// Every value form copies its bytes as the GPU type of the same layout.
void CommandEncoder::set(const math::bool4& value, int index)
{
    const auto w = flag_words(value);
    set(w.data(), sizeof w, index);
}
void CommandEncoder::set(const math::bool3& value, int index)
{
    const auto w = flag_words(value);
    set(w.data(), sizeof w, index);
}
void CommandEncoder::set(const math::bool2& value, int index)
{
    const auto w = flag_words(value);
    set(w.data(), sizeof w, index);
}
void CommandEncoder::set(const math::int4& value, int index)
{
    set(value.v.data(), sizeof value.v, index);
}
void CommandEncoder::set(const math::int3& value, int index)
{
    set(value.v.data(), sizeof value.v, index);
}
void CommandEncoder::set(const math::int2& value, int index)
{
    set(value.v.data(), sizeof value.v, index);
}
void CommandEncoder::set(const math::uint4& value, int index)
{
    set(value.v.data(), sizeof value.v, index);
}
void CommandEncoder::set(const math::uint3& value, int index)
{
    set(value.v.data(), sizeof value.v, index);
}
void CommandEncoder::set(const math::uint2& value, int index)
{
    set(value.v.data(), sizeof value.v, index);
}
void CommandEncoder::set(const math::float4x4& value, int index)
{
    const auto f = matrix_floats(value);
    set(f.data(), sizeof f, index);
}
void CommandEncoder::set(const math::float3x3& value, int index)
{
    const auto f = matrix_floats(value);
    set(f.data(), sizeof f, index);
}
void CommandEncoder::set(const math::float2x2& value, int index)
{
    const auto f = matrix_floats(value);
    set(f.data(), sizeof f, index);
}
void CommandEncoder::set(const math::float4& value, int index)
{
    const auto f = vector_floats(value);
    set(f.data(), sizeof f, index);
}
void CommandEncoder::set(const math::float3& value, int index)
{
    const auto f = vector_floats(value);
    set(f.data(), sizeof f, index);
}
void CommandEncoder::set(const math::float2& value, int index)
{
    const auto f = vector_floats(value);
    set(f.data(), sizeof f, index);
}
void CommandEncoder::set(float value, int index)
{
    set(&value, sizeof value, index);
}
void CommandEncoder::set(int value, int index)
{
    set(&value, sizeof value, index);
}

void CommandEncoder::set(bool value, int index)
{
    const unsigned char byte = value ? 1 : 0;
    set(&byte, 1, index);
}

void CommandEncoder::set(const std::shared_ptr<vantelor::MemoryHolder>& memory, int index)
{
    // An empty holder leaves the entry as it was, but the entry exists: a launch then finds it unbound
    // instead of handing the kernel fewer arguments than it reads.
    void*& value = entry(index);
    if (memory) {
        value = memory->get_pointer();
        bound_[static_cast<std::size_t>(index)] = {sizeof(CUdeviceptr), false};
    }
}

void CommandEncoder::set(const std::shared_ptr<TextureHolder>& texture, int index)
{
    if (!texture)
        throw std::invalid_argument("No texture to bind at kernel argument " + std::to_string(index));
    auto* storage = static_cast<nvcc::texture*>(texture->get_memory());
    if (!storage)
        throw std::invalid_argument("Texture without storage at kernel argument " + std::to_string(index));
    bind(storage, index, {storage->get_argument_size(), true});
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::uint64_t width, std::uint64_t height,
                                                             std::uint64_t depth)
{
    cudaDeviceProp props{};
    const cudaError_t result = context_.get_device_properties(&props);
    // A failed query or a device without a block side would divide by zero: report it as CUDA would.
    VANTELOR_CUDA_CHECK(result);
    if (props.maxBlocksPerMultiProcessor <= 0)
        check_cuda_call(cudaErrorInvalidConfiguration, "maxBlocksPerMultiProcessor", __LINE__, __FILE__);
    if (function_max_threads_ == 0)
        check_cuda_call(cudaErrorInvalidConfiguration, "function_max_threads_", __LINE__, __FILE__);
    // A GPU refuses a block of more threads than the function's registers allow: keep the rows whole (the
    // side, a warp or more on every device) and drop rows until the block fits.
    const std::uint64_t c = static_cast<std::uint64_t>(props.maxBlocksPerMultiProcessor);
    const std::uint64_t columns = std::min(c, function_max_threads_);
    const std::uint64_t rows = std::min(c, function_max_threads_ / columns);
    ComputeSize size;
    size.block = {columns, rows, 1};
    size.grid = {(width + columns - 1) / columns, (height + rows - 1) / rows, depth};
    size.block_count = size.grid.width * size.grid.height;
    return size;
}

}  // namespace vantelor::cuda
