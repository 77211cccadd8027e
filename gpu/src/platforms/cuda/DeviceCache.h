#pragma once
// The items of the device cache: one CUDA context of one device with its 16 command queues.

#include <cuda.h>
#include <cuda_runtime.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vantelor::cuda {

struct gpu_command_queue_item {
    bool in_use = false;
    cudaStream_t command_queue = nullptr;
};

struct device_helper {
    int device_id = 0;
    cudaDeviceProp props{};
};

/// One context with its queues. Destruction releases whatever exists, so a half-made item is released
/// too; nothing of it throws.
struct gpu_device_item {
    std::shared_ptr<device_helper> device;
    CUcontext context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> command_queues;
    std::mutex queue_mutex;

    ~gpu_device_item();

    /// The first free queue, now busy; null when all are busy.
    cudaStream_t take_command_queue();
    /// Frees the queue; false when it is not this item's.
    bool return_command_queue(const void* command_queue);
};

/// A new context with 16 queues on the device. Throws the CUDA call exception; what was made before the
/// failure is released and the calling thread's context stack is left as it was found.
std::shared_ptr<gpu_device_item> make_gpu_device_item(int device_id);

}  // namespace vantelor::cuda
