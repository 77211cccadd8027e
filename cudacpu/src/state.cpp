// Process-wide state, the per-thread context stack and the release of a context's objects.

#include "state.h"

#include "memory.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cudacpu {

namespace {

// Keeps the registry of live handles for the process, and a context stack, device and last error
// for each thread. A handle is looked up by address under state().mutex before its record is read.
// Retired contexts and streams leave the registry but stay allocated for a while, until the last
// running Call ends and trims them. Tasks for a stream pass through run_in_order, which runs them
// at once or queues them behind the work they must follow. When a context goes,
// release_context_objects frees what belongs to it, kind by kind.
thread_local ContextStack context_stack;
thread_local int thread_device = 0;
thread_local cudaError_t last_error = cudaSuccess;

/// Destroyed records kept after they could be freed, of each kind: a handle destroyed among the last ones
/// is not handed out again, so a stale use of it still answers an error.
constexpr std::size_t retired_kept = 64;

// Drops the oldest first, as retire_record appends at the back: of 70 records, 6 are freed and the
// newest 64 stay.
template <typename Record>
void free_retired(std::deque<std::unique_ptr<Record>>& retired)
{
    while (retired.size() > retired_kept)
        retired.pop_front();
}

}  // namespace

/// Frees the entries of a deep context stack at the end of its thread.
struct ContextStackRelease {
    ~ContextStackRelease()
    {
        // Size is cut along with the storage, so anything still running at the thread's end finds
        // a shorter stack, not freed entries.
        delete[] context_stack.extra_;
        context_stack.extra_ = nullptr;
        context_stack.extra_capacity_ = 0;
        context_stack.size_ = std::min(context_stack.size_, ContextStack::inline_size);
    }
};

void ContextStack::push_back(CUcontext context)
{
    if (size_ >= inline_size + extra_capacity_) {
        if (!extra_) {
            static thread_local ContextStackRelease release;  // registered once per thread, with the first
        }
        // The first growth adds inline_size entries, since the capacity is still 0, and later ones
        // double it. Were inline_size 8, the stack would hold 16, 24, then 40 contexts.
        const unsigned capacity = std::max(2 * extra_capacity_, inline_size);
        auto* grown = new CUcontext[capacity];
        std::copy(extra_, extra_ + extra_capacity_, grown);
        delete[] extra_;
        extra_ = grown;
        extra_capacity_ = capacity;
    }
    at(size_++) = context;
}

ContextStack& thread_context_stack()
{
    return context_stack;
}
int& thread_runtime_device()
{
    return thread_device;
}
cudaError_t& thread_last_error()
{
    return last_error;
}

State& state()
{
    // Never destroyed: static destructors of users (device pools, holders) may still release objects.
    static State* instance = new State;
    return *instance;
}

Call::~Call()
{
    State& s = state();
    // fetch_sub gives the count before the decrement, so 1 means this was the last call. Of two
    // calls ending together, one sees 2 and leaves. The flag spares the mutex when there is
    // nothing to trim.
    if (s.calls_running.fetch_sub(1) != 1 || !s.retired_waiting.load())
        return;
    std::lock_guard lock(s.mutex);
    // Only a call that was running when a record was retired can hold it (records are found through the
    // registry); with none running, none is held.
    if (s.calls_running.load() != 0)
        return;
    free_retired(s.retired_contexts);
    free_retired(s.retired_streams);
    s.retired_waiting = false;
}

namespace {

/// Moves a record from the live ones of its kind to the retired ones; call with state().mutex held.
template <typename Record>
void retire_record(const Record* record, std::unordered_map<const void*, std::unique_ptr<Record>>& live,
                   std::deque<std::unique_ptr<Record>>& retired)
{
    State& s = state();
    s.objects.erase(record);
    const auto found = live.find(record);
    if (found == live.end())
        return;
    // Moving the pointer keeps the record at its address, so the allocator cannot give that
    // address to a new handle while it is queued.
    retired.push_back(std::move(found->second));
    live.erase(found);
    // Call's destructor reads this flag without the mutex. It turns true with the 65th waiting
    // record of either kind.
    s.retired_waiting = s.retired_contexts.size() > retired_kept || s.retired_streams.size() > retired_kept;
}

}  // namespace

// Call with state().mutex held. The record can still be read by calls already running.
void retire(CUcontext context)
{
    retire_record(context, state().contexts, state().retired_contexts);
}

void retire(CUstream stream)
{
    retire_record(stream, state().streams, state().retired_streams);
}

// Each site is allocated on its own, so the reference returned stays good after the lock is
// dropped and while the map grows.
ApiSite& api_site(std::string_view name)
{
    State& s = state();
    std::lock_guard lock(s.sites_mutex);
    auto it = s.sites.find(name);
    if (it == s.sites.end())
        it = s.sites.emplace(std::string(name), std::make_unique<ApiSite>()).first;
    return *it->second;
}

CUcontext current_context()
{
    return context_stack.empty() ? nullptr : context_stack.back();
}

// Primary contexts are not entered in the registry by runtime_context, hence the second search.
// Call with state().mutex held.
bool is_context(CUcontext context)
{
    const State& s = state();
    return context && (is_live(context, Kind::context) ||
                       std::find(s.primary.begin(), s.primary.end(), context) != s.primary.end());
}

CUresult current_live_context(CUcontext& context)
{
    context = current_context();
    if (!context)
        return CUDA_ERROR_INVALID_CONTEXT;
    // Another thread may have destroyed it, and its record may be gone: the registry tells.
    std::lock_guard lock(state().mutex);
    return is_context(context) ? CUDA_SUCCESS : CUDA_ERROR_CONTEXT_IS_DESTROYED;
}

// The context on the thread's stack wins; otherwise the primary context of the thread's device is
// used, and made on first need.
CUresult runtime_context(CUcontext& context)
{
    // Done before locking, because current_live_context takes the same mutex itself.
    if (current_context())
        return current_live_context(context);
    State& s = state();
    std::lock_guard lock(s.mutex);
    const int device = thread_device;
    if (device < 0 || device >= static_cast<int>(s.devices.size()))
        return CUDA_ERROR_INVALID_DEVICE;
    if (s.primary.size() < s.devices.size())
        s.primary.resize(s.devices.size(), nullptr);
    if (!s.primary[device]) {
        auto record = std::make_unique<CUctx_st>();
        record->device = device;
        s.primary[device] = record.get();
        // primary_records owns the context, while the slot in primary only points to it.
        s.primary_records.push_back(std::move(record));
    }
    context = s.primary[device];
    return CUDA_SUCCESS;
}

CUresult stream_context(CUstream stream, CUcontext& context)
{
    if (!stream)
        return runtime_context(context);
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Checked before stream->context is read, as the record of a destroyed stream may be freed.
    if (!is_live(stream, Kind::stream))
        return CUDA_ERROR_INVALID_HANDLE;
    context = stream->context;
    return CUDA_SUCCESS;
}

// The context is read only for the null stream, and must not be null then.
std::mutex& stream_order(CUstream stream, CUcontext context)
{
    return stream ? stream->order : context->null_stream_order;
}

WorkQueue& stream_queue(CUstream stream, CUcontext context)
{
    return stream ? *stream->work : *context->null_work;
}

// Without async mode the task runs here under the stream's order lock and its result is returned.
// In async mode the result comes back only if host_waits; otherwise 0 just means the task was
// queued.
int run_in_order(CUstream stream, CUcontext context, WorkQueue::Task task, bool host_waits)
{
    if (!async_mode()) {
        std::lock_guard order(stream_order(stream, context));
        return task();
    }
    std::vector<WorkDependency> after;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // The dependency shares ownership of the queue, so it outlives a stream released
        // meanwhile. Ticket 0 stands for nothing to wait for.
        const auto add = [&](const std::shared_ptr<WorkQueue>& queue) {
            if (const std::uint64_t ticket = queue->last_ticket())
                after.push_back(WorkDependency{queue, ticket});
        };
        // The null stream follows the blocking streams of its context, and a blocking stream
        // follows the null stream. A stream that is not blocking gets no dependencies.
        if (!stream) {
            for (const auto& [handle, other] : s.streams)
                if (other->context == context && other->blocking)
                    add(other->work);
        } else if (stream->blocking) {
            add(context->null_work);
        }
    }
    WorkQueue& queue = stream_queue(stream, context);
    if (!host_waits) {
        queue.submit(std::move(task), std::move(after));
        return 0;
    }
    auto result = std::make_shared<int>(0);
    // The wrapper returns 0 to the queue and passes the task's own result to the waiting caller
    // through the shared integer, which may be read only after the wait.
    const std::uint64_t ticket = queue.submit(
        [task = std::move(task), result] {
            *result = task();
            return 0;
        },
        std::move(after));
    queue.wait(ticket);
    return *result;
}

// Waits for the null stream and each stream of the context. With take_errors it returns the first
// nonzero error, else 0.
int synchronize_context(CUcontext context, bool take_errors)
{
    if (!async_mode() || !context)
        return 0;
    // The queues are copied under the mutex and waited for after it is released, so other threads
    // can go on and a released stream's queue stays alive.
    std::vector<std::shared_ptr<WorkQueue>> queues{context->null_work};
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        for (const auto& [handle, stream] : s.streams)
            if (stream->context == context)
                queues.push_back(stream->work);
    }
    int first = 0;
    for (const auto& queue : queues) {
        if (!take_errors) {
            queue->wait(queue->last_ticket());
            continue;
        }
        // Draining goes on after an error so that no queue is skipped: results 0, 7, 3 return 7.
        if (const int error = queue->drain(); error && !first)
            first = error;
    }
    return first;
}

// Looks the address up without reading through it, so a stale handle may be passed. Call with
// state().mutex held.
bool is_live(const void* handle, Kind kind)
{
    auto it = state().objects.find(handle);
    return it != state().objects.end() && it->second == kind;
}

namespace {

// Reads the record, so the handle must be live and of this kind. A function is traced through its
// module, which must still exist.
CUcontext owner(const void* handle, Kind kind)
{
    switch (kind) {
    case Kind::context: return nullptr;
    case Kind::stream: return static_cast<const CUstream_st*>(handle)->context;
    case Kind::event: return static_cast<const CUevent_st*>(handle)->context;
    case Kind::module: return static_cast<const CUmod_st*>(handle)->context;
    case Kind::function: return static_cast<const CUfunc_st*>(handle)->module->context;
    case Kind::array: return static_cast<const cudaArray*>(handle)->context;
    case Kind::texture: return static_cast<const TextureObject*>(handle)->context;
    case Kind::surface: return static_cast<const SurfaceObject*>(handle)->context;
    }
    return nullptr;
}

}  // namespace

// Leaves the context's own record alone; it must outlive this call, since releasing an array reads
// its device. Call with state().mutex held.
void release_context_objects(CUcontext context)
{
    State& s = state();
    // Textures and surfaces first: they point into arrays.
    for (Kind kind :
         {Kind::texture, Kind::surface, Kind::function, Kind::module, Kind::array, Kind::event, Kind::stream}) {
        // Handles are gathered first because release_object erases from the map being walked.
        // Functions come before modules, as owner reads a function's module.
        std::vector<const void*> doomed;
        for (const auto& [handle, k] : s.objects)
            if (k == kind && owner(handle, k) == context)
                doomed.push_back(handle);
        for (const void* handle : doomed)
            release_object(handle, kind);
    }
    for (auto it = s.allocations.begin(); it != s.allocations.end();) {
        if (it->second.context == context) {
            release_device_bytes(it->second.device, reinterpret_cast<void*>(it->first), it->second.size);
            it = s.allocations.erase(it);
        } else {
            ++it;
        }
    }
}

// Takes the handle out of the registry, then frees its record; streams are retired instead. The
// handle must be live and of the given kind.
void release_object(const void* handle, Kind kind)
{
    State& s = state();
    s.objects.erase(handle);
    switch (kind) {
    case Kind::context: break;  // contexts are destroyed by cuCtxDestroy only
    case Kind::stream: {
        auto* stream = const_cast<CUstream_st*>(static_cast<const CUstream_st*>(handle));
        if (stream->work)
            stream->work->stop();  // work already queued still runs
        retire(stream);
        break;
    }
    case Kind::event: delete static_cast<const CUevent_st*>(handle); break;
    case Kind::module: {
        auto* module = const_cast<CUmod_st*>(static_cast<const CUmod_st*>(handle));
        // The module's functions go with it, so their handles must leave the registry too, or
        // is_live would accept freed addresses.
        for (const auto& function : module->functions)
            s.objects.erase(function.get());
        if (module->library) {
            std::lock_guard library_lock(s.library_mutex);
            dlclose(module->library);
        }
        delete module;
        break;
    }
    case Kind::function: break;  // owned by its module
    case Kind::array: {
        auto* array = const_cast<cudaArray*>(static_cast<const cudaArray*>(handle));
        release_device_bytes(array->context->device, array->image.data, array->bytes);
        delete array;
        break;
    }
    case Kind::texture: delete static_cast<const TextureObject*>(handle); break;
    case Kind::surface: delete static_cast<const SurfaceObject*>(handle); break;
    }
}

// Success leaves the thread's earlier error in place. The argument is returned so that a caller
// can end with this call.
cudaError_t runtime_result(cudaError_t error)
{
    if (error != cudaSuccess)
        last_error = error;
    return error;
}

cudaError_t runtime_result(CUresult error)
{
    return runtime_result(static_cast<cudaError_t>(error));
}

bool device_properties(int device, cudaDeviceProp& props)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (device < 0 || device >= static_cast<int>(s.devices.size()))
        return false;
    const DeviceConfig& d = s.devices[device];
    // Clearing first leaves fields not set below at zero and gives the name its terminator, since
    // strncpy copies at most one byte less than the field.
    props = cudaDeviceProp{};
    std::strncpy(props.name, d.name.c_str(), sizeof(props.name) - 1);
    props.totalGlobalMem = d.total_memory;
    props.sharedMemPerBlock = 49152;
    props.regsPerBlock = 65536;
    props.warpSize = 32;
    props.memPitch = 2147483647;
    props.maxThreadsPerBlock = d.max_threads_per_block;
    props.maxThreadsDim[0] = d.max_threads_per_block;
    props.maxThreadsDim[1] = d.max_threads_per_block;
    props.maxThreadsDim[2] = 64;
    props.maxGridSize[0] = 2147483647;
    props.maxGridSize[1] = 65535;
    props.maxGridSize[2] = 65535;
    props.clockRate = 1777000;
    props.totalConstMem = 65536;
    props.major = d.major;
    props.minor = d.minor;
    props.textureAlignment = 512;
    props.texturePitchAlignment = 32;
    props.deviceOverlap = 1;
    props.multiProcessorCount = d.multiprocessors;
    props.integrated = d.host_memory;
    props.canMapHostMemory = 1;
    props.pageableMemoryAccess = d.host_memory;
    props.maxTexture1D = d.max_texture_1d;
    props.maxTexture2D[0] = d.max_texture_2d[0];
    props.maxTexture2D[1] = d.max_texture_2d[1];
    for (int i = 0; i < 3; ++i)
        props.maxTexture3D[i] = d.max_texture_3d[i];
    // Surfaces get the same limits as textures, from the same settings.
    props.maxSurface1D = d.max_texture_1d;
    props.maxSurface2D[0] = d.max_texture_2d[0];
    props.maxSurface2D[1] = d.max_texture_2d[1];
    for (int i = 0; i < 3; ++i)
        props.maxSurface3D[i] = d.max_texture_3d[i];
    props.surfaceAlignment = 512;
    props.concurrentKernels = 1;
    // Keeps the IDs distinct and nonzero: device 0 gets bus 1, device 1 gets bus 2.
    props.pciBusID = 1 + device;
    props.asyncEngineCount = 2;
    props.unifiedAddressing = 1;
    props.memoryClockRate = 7501000;
    props.memoryBusWidth = 192;
    props.l2CacheSize = 2359296;
    props.maxThreadsPerMultiProcessor = 1536;
    props.sharedMemPerMultiprocessor = 102400;
    props.regsPerMultiprocessor = 65536;
    props.managedMemory = 1;
    props.maxBlocksPerMultiProcessor = d.max_blocks_per_multiprocessor;
    return true;
}

}  // namespace cudacpu
