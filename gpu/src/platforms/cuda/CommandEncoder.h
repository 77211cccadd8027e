#pragma once
// The CUDA command encoder: the kernel parameter array of one launch with the copies it points at, and
// the CUDA launch geometry.

#include "vantelor/gpu/command_encoder.h"
#include "vantelor/gpu/cuda/context.h"

#include <cuda.h>

#include <memory>
#include <vector>

namespace vantelor::cuda {

class CommandEncoder final : public vantelor::CommandEncoder {
public:
    /// An encoder for one launch, on the queue whose context is `context`, of a function that allows at most
    /// `function_max_threads` threads per block (its CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK).
    CommandEncoder(const Context& context, std::uint64_t function_max_threads)
        : context_(context),
          function_max_threads_(function_max_threads)
    {}

    using vantelor::CommandEncoder::ask_compute_size;
    using vantelor::CommandEncoder::set;

    std::uint64_t get_block_max_size() const override { return context_.get_block_max_size(); }

    /// Blocks of c x c threads, c the device's maxBlocksPerMultiProcessor, or fewer rows (then fewer
    /// columns) when the function allows fewer threads per block, and a grid that covers the extent rounded
    /// up to whole blocks. Throws the CUDA error exception when the device properties cannot be read or give
    /// no block side, or the function allows no thread.
    ComputeSize ask_compute_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth) override;

    void set(const math::bool4& value, int index) override;
    void set(const math::bool3& value, int index) override;
    void set(const math::bool2& value, int index) override;
    void set(const math::int4& value, int index) override;
    void set(const math::int3& value, int index) override;
    void set(const math::int2& value, int index) override;
    void set(const math::uint4& value, int index) override;
    void set(const math::uint3& value, int index) override;
    void set(const math::uint2& value, int index) override;
    void set(const math::float4x4& value, int index) override;
    void set(const math::float3x3& value, int index) override;
    void set(const math::float2x2& value, int index) override;
    void set(const math::float4& value, int index) override;
    void set(const math::float3& value, int index) override;
    void set(const math::float2& value, int index) override;
    void set(float value, int index) override;
    void set(int value, int index) override;
    void set(bool value, int index) override;
    void set(const void* bytes, std::uint64_t size, int index) override;
    void set(const std::shared_ptr<vantelor::MemoryHolder>& memory, int index) override;
    void set(const std::shared_ptr<TextureHolder>& texture, int index) override;

    /// The kernel parameter array: entry i points at the value of parameter i.
    std::vector<void*> args_;

    /// What is known of the value behind entry i: its bytes, and whether the kernel's parameter must have
    /// exactly that size (a texture's argument image) or may be shorter (a value read by its declared size).
    struct Bound {
        std::size_t bytes = 0;
        bool exact = false;
    };
    std::vector<Bound> bound_;

private:
    /// Entry `index`, growing the array with null entries as needed. Throws std::invalid_argument for a
    /// negative index.
    void*& entry(int index);

    /// Points entry `index` at `value` of `bytes`.
    void bind(void* value, int index, Bound bound)
    {
        entry(index) = value;
        bound_[static_cast<std::size_t>(index)] = bound;
    }

    const Context& context_;
    std::uint64_t function_max_threads_;
    std::vector<std::shared_ptr<void>> values_;
};

}  // namespace vantelor::cuda
