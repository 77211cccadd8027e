// Context records of command queues, push and pop, and the CUDA call check.

#include "vantelor/gpu/cuda/context.h"

#include "vantelor/gpu/memory.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantelor::cuda {

namespace {

/// Everything a Context holds after its command queue.
struct ContextRecord {
    DeviceRef device_ref;
    DeviceLimits limits;
};

struct ContextRecords {
    std::mutex mutex;
    std::map<const void*, ContextRecord> records;
    // Hooks have a lock of their own, held while they run: a hook releases textures, whose destructors make
    // Context objects, and a subscription must not end while its hook runs.
    std::mutex hooks_mutex;
    std::map<std::uint64_t, QueueReleaseHook> hooks;
    std::uint64_t next_hook = 0;
};

ContextRecords& context_records()
{
    static ContextRecords instance;
    return instance;
}

/// Whether an object was ever made on a command queue: only then can memory of the plug-in's be kept by
/// the driver, and a plug-in that never rendered must not start the driver as it is unloaded.
std::atomic<bool> device_used{false};

/// Destroyed at unload after every cache and the device cache, which were all made after it: the device
/// memory they freed and the driver keeps for reuse goes back too, as nothing of the plug-in asks again.
struct ReleaseAtUnload {
    ~ReleaseAtUnload()
    {
        if (device_used)
            release_unused_device_memory();
    }
} release_at_unload;

/// The source file from its layer's own "src" or "include" folder on (whichever comes last), else its bare
/// name: the folders of the machine that built it mean nothing to the user who reads the message.
std::string_view source_name(std::string_view file)
{
    for (const std::string_view folder : {"src/", "src\\", "include/", "include\\"})
        if (file.starts_with(folder))
            return file;
    std::size_t from = std::string_view::npos;
    for (const std::string_view folder : {"/src/", "\\src\\", "/include/", "\\include\\"})
        if (const std::size_t at = file.rfind(folder); at != std::string_view::npos)
            from = from == std::string_view::npos ? at : std::max(from, at);
    if (from == std::string_view::npos)
        from = file.find_last_of("/\\");
    return from == std::string_view::npos ? file : file.substr(from + 1);
}

}  // namespace

void check_cuda_call(int result, const char* call, int line, const char* file, const char* kernel)
{
    if (result == 0)
        return;
    std::string message = "CUDA error at ";
    message += source_name(file);
    message += ":" + std::to_string(line) + " " + std::to_string(result) + "(";
    message += cudaGetErrorName(static_cast<cudaError_t>(result));
    message += "), kernel: ";
    message += kernel ? kernel : "";
    message += "; : ";
    message += call;
    throw std::runtime_error(message);
}

Context::Context(const void* command_queue) : command_queue_(command_queue)
{
    ContextRecords& records = context_records();
    std::lock_guard lock(records.mutex);
    if (auto it = records.records.find(command_queue); it != records.records.end()) {
        device_ref_ = it->second.device_ref;
        limits_ = it->second.limits;
        return;
    }
    device_used = true;
    VANTELOR_CUDA_CHECK(cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context));
    with_context([&] { VANTELOR_CUDA_CHECK(cuCtxGetDevice(&device_ref_.device_id)); });

    // A failed query is reported and nothing is recorded: zero limits kept for the queue would, among
    // other things, store half textures as floats for good.
    cudaDeviceProp props{};
    VANTELOR_CUDA_CHECK(get_device_properties(&props));
    limits_.half_float = props.major >= 5;
    // A discrete device could reach pageable memory too, but across the bus: only a device sharing the
    // host's memory is given host frames to read and write in place.
    limits_.host_memory = props.integrated != 0 && props.pageableMemoryAccess != 0;
    limits_.block_max_size = static_cast<std::uint64_t>(props.maxThreadsPerBlock);
    limits_.max_thread_dims = {props.maxThreadsDim[0], props.maxThreadsDim[1], props.maxThreadsDim[2]};
    limits_.max_texture_1d = {props.maxTexture1D, 1, 1};
    limits_.max_texture_2d = {props.maxTexture2D[0], props.maxTexture2D[1], 1};
    limits_.max_texture_3d = {props.maxTexture3D[0], props.maxTexture3D[1], props.maxTexture3D[2]};
    records.records.emplace(command_queue, ContextRecord{device_ref_, limits_});
}

void Context::push() const
{
    VANTELOR_CUDA_CHECK(cuCtxPushCurrent(get_command_context()));
}

void Context::pop() const
{
    // Popped into a local: the context is shared by every thread that uses the object, and it never changes.
    CUcontext popped = nullptr;
    check_cuda_call(cuCtxPopCurrent(&popped), "cuCtxPopCurrent(&(device_ref_.context))", __LINE__, __FILE__);
}

void Context::pop_quietly() const noexcept
{
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);
}

cudaError_t Context::get_device_properties(cudaDeviceProp* props) const
{
    return cudaGetDeviceProperties(props, device_ref_.device_id);
}

cudaError_t Context::get_memory_info(std::size_t* total, std::size_t* free) const
{
    return cudaMemGetInfo(free, total);
}

std::array<std::uint64_t, 3> Context::get_max_texture_size(int type) const
{
    const auto widen = [](const std::array<int, 3>& size) {
        return std::array<std::uint64_t, 3>{static_cast<std::uint64_t>(size[0]), static_cast<std::uint64_t>(size[1]),
                                            static_cast<std::uint64_t>(size[2])};
    };
    switch (type) {
    case 0: return widen(limits_.max_texture_1d);
    case 1: return widen(limits_.max_texture_2d);
    case 2: return widen(limits_.max_texture_3d);
    default: return {1, 1, 1};
    }
}

void clear_context_records()
{
    ContextRecords& records = context_records();
    std::lock_guard lock(records.mutex);
    records.records.clear();
}

CUcontext command_queue_context(const void* command_queue)
{
    CUcontext context = nullptr;
    VANTELOR_CUDA_CHECK(cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(command_queue)), &context));
    return context;
}

QueueReleaseSubscription::QueueReleaseSubscription(QueueReleaseHook hook)
{
    ContextRecords& records = context_records();
    std::lock_guard lock(records.hooks_mutex);
    id_ = records.next_hook++;
    records.hooks.emplace(id_, std::move(hook));
}

QueueReleaseSubscription::~QueueReleaseSubscription()
{
    ContextRecords& records = context_records();
    std::lock_guard lock(records.hooks_mutex);
    records.hooks.erase(id_);
}

void release_command_queue_state(const void* command_queue)
{
    ContextRecords& records = context_records();
    {
        std::lock_guard lock(records.mutex);
        records.records.erase(command_queue);
    }
    std::lock_guard lock(records.hooks_mutex);
    for (const auto& [id, hook] : records.hooks)
        hook(command_queue);
}

}  // namespace vantelor::cuda
