#pragma once
// The CUDA memory holder: device memory of one command queue, with the queue's context pushed around
// every CUDA call.

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/gpu/memory.h"

namespace vantelor::cuda {

class MemoryHolder final : public vantelor::MemoryHolder, public Context {
public:
    /// Allocates, and fills from host memory when `buffer` is not null.
    MemoryHolder(const void* command_queue, const void* buffer, std::size_t length);
    /// Wraps device memory.
    MemoryHolder(const void* command_queue, const void* device_memory);
    ~MemoryHolder() override;

    std::size_t get_length() const override { return length_; }
    const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
    void* get_memory() override { return reinterpret_cast<void*>(memobj_); }
    const void* get_pointer() const override { return memobj_ ? &memobj_ : nullptr; }
    void* get_pointer() override { return memobj_ ? &memobj_ : nullptr; }
    Error get_bytes(void* buffer, std::size_t length) const override;
    Error get_bytes(std::vector<std::uint8_t>& buffer) const override;

private:
    /// Frees owned memory on every path: a failed push is logged and the free still attempted.
    void free_memory() noexcept;

    CUdeviceptr memobj_ = 0;
    std::size_t length_ = 0;
    bool owning_ = false;
};

}  // namespace vantelor::cuda
