#pragma once
// Process-wide state of the CPU CUDA layer: devices, live objects, allocations, counters and the
// per-thread context stack. A handle is the address of its record, and it is recognised by the registry of
// live objects, never by reading the record: a stale handle answers an error. Records of destroyed contexts
// and streams are freed once no call of the layer is running (one may still use a record it found live),
// the most recent ones kept a while longer so that a handle just destroyed is not at once handed out again.

#include "cudacpu/control.h"
#include "cudacpu/module_abi.h"
#include "cudacpu/records.h"
#include "device_pool.h"
#include "work_queue.h"

#include <cuda.h>
#include <cuda_runtime.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A record's work queue (the asynchronous mode only) is shared with the events recorded on it and with the
// queue's worker, which may outlive the record.

struct CUctx_st {
    int device = 0;
    std::atomic<bool> alive{true};
    std::mutex null_stream_order;                                            // serialises work on the null stream
    std::shared_ptr<cudacpu::WorkQueue> null_work = cudacpu::async_queue();  // the null stream's work
};

struct CUstream_st {
    CUcontext context = nullptr;
    std::mutex order;      // work on one stream runs one operation at a time, in call order
    bool blocking = true;  // orders itself against the null stream (not made with cudaStreamNonBlocking)
    std::shared_ptr<cudacpu::WorkQueue> work = cudacpu::async_queue();  // the stream's work
};

struct CUevent_st {
    CUcontext context = nullptr;
    bool recorded = false;
    /// When the recorded point of the stream was reached; shared with the queued marker in the
    /// asynchronous mode, which may run after the event is destroyed.
    std::shared_ptr<std::atomic<double>> time_ms = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<cudacpu::WorkQueue> queue;  // asynchronous mode: where the marker waits, and its ticket
    std::uint64_t ticket = 0;
};

struct CUmod_st {
    CUcontext context = nullptr;
    void* library = nullptr;
    const cudacpu::KernelTable* table = nullptr;
    std::vector<std::unique_ptr<CUfunc_st>> functions;
};

struct CUfunc_st {
    CUmodule module = nullptr;
    const cudacpu::KernelEntry* entry = nullptr;
};

struct cudaArray {
    cudacpu::ImageView image{};
    cudaChannelFormatDesc desc{};
    cudaExtent extent{};  // as given: zero height and depth mark fewer dimensions
    unsigned int flags = 0;
    CUcontext context = nullptr;
    std::size_t bytes = 0;
};

/// A device's memory pool: the handle cudaDeviceGetDefaultMemPool gives.
struct CUmemPoolHandle_st {
    cudacpu::DevicePool blocks;
};

namespace cudacpu {

struct TextureObject {
    TextureRecord record;  // first, so the handle is also the record's address
    CUcontext context = nullptr;
};

struct SurfaceObject {
    SurfaceRecord record;
    CUcontext context = nullptr;
};

enum class Kind { context, stream, event, module, function, array, texture, surface };

/// Calls and armed failures of one API function.
struct ApiSite {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> fail_at{0};  // call number that fails; 0 when nothing is armed
    std::atomic<int> fail_code{0};
};

ApiSite& api_site(std::string_view name);

/// Counts the call and answers the injected failure code, or 0.
inline int enter(ApiSite& site)
{
    const std::uint64_t n = site.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t armed = site.fail_at.load(std::memory_order_relaxed);
    if (armed == n && site.fail_at.compare_exchange_strong(armed, 0))
        return site.fail_code.load();
    return 0;
}

struct Allocation {
    std::size_t size = 0;
    int device = 0;
    CUcontext context = nullptr;
};

struct State {
    std::mutex mutex;  // guards everything below but the atomics
    std::vector<DeviceConfig> devices{DeviceConfig{}};
    std::vector<std::size_t> budgets{DeviceConfig{}.total_memory};
    std::vector<std::size_t> in_use{0};  // bytes of live allocations and arrays, per device
    std::vector<CUcontext> primary;      // per device, made on first need, never destroyed
    std::deque<std::unique_ptr<CUctx_st>> primary_records;
    std::unordered_map<const void*, std::unique_ptr<CUctx_st>> contexts;    // live, made by cuCtxCreate
    std::unordered_map<const void*, std::unique_ptr<CUstream_st>> streams;  // live
    std::unordered_map<const void*, Kind> objects;  // live objects, contexts and streams included
    // Records of destroyed contexts and streams, oldest first, freed by `Call` (state.cpp).
    std::deque<std::unique_ptr<CUctx_st>> retired_contexts;
    std::deque<std::unique_ptr<CUstream_st>> retired_streams;
    std::map<std::uintptr_t, Allocation> allocations;  // by base address
    // Freed memory kept for reuse, per device.
    std::deque<CUmemPoolHandle_st> pools = std::deque<CUmemPoolHandle_st>(1);

    std::uint64_t live_contexts = 0;
    std::atomic<std::uint64_t> module_loads{0};
    std::atomic<std::uint64_t> function_lookups{0};
    std::atomic<std::uint64_t> launches{0};
    std::unordered_map<std::string, std::uint64_t> launches_by_name;
    std::deque<LaunchRecord> launch_log;

    std::mutex library_mutex;  // held while a module library is opened or closed; taken after `mutex`

    std::atomic<unsigned> calls_running{0};
    std::atomic<bool> retired_waiting{false};  // more retired records than are kept

    std::mutex sites_mutex;
    std::map<std::string, std::unique_ptr<ApiSite>, std::less<>> sites;
};

State& state();

/// Marks a call of the layer as running for its lifetime (CUDACPU_ENTER makes one). The last call to end
/// frees the records retired meanwhile: only a running call can hold one it found live.
class Call {
public:
    Call() { state().calls_running.fetch_add(1); }
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

/// Moves the record of a destroyed context or stream out of the registry, to be freed by `Call`; call with
/// state().mutex held.
void retire(CUcontext context);
void retire(CUstream stream);

/// The calling thread's context stack. Its storage needs no destructor: static destructors that run at
/// exit after the thread's thread_local objects are gone (a host that exits with a plug-in still loaded
/// destroys the plug-in's contexts there) still find a valid stack. A deep stack's extra entries are freed
/// when the thread ends.
class ContextStack {
public:
    bool empty() const { return size_ == 0; }
    CUcontext& back() { return at(size_ - 1); }
    void push_back(CUcontext context);
    void pop_back() { --size_; }

private:
    static constexpr unsigned inline_size = 8;
    CUcontext& at(unsigned i) { return i < inline_size ? inline_[i] : extra_[i - inline_size]; }

    CUcontext inline_[inline_size] = {};
    CUcontext* extra_ = nullptr;
    unsigned size_ = 0;
    unsigned extra_capacity_ = 0;
    friend struct ContextStackRelease;
};

/// The thread's current context, or null.
CUcontext current_context();
/// Whether the handle is a live context, a primary one included; call with state().mutex held.
bool is_context(CUcontext context);
/// The thread's current context; one destroyed while current here reads as destroyed.
CUresult current_live_context(CUcontext& context);
/// The context that runtime calls act in: the current one, else the primary context of the thread's
/// device. Null when that context is destroyed or the device does not exist.
CUresult runtime_context(CUcontext& context);
/// Validates a stream handle (null is the context's null stream) and gives the context it belongs to.
CUresult stream_context(CUstream stream, CUcontext& context);
/// The mutex that orders work on the stream.
std::mutex& stream_order(CUstream stream, CUcontext context);
/// The queue of the stream's work in the asynchronous mode (null: the context's null stream).
WorkQueue& stream_queue(CUstream stream, CUcontext context);

/// Runs an operation of a validated stream in its order and answers its result. Synchronous mode: now.
/// Asynchronous mode: queued behind the stream's earlier work and, between the null stream and blocking
/// streams, behind the other's earlier work (CUDA's legacy default stream); the caller waits for it when
/// `host_waits` (a copy into pageable host memory), otherwise it answers 0 at once and a failure of the
/// operation is reported by the next synchronisation.
int run_in_order(CUstream stream, CUcontext context, WorkQueue::Task task, bool host_waits);
/// Waits for all queued work of the context (asynchronous mode) and answers the first error it raised, or
/// 0; the errors are kept for a later synchronisation unless `take_errors`.
int synchronize_context(CUcontext context, bool take_errors = true);

/// Whether the handle is a live object of the kind; call with state().mutex held.
bool is_live(const void* handle, Kind kind);
/// Frees one live object and forgets it; call with state().mutex held.
void release_object(const void* handle, Kind kind);
/// Releases every object that belongs to the context (streams, modules, memory, arrays, objects); call
/// with state().mutex held.
void release_context_objects(CUcontext context);

/// The calling thread's context stack, runtime device and last runtime error.
ContextStack& thread_context_stack();
int& thread_runtime_device();
cudaError_t& thread_last_error();

/// Sets the thread's last runtime error when `error` is a failure and returns it.
cudaError_t runtime_result(cudaError_t error);
cudaError_t runtime_result(CUresult error);

inline CUresult driver_failure(int code)
{
    return static_cast<CUresult>(code);
}
inline cudaError_t runtime_failure(int code)
{
    return runtime_result(static_cast<cudaError_t>(code));
}

/// Device properties of an ordinal; false when there is no such device.
bool device_properties(int device, cudaDeviceProp& props);

}  // namespace cudacpu

/// Marks the API call as running, counts it and returns an injected failure. `fail` turns the code into the
/// function's result.
#define CUDACPU_ENTER(name, fail)                                                                                      \
    const ::cudacpu::Call cudacpu_call;                                                                                \
    static ::cudacpu::ApiSite& cudacpu_site = ::cudacpu::api_site(name);                                               \
    if (const int cudacpu_injected = ::cudacpu::enter(cudacpu_site))                                                   \
    return fail(cudacpu_injected)
