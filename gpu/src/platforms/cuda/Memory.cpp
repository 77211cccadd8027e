// Device memory holders: allocation with an optional upload, wrapping, and read-back.
// Not formatted by tool: each checked call's text, spaces included, is the call its error message names.
// clang-format off

#include "Memory.h"

#include "vantelor/platform/log.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace vantelor {

namespace cuda {

MemoryHolder::MemoryHolder(const void* command_queue, const void* buffer, std::size_t length)
    : Context(command_queue), length_(length)
{
    try {
        with_context([&] {
            if (length == 0)
                throw std::runtime_error("Device memory could not be allocated with size: " + std::to_string(length));
            owning_ = true;
            VANTELOR_CUDA_CHECK(cudaMalloc((void**)&memobj_, length_));
            if (const void* p = buffer)
                VANTELOR_CUDA_CHECK(cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice, get_cu_command_queue()));
        });
    } catch (...) {
        // No destructor runs for a holder that was never made: free what was allocated here, also when
        // only the final pop failed.
        free_memory();
        throw;
    }
}

MemoryHolder::MemoryHolder(const void* command_queue, const void* device_memory)
    : Context(command_queue), memobj_(reinterpret_cast<CUdeviceptr>(device_memory))
{
    with_context([&] {
        CUdeviceptr pbase = 0;
        VANTELOR_CUDA_CHECK(cuMemGetAddressRange (&pbase, &length_, memobj_ ));
        // From the wrapped address to the allocation's end, so a read of get_length bytes stays inside it.
        length_ -= static_cast<std::size_t>(memobj_ - pbase);
    });
}

MemoryHolder::~MemoryHolder()
{
    free_memory();
}

void MemoryHolder::free_memory() noexcept
{
    if (!owning_ || !memobj_)
        return;
    try {
        push();
    } catch (const std::exception& e) {
        // The free is still attempted: the context may be current already, and memory must not leak.
        platform::log(platform::LogLevel::error, " **** MemoryHolder: context not pushed to free device memory: %s",
                      e.what());
        cudaFree(reinterpret_cast<void*>(memobj_));
        memobj_ = 0;
        return;
    }
    cudaFree(reinterpret_cast<void*>(memobj_));
    memobj_ = 0;
    try {
        pop();
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::error, " **** MemoryHolder: context not popped after freeing: %s", e.what());
    }
}

Error MemoryHolder::get_bytes(void* buffer, std::size_t length) const
{
    if (!memobj_)
        return Error(ErrorCode::buffer_too_small, "Memory object is null");
    if (get_length() > length)
        return Error(ErrorCode::buffer_too_small, "Buffer length not enough to copy memory object");
    try {
        with_context([&] {
            VANTELOR_CUDA_CHECK(cudaMemcpyAsync(buffer, (const void *)memobj_, get_length(), cudaMemcpyDeviceToHost, get_cu_command_queue()));
        });
    } catch (const std::runtime_error& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return Error(ErrorCode::ok);
}

Error MemoryHolder::get_bytes(std::vector<std::uint8_t>& buffer) const
{
    buffer.resize(get_length());
    return get_bytes(buffer.data(), buffer.size());
}

}  // namespace cuda

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* buffer, std::size_t length,
                                                 int memory_flags)
{
    return std::make_shared<cuda::MemoryHolder>(command_queue, buffer, length);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, void* device_memory)
{
    return std::make_shared<cuda::MemoryHolder>(command_queue, static_cast<const void*>(device_memory));
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* device_memory)
{
    return std::make_shared<cuda::MemoryHolder>(command_queue, device_memory);
}

void copy_rows(const void* command_queue, bool device, void* target, std::ptrdiff_t target_pitch, const void* source,
               std::ptrdiff_t source_pitch, std::size_t length, std::size_t rows)
{
    if (rows == 0 || length == 0)
        return;
    auto* to = static_cast<std::uint8_t*>(target);
    const auto* from = static_cast<const std::uint8_t*>(source);
    // Rows that follow each other without gaps in the same order on both sides are one block.
    const auto packed = static_cast<std::ptrdiff_t>(length);
    if (target_pitch == source_pitch && (target_pitch == packed || target_pitch == -packed)) {
        if (target_pitch < 0) {
            to += target_pitch * static_cast<std::ptrdiff_t>(rows - 1);
            from += source_pitch * static_cast<std::ptrdiff_t>(rows - 1);
        }
        length *= rows;
        rows = 1;
    }
    if (!device) {
        for (std::size_t row = 0; row < rows; ++row, to += target_pitch, from += source_pitch)
            std::memcpy(to, from, length);
        return;
    }
    const cuda::Context context(command_queue);
    context.with_context([&] {
        for (std::size_t row = 0; row < rows; ++row, to += target_pitch, from += source_pitch)
            VANTELOR_CUDA_CHECK(cudaMemcpyAsync(to, from, length, cudaMemcpyDeviceToDevice, context.get_cu_command_queue()));
    });
}

void release_unused_device_memory() noexcept
{
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess)
        return;
    for (int device = 0; device < count; ++device) {
        cudaMemPool_t pool = nullptr;
        cudaError_t result = cudaDeviceGetDefaultMemPool(&pool, device);
        if (result == cudaSuccess)
            result = cudaMemPoolTrimTo(pool, 0);
        if (result != cudaSuccess)
            platform::log(platform::LogLevel::error, "releasing the unused memory of device %d: %s", device,
                          cudaGetErrorName(result));
    }
}

}  // namespace vantelor
