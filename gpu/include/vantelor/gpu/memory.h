#pragma once
// Device memory on a command queue, either allocated by the holder (and freed with it) or wrapped from
// somebody else's device memory. Kernels receive it as its device address.

#include "vantelor/platform/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantelor {

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
public:
    /// Allocates `length` bytes on the queue's device and, when `buffer` is not null, enqueues a copy of
    /// `length` bytes from that host memory. Throws std::runtime_error for a zero length or a failed CUDA
    /// call; nothing stays allocated then. The memory flags are not used by the CUDA holder.
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* buffer, std::size_t length,
                                              int memory_flags);
    /// Wraps device memory without owning it. The length runs from the address to the end of the
    /// allocation that holds it. Throws std::runtime_error when the address is in no allocation.
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, void* device_memory);
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* device_memory);

    virtual std::size_t get_length() const = 0;
    /// The device address.
    virtual const void* get_memory() const = 0;
    virtual void* get_memory() = 0;
    /// The address of the device address (what a kernel argument points at); null without memory.
    virtual const void* get_pointer() const = 0;
    virtual void* get_pointer() = 0;
    /// Enqueues a copy of the whole holder into host memory: 603 when there is no memory or `length` is
    /// short, 400 with the CUDA error's text when the copy fails.
    virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
    /// Resizes `buffer` to get_length bytes and copies into it.
    virtual Error get_bytes(std::vector<std::uint8_t>& buffer) const = 0;
    virtual ~MemoryHolder() = default;
};

/// Copies `rows` rows of `length` bytes: row i from source + i * source_pitch to target + i * target_pitch.
/// A negative pitch walks down from the first row, as in a frame stored top row first. Host memory is
/// copied at once; device memory (both sides, when `device`) on the queue. Throws std::runtime_error when a
/// device copy fails.
void copy_rows(const void* command_queue, bool device, void* target, std::ptrdiff_t target_pitch, const void* source,
               std::ptrdiff_t source_pitch, std::size_t length, std::size_t rows);

/// Gives the freed device memory that the driver keeps for reuse (each device's default memory pool) back
/// to the system. Failures are logged, never thrown.
void release_unused_device_memory() noexcept;

}  // namespace vantelor
