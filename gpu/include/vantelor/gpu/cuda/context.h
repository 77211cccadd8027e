#pragma once
// What every GPU object knows about its command queue: the CUDA context that owns the stream, the device
// and its limits, found once per queue. And the one form in which the layer reports a failed CUDA call.

#include <cuda.h>
#include <cuda_runtime.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace vantelor::cuda {

/// Does nothing when `result` is 0; otherwise throws std::runtime_error with the text
/// "CUDA error at <file>:<line> <result>(<runtime name of result>), kernel: <kernel>; : <call>".
/// Driver and runtime results are read as the same number.
void check_cuda_call(int result, const char* call, int line, const char* file, const char* kernel = "");

/// Checks a CUDA call, naming it by its own source text.
#define VANTELOR_CUDA_CHECK(call) ::vantelor::cuda::check_cuda_call(static_cast<int>(call), #call, __LINE__, __FILE__)
/// The same for the calls of a launch, which name their kernel.
#define VANTELOR_CUDA_CHECK_KERNEL(call, kernel)                                                                       \
    ::vantelor::cuda::check_cuda_call(static_cast<int>(call), #call, __LINE__, __FILE__, kernel)

/// The context of a command queue and the device it runs on.
struct DeviceRef {
    CUcontext context = nullptr;
    int device_id = 0;
};

/// The device limits the layer needs, from the device's properties.
struct DeviceLimits {
    bool half_float = false;   // compute capability 5 or more
    bool host_memory = false;  // kernels read and write pageable host memory in place, at memory speed
    std::uint64_t block_max_size = 16;
    std::array<int, 3> max_thread_dims{1, 1, 1};
    std::array<int, 3> max_texture_1d{1, 1, 1};
    std::array<int, 3> max_texture_2d{1, 1, 1};
    std::array<int, 3> max_texture_3d{1, 1, 1};
};

/// The queue's context and device limits. The first Context made on a queue asks the driver; the answer
/// is kept in a process-wide record, so later ones on the same queue only copy it.
class Context {
public:
    explicit Context(const void* command_queue);

    CUstream get_cu_command_queue() const { return static_cast<CUstream>(const_cast<void*>(command_queue_)); }
    CUcontext get_command_context() const { return device_ref_.context; }
    int get_device_id() const { return device_ref_.device_id; }

    /// Makes the queue's context current on the calling thread; every CUDA call of the layer runs between
    /// push and pop.
    void push() const;
    void pop() const;

    /// Runs `work` with the context pushed and pops it afterwards, also when `work` throws (a pop that
    /// fails then is dropped in favour of the first error).
    template <typename Work>
    std::invoke_result_t<Work&> with_context(Work&& work) const
    {
        push();
        bool pushed = true;
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                pushed = false;
                pop();
            } else {
                auto result = work();
                pushed = false;
                pop();
                return result;
            }
        } catch (...) {
            if (pushed)
                pop_quietly();
            throw;
        }
    }

    /// The runtime's properties of the queue's device; the result code is returned, not checked.
    cudaError_t get_device_properties(cudaDeviceProp* props) const;
    /// Total and free bytes of the current context's device (the caller has pushed the context).
    cudaError_t get_memory_info(std::size_t* total, std::size_t* free) const;

    bool is_half_float_supported() const { return limits_.half_float; }
    bool reaches_host_memory() const { return limits_.host_memory; }
    std::uint64_t get_block_max_size() const { return limits_.block_max_size; }
    /// The device's maxThreadsDim.
    const std::array<int, 3>& get_max_thread_dims() const { return limits_.max_thread_dims; }
    /// {width, height, depth} limit of a texture type (0 one-, 1 two-, 2 three-dimensional); {1, 1, 1}
    /// for any other type.
    std::array<std::uint64_t, 3> get_max_texture_size(int type) const;

private:
    void pop_quietly() const noexcept;

    const void* command_queue_;
    DeviceRef device_ref_;
    DeviceLimits limits_;
};

/// Forgets every queue's record, without CUDA calls (unload).
void clear_context_records();

/// The context that owns the queue, asked of the driver on every call (never from a record): the key part
/// that tells two streams at one address apart.
CUcontext command_queue_context(const void* command_queue);

/// What a process-wide cache runs to drop what it keeps for a command queue.
using QueueReleaseHook = std::function<void(const void* command_queue)>;

/// Runs its hook from release_command_queue_state for as long as it lives. A hook runs on the releasing
/// thread, without the records' lock, and never at the same time as the subscription's destruction.
class QueueReleaseSubscription {
public:
    explicit QueueReleaseSubscription(QueueReleaseHook hook);
    ~QueueReleaseSubscription();
    QueueReleaseSubscription(const QueueReleaseSubscription&) = delete;
    QueueReleaseSubscription& operator=(const QueueReleaseSubscription&) = delete;

private:
    std::uint64_t id_;
};

/// Drops the queue's record and runs every hook for it: a queue whose address may next belong to another
/// stream (a host's queue when the render it came with ends) keeps nothing behind. Objects made on the
/// queue that are still alive keep their own copy of the record.
void release_command_queue_state(const void* command_queue);

}  // namespace vantelor::cuda
