#pragma once
// The pool of CUDA devices, contexts and command queues that renders take a queue from when the host
// gives no stream of its own. A command queue is a CUDA stream passed as an opaque pointer; a device
// handle is an opaque pointer to one context of one device.

#include <cstdint>
#include <memory>
#include <vector>

namespace vantelor {

namespace impl {
struct gpu_device_cache;
}

struct gpu_device_cache {
    /// One context with 16 command queues per device. Throws the CUDA call exception when a context or a
    /// queue cannot be made.
    gpu_device_cache();

    /// Every device handle, in order, when `flags` has the bit of value 2; otherwise none.
    virtual std::vector<const void*> get_device_list(int flags) const;
    /// The same with flags 6.
    virtual std::vector<const void*> get_device_list() const;
    /// The first handle of the device, or null.
    virtual const void* get_device(std::int64_t device_id) const;
    /// The handle of the device with the most multiprocessors (the first of equals), or null.
    virtual const void* get_default_device() const;
    /// A free command queue of the device, marked busy; when all are busy a further context with 16 queues
    /// is made for the device. Null when no context of the device exists.
    virtual const void* get_command_queue(std::uint64_t device_id);
    virtual const void* get_default_command_queue();
    /// Frees the queue; false when it is not one of the pool's.
    virtual bool return_command_queue(const void* command_queue);
    /// Destroys every queue and context; failures are logged, never thrown.
    virtual ~gpu_device_cache();

    gpu_device_cache(const gpu_device_cache&) = delete;
    gpu_device_cache& operator=(const gpu_device_cache&) = delete;

private:
    std::shared_ptr<impl::gpu_device_cache> impl_;
};

/// The device ordinal of a device handle, or -1 for null.
std::int64_t get_device_id(const void* device);

}  // namespace vantelor
