// The device cache: contexts and command queues per device, grown when every queue of a device is busy.
// Not formatted by tool: each checked call's text, spaces included, is the call its error message names.
// clang-format off

#include "DeviceCache.h"

#include "Function.h"

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/gpu/device_cache.h"
#include "vantelor/platform/log.h"

#include <exception>

namespace vantelor {

namespace cuda {

namespace {

constexpr int queues_per_context = 16;

/// Runs a release call of a destructor: a failure is logged, never thrown.
template <typename Release>
void release_quietly(Release&& release) noexcept
{
    try {
        release();
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::error, " **** gpu_device_cache release error: %s", e.what());
    }
}

}  // namespace

gpu_device_item::~gpu_device_item()
{
    for (const auto& i : command_queues)
        release_quietly([&] { VANTELOR_CUDA_CHECK(cuStreamDestroy(i->command_queue)); });
    if (context) {
        // The context's modules go with it; the caches must not keep their handles, which a module loaded
        // later may be given.
        release_context_functions(context);
        release_quietly([&] { VANTELOR_CUDA_CHECK(cuCtxDestroy(context)); });
        context = nullptr;
    }
}

cudaStream_t gpu_device_item::take_command_queue()
{
    std::lock_guard lock(queue_mutex);
    for (const auto& q : command_queues) {
        if (!q->in_use) {
            q->in_use = true;
            return q->command_queue;
        }
    }
    return nullptr;
}

bool gpu_device_item::return_command_queue(const void* command_queue)
{
    std::lock_guard lock(queue_mutex);
    bool found = false;
    for (const auto& q : command_queues) {
        if (q->command_queue == command_queue) {
            found = true;
            q->in_use = false;
        }
    }
    return found;
}

std::shared_ptr<gpu_device_item> make_gpu_device_item(int device_id)
{
    auto item = std::make_shared<gpu_device_item>();
    item->device = std::make_shared<device_helper>();
    item->device->device_id = device_id;
    VANTELOR_CUDA_CHECK(cudaGetDeviceProperties(&item->device->props, device_id));

    CUcontext& context = item->context;
    // The new context becomes current here; it is popped again once the streams are made, so that the calling
    // thread (often a host's, with a context of its own) keeps the context stack it had.
#if CUDA_VERSION >= 13000
    // CUDA 13 added the creation parameters; none are needed here.
    VANTELOR_CUDA_CHECK(cuCtxCreate(&context, nullptr, 0, device_id));
#else
    VANTELOR_CUDA_CHECK(cuCtxCreate(&context, 0 , device_id));
#endif
    VANTELOR_CUDA_CHECK(cuCtxPushCurrent(context));
    try {
        for (int n = 0; n < queues_per_context; ++n) {
            cudaStream_t stream = nullptr;
            VANTELOR_CUDA_CHECK(cudaStreamCreate(&stream));
            item->command_queues.push_back(std::make_shared<gpu_command_queue_item>(gpu_command_queue_item{false, stream}));
        }
    } catch (...) {
        // Balance the push; destroying the item then releases the streams and the context.
        cuCtxPopCurrent(nullptr);
        throw;
    }
    VANTELOR_CUDA_CHECK(cuCtxPopCurrent(&context));
    VANTELOR_CUDA_CHECK(cuCtxPopCurrent(nullptr));
    return item;
}

}  // namespace cuda

namespace impl {

/// The pool. `devices` is only appended to: readers take the current list and scan it without a lock
/// while a growth publishes a longer copy. Lock order: growth_mutex, then an item's queue_mutex or
/// devices_mutex; devices_mutex is held only to read or replace the list pointer.
struct gpu_device_cache {
    using device_list = std::vector<std::shared_ptr<cuda::gpu_device_item>>;

    std::shared_ptr<const device_list> devices = std::make_shared<device_list>();
    int default_device_index = 0;
    mutable std::mutex devices_mutex;
    std::mutex growth_mutex;

    gpu_device_cache()
    {
        // A failed count or property query is reported: an empty cache, or a default device chosen from
        // zeroed properties, would be kept for good. A machine without devices, or without the driver that
        // would serve them, has an empty cache.
        int count = 0;
        if (const cudaError_t result = cudaGetDeviceCount(&count);
            result != cudaErrorNoDevice && result != cudaErrorInsufficientDriver)
            cuda::check_cuda_call(result, "cudaGetDeviceCount(&count)", __LINE__, __FILE__);
        else
            count = 0;
        auto list = std::make_shared<device_list>();
        int best = 0;
        for (int i = 0; i < count; ++i) {
            list->push_back(cuda::make_gpu_device_item(i));
            if (list->back()->device->props.multiProcessorCount > best) {
                best = list->back()->device->props.multiProcessorCount;
                default_device_index = i;
            }
        }
        devices = std::move(list);
    }

    std::shared_ptr<const device_list> snapshot() const
    {
        std::lock_guard lock(devices_mutex);
        return devices;
    }

    static bool is_device(const cuda::gpu_device_item& item, std::uint64_t device_id)
    {
        return item.device && item.device->device_id >= 0 &&
               static_cast<std::uint64_t>(item.device->device_id) == device_id;
    }

    /// A free queue of the device among items [first, end) of the list.
    static const void* take(const device_list& list, std::size_t first, std::uint64_t device_id)
    {
        for (std::size_t i = first; i < list.size(); ++i)
            if (is_device(*list[i], device_id))
                if (const void* queue = list[i]->take_command_queue())
                    return queue;
        return nullptr;
    }

    const void* get_command_queue(std::uint64_t device_id)
    {
        const auto seen = snapshot();
        if (const void* queue = take(*seen, 0, device_id))
            return queue;

        std::lock_guard growth(growth_mutex);
        const auto current = snapshot();
        // Another thread may have grown the device while this one waited.
        if (const void* queue = take(*current, seen->size(), device_id))
            return queue;
        const cuda::gpu_device_item* first = nullptr;
        for (const auto& item : *current)
            if (!first && is_device(*item, device_id))
                first = item.get();
        if (!first)
            return nullptr;
        auto item = cuda::make_gpu_device_item(first->device->device_id);
        const void* queue = item->take_command_queue();
        auto grown = std::make_shared<device_list>(*current);
        grown->push_back(std::move(item));
        std::lock_guard lock(devices_mutex);
        devices = std::move(grown);
        return queue;
    }
};

}  // namespace impl

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {}

gpu_device_cache::~gpu_device_cache() = default;

std::vector<const void*> gpu_device_cache::get_device_list(int flags) const
{
    std::vector<const void*> handles;
    if (flags & 2)
        for (const auto list = impl_->snapshot(); const auto& item : *list)
            handles.push_back(item.get());
    return handles;
}

std::vector<const void*> gpu_device_cache::get_device_list() const
{
    return get_device_list(6);
}

const void* gpu_device_cache::get_device(std::int64_t device_id) const
{
    // The list is held by name: a temporary would die before the loop ends, and growth may drop it.
    for (const auto list = impl_->snapshot(); const auto& item : *list)
        if (item->device && item->device->device_id == device_id)
            return item.get();
    return nullptr;
}

const void* gpu_device_cache::get_default_device() const
{
    const auto list = impl_->snapshot();
    return list->empty() ? nullptr : (*list)[impl_->default_device_index].get();
}

const void* gpu_device_cache::get_command_queue(std::uint64_t device_id)
{
    return impl_->get_command_queue(device_id);
}

const void* gpu_device_cache::get_default_command_queue()
{
    const void* device = get_default_device();
    return device ? get_command_queue(static_cast<std::uint64_t>(get_device_id(device))) : nullptr;
}

bool gpu_device_cache::return_command_queue(const void* command_queue)
{
    for (const auto list = impl_->snapshot(); const auto& item : *list)
        if (item->return_command_queue(command_queue))
            return true;
    return false;
}

std::int64_t get_device_id(const void* device)
{
    if (!device)
        return -1;
    const auto* item = static_cast<const cuda::gpu_device_item*>(device);
    return item->device ? item->device->device_id : -1;
}

}  // namespace vantelor
