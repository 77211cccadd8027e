// Devices, contexts with the per-thread context stack, streams and events.

#include "state.h"

#include <chrono>

using namespace cudacpu;

namespace {

// Valid ordinals run from 0 to the device count less one: with two devices, 0 and 1 pass while -1
// and 2 are refused, and with none every ordinal is refused. The sign is tested first, so the
// comparison never accepts a negative ordinal.
CUresult validate_device(int device)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return device >= 0 && device < static_cast<int>(s.devices.size()) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_DEVICE;
}

// The answer holds for the moment of the lookup only, since the lock is released on return.
bool is_live_context(CUcontext context)
{
    std::lock_guard lock(state().mutex);
    // A device's primary context, which runtime calls and their streams act in, is pushed like any other.
    return is_context(context);
}

/// Registers a new stream of the context.
CUstream make_stream(CUcontext context, bool blocking)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto record = std::make_unique<CUstream_st>();
    // The raw handle is taken before the move. Moving the unique_ptr into s.streams hands over
    // ownership but leaves the record at the same address, so the handle stays valid as map key
    // and as the caller's stream.
    CUstream stream = record.get();
    s.streams.emplace(stream, std::move(record));
    stream->context = context;
    stream->blocking = blocking;
    s.objects.emplace(stream, Kind::stream);
    return stream;
}

// Serves both the driver and the runtime call. The null stream is refused, as it stands for a
// context's default queue and has no record to release. The liveness check and the release share
// one lock, so no other thread can release the stream between them.
CUresult destroy_stream(CUstream stream)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!stream || !is_live(stream, Kind::stream))
        return CUDA_ERROR_INVALID_HANDLE;
    release_object(stream, Kind::stream);
    return CUDA_SUCCESS;
}

/// The queue and ticket an event waits for (none when it completed on record or was never recorded).
CUresult event_point(cudaEvent_t event, std::shared_ptr<WorkQueue>& queue, std::uint64_t& ticket)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!event || !is_live(event, Kind::event))
        return CUDA_ERROR_INVALID_HANDLE;
    // The shared_ptr is copied under the lock, so the caller can query or wait on the queue after
    // the lock is gone, even if another thread destroys the event meanwhile.
    queue = event->queue;
    ticket = event->ticket;
    return CUDA_SUCCESS;
}

/// Waits for the stream's queued work and answers (and clears) the first error it raised.
int synchronize_stream(CUstream stream, CUcontext context)
{
    // Outside async mode, work has completed by the time its enqueue returns, so there is nothing
    // to wait for. The plain int lets each caller cast to its own error type, since 0 means
    // success in both APIs.
    return async_mode() ? stream_queue(stream, context).drain() : 0;
}

// Milliseconds on the steady clock, which wall-clock changes do not move. A single reading means
// nothing by itself; cudaEventElapsedTime uses the difference of two.
double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

extern "C" {

CUresult cuInit(unsigned int flags)
{
    CUDACPU_ENTER("cuInit", driver_failure);
    return flags == 0 ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}

CUresult cuDriverGetVersion(int* driverVersion)
{
    if (!driverVersion)
        return CUDA_ERROR_INVALID_VALUE;
    *driverVersion = CUDA_VERSION;
    return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count)
{
    CUDACPU_ENTER("cuDeviceGetCount", driver_failure);
    if (!count)
        return CUDA_ERROR_INVALID_VALUE;
    State& s = state();
    std::lock_guard lock(s.mutex);
    *count = static_cast<int>(s.devices.size());
    return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal)
{
    CUDACPU_ENTER("cuDeviceGet", driver_failure);
    if (!device)
        return CUDA_ERROR_INVALID_VALUE;
    // CUDA_SUCCESS is 0, so the branch is taken for errors only. The same idiom recurs in the
    // calls below.
    if (const CUresult r = validate_device(ordinal))
        return r;
    *device = ordinal;
    return CUDA_SUCCESS;
}

CUresult cuCtxCreate(CUcontext* pctx, unsigned int flags, CUdevice dev)
{
    CUDACPU_ENTER("cuCtxCreate", driver_failure);
    if (!pctx)
        return CUDA_ERROR_INVALID_VALUE;
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Tested here under the lock already held, as validate_device would take the mutex again.
        if (dev < 0 || dev >= static_cast<int>(s.devices.size()))
            return CUDA_ERROR_INVALID_DEVICE;
        auto record = std::make_unique<CUctx_st>();
        *pctx = record.get();
        // The handle had to be stored before this line, because the move leaves record empty. The
        // map owns the context from here on.
        s.contexts.emplace(*pctx, std::move(record));
        (*pctx)->device = dev;
        s.objects.emplace(*pctx, Kind::context);
        ++s.live_contexts;
    }
    // The new context becomes current for the calling thread only. The stack belongs to the
    // thread, so the state's lock is not needed.
    thread_context_stack().push_back(*pctx);
    return CUDA_SUCCESS;
}

CUresult cuCtxDestroy(CUcontext ctx)
{
    CUDACPU_ENTER("cuCtxDestroy", driver_failure);
    State& s = state();
    {
        std::unique_lock lock(s.mutex);
        // This first check only decides whether there is a context to wait for. The lock is
        // dropped before the wait, so other threads' calls are not held up behind the queued work.
        const bool live = ctx && is_live(ctx, Kind::context);
        lock.unlock();
        if (live)
            synchronize_context(ctx);  // queued work ends before the context's objects go
    }
    {
        std::lock_guard lock(s.mutex);
        // Checked again because another thread may have destroyed the context while the lock was
        // released for the wait.
        if (!ctx || !is_live(ctx, Kind::context))
            return CUDA_ERROR_INVALID_CONTEXT;
        // The order matters: the context's objects go first, then it is marked dead and its
        // default queue stopped, and it is retired last because the steps before still use it.
        release_context_objects(ctx);
        ctx->alive = false;
        if (ctx->null_work)
            ctx->null_work->stop();
        retire(ctx);
        --s.live_contexts;
    }
    // Only the top entry of the calling thread's stack is popped, and only if it is this context.
    // The comparison uses the handle's value and does not read the context.
    auto& stack = thread_context_stack();
    if (!stack.empty() && stack.back() == ctx)
        stack.pop_back();
    return CUDA_SUCCESS;
}

// Pushing adds an entry even if the context is already on the stack, so every push needs its own
// pop. After pushing A and then B, one pop hands back B and leaves A current.
CUresult cuCtxPushCurrent(CUcontext ctx)
{
    CUDACPU_ENTER("cuCtxPushCurrent", driver_failure);
    if (!is_live_context(ctx))
        return CUDA_ERROR_INVALID_CONTEXT;
    thread_context_stack().push_back(ctx);
    return CUDA_SUCCESS;
}

CUresult cuCtxPopCurrent(CUcontext* pctx)
{
    CUDACPU_ENTER("cuCtxPopCurrent", driver_failure);
    auto& stack = thread_context_stack();
    if (stack.empty())
        return CUDA_ERROR_INVALID_CONTEXT;
    // The output is optional: a null pctx just discards the popped handle.
    if (pctx)
        *pctx = stack.back();
    stack.pop_back();
    return CUDA_SUCCESS;
}

CUresult cuCtxGetCurrent(CUcontext* pctx)
{
    if (!pctx)
        return CUDA_ERROR_INVALID_VALUE;
    *pctx = current_context();
    return CUDA_SUCCESS;
}

// Replaces the top of the stack instead of growing it: with A, B on the stack, setting C gives A,
// C. A null context pops the top, so A, B becomes A and A is current again. On an empty stack,
// null does nothing and a live context is pushed.
CUresult cuCtxSetCurrent(CUcontext ctx)
{
    CUDACPU_ENTER("cuCtxSetCurrent", driver_failure);
    auto& stack = thread_context_stack();
    if (!ctx) {
        if (!stack.empty())
            stack.pop_back();
        return CUDA_SUCCESS;
    }
    if (!is_live_context(ctx))
        return CUDA_ERROR_INVALID_CONTEXT;
    if (stack.empty())
        stack.push_back(ctx);
    else
        stack.back() = ctx;
    return CUDA_SUCCESS;
}

CUresult cuCtxGetDevice(CUdevice* device)
{
    CUDACPU_ENTER("cuCtxGetDevice", driver_failure);
    if (!device)
        return CUDA_ERROR_INVALID_VALUE;
    CUcontext ctx = nullptr;
    if (const CUresult r = current_live_context(ctx))
        return r;
    *device = ctx->device;
    return CUDA_SUCCESS;
}

CUresult cuCtxSynchronize(void)
{
    const Call call;
    CUcontext ctx = nullptr;
    if (const CUresult r = current_live_context(ctx))
        return r;
    return static_cast<CUresult>(synchronize_context(ctx));
}

CUresult cuStreamGetCtx(CUstream hStream, CUcontext* pctx)
{
    CUDACPU_ENTER("cuStreamGetCtx", driver_failure);
    if (!pctx)
        return CUDA_ERROR_INVALID_VALUE;
    // The null stream has no context of its own, so it is answered with the thread's current one.
    if (!hStream)
        return current_live_context(*pctx);
    return stream_context(hStream, *pctx);
}

CUresult cuStreamDestroy(CUstream hStream)
{
    CUDACPU_ENTER("cuStreamDestroy", driver_failure);
    return destroy_stream(hStream);
}

CUresult cuStreamSynchronize(CUstream hStream)
{
    CUDACPU_ENTER("cuStreamSynchronize", driver_failure);
    // The context is needed besides the stream because the null stream's queue belongs to the
    // context.
    CUcontext ctx = nullptr;
    if (const CUresult r = stream_context(hStream, ctx))
        return r;
    return static_cast<CUresult>(synchronize_stream(hStream, ctx));
}

cudaError_t cudaDriverGetVersion(int* driverVersion)
{
    return runtime_result(cuDriverGetVersion(driverVersion));
}

cudaError_t cudaRuntimeGetVersion(int* runtimeVersion)
{
    if (!runtimeVersion)
        return runtime_result(cudaErrorInvalidValue);
    *runtimeVersion = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count)
{
    CUDACPU_ENTER("cudaGetDeviceCount", runtime_failure);
    if (!count)
        return runtime_result(cudaErrorInvalidValue);
    State& s = state();
    std::lock_guard lock(s.mutex);
    *count = static_cast<int>(s.devices.size());
    // With no devices the count is still written, as 0, but the call reports cudaErrorNoDevice,
    // whereas cuDeviceGetCount answers success with 0.
    return runtime_result(*count ? cudaSuccess : cudaErrorNoDevice);
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device)
{
    CUDACPU_ENTER("cudaGetDeviceProperties", runtime_failure);
    if (!prop)
        return runtime_result(cudaErrorInvalidValue);
    return runtime_result(device_properties(device, *prop) ? cudaSuccess : cudaErrorInvalidDevice);
}

cudaError_t cudaSetDevice(int device)
{
    CUDACPU_ENTER("cudaSetDevice", runtime_failure);
    if (validate_device(device) != CUDA_SUCCESS)
        return runtime_result(cudaErrorInvalidDevice);
    thread_runtime_device() = device;
    return cudaSuccess;
}

// A current context decides the answer; the device chosen with cudaSetDevice is given only when
// there is none.
cudaError_t cudaGetDevice(int* device)
{
    if (!device)
        return runtime_result(cudaErrorInvalidValue);
    const Call call;
    CUcontext ctx = current_context();
    if (!ctx) {
        *device = thread_runtime_device();
        return cudaSuccess;
    }
    if (const CUresult r = current_live_context(ctx))
        return runtime_result(r);
    *device = ctx->device;
    return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void)
{
    const Call call;
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return runtime_result(r);
    return runtime_result(static_cast<cudaError_t>(synchronize_context(ctx)));
}

cudaError_t cudaStreamCreate(cudaStream_t* pStream)
{
    CUDACPU_ENTER("cudaStreamCreate", runtime_failure);
    return cudaStreamCreateWithFlags(pStream, cudaStreamDefault);
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags)
{
    // cudaStreamDefault is 0 and cudaStreamNonBlocking is 1, so any value from 2 up is refused.
    if (!pStream || flags > cudaStreamNonBlocking)
        return runtime_result(cudaErrorInvalidValue);
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return runtime_result(r);
    *pStream = make_stream(ctx, flags != cudaStreamNonBlocking);
    return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream)
{
    CUDACPU_ENTER("cudaStreamDestroy", runtime_failure);
    return runtime_result(destroy_stream(stream));
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream)
{
    CUDACPU_ENTER("cudaStreamSynchronize", runtime_failure);
    CUcontext ctx = nullptr;
    if (const CUresult r = stream_context(stream, ctx))
        return runtime_result(r);
    return runtime_result(static_cast<cudaError_t>(synchronize_stream(stream, ctx)));
}

cudaError_t cudaEventCreate(cudaEvent_t* event)
{
    CUDACPU_ENTER("cudaEventCreate", runtime_failure);
    return cudaEventCreateWithFlags(event, cudaEventDefault);
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags)
{
    if (!event)
        return runtime_result(cudaErrorInvalidValue);
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return runtime_result(r);
    State& s = state();
    std::lock_guard lock(s.mutex);
    *event = new CUevent_st;
    (*event)->context = ctx;
    // Unlike contexts and streams, an event has no owning map entry here: it lives until
    // cudaEventDestroy hands it to release_object.
    s.objects.emplace(*event, Kind::event);
    return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream)
{
    CUDACPU_ENTER("cudaEventRecord", runtime_failure);
    CUcontext ctx = nullptr;
    if (const CUresult r = stream_context(stream, ctx))
        return runtime_result(r);
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!event || !is_live(event, Kind::event))
            return runtime_result(cudaErrorInvalidResourceHandle);
        // Marks the event as usable by cudaEventElapsedTime, which refuses events that were never
        // recorded.
        event->recorded = true;
        if (!async_mode()) {
            // Work on every stream has completed when it was enqueued, so the event completes at once.
            event->time_ms->store(now_ms());
            return cudaSuccess;
        }
    }
    // The event completes when the stream reaches this point. A new mark: a marker of an earlier record
    // that has not run yet must not set this one's time.
    auto mark = std::make_shared<std::atomic<double>>(0.0);
    // Queued without holding the state's lock. The marker captures the shared mark and not the
    // event, so it can run after the event has been destroyed.
    run_in_order(
        stream, ctx,
        [mark] {
            mark->store(now_ms());
            return 0;
        },
        false);
    // The event may have been destroyed while the lock was released, so it is checked again before
    // being written to.
    std::lock_guard lock(s.mutex);
    if (!is_live(event, Kind::event))
        return runtime_result(cudaErrorInvalidResourceHandle);
    event->time_ms = mark;
    event->queue = stream ? stream->work : ctx->null_work;
    // Read after the marker was queued, so waiting for this ticket covers the marker. Work that
    // another thread queued in between can only make the wait longer.
    event->ticket = event->queue->last_ticket();
    return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event)
{
    std::shared_ptr<WorkQueue> queue;
    std::uint64_t ticket = 0;
    if (const CUresult r = event_point(event, queue, ticket))
        return runtime_result(r);
    // No queue means the event completed on record or was never recorded, and both count as
    // complete.
    return queue && !queue->done(ticket) ? cudaErrorNotReady : cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event)
{
    CUDACPU_ENTER("cudaEventSynchronize", runtime_failure);
    std::shared_ptr<WorkQueue> queue;
    std::uint64_t ticket = 0;
    if (const CUresult r = event_point(event, queue, ticket))
        return runtime_result(r);
    if (queue)
        queue->wait(ticket);
    return cudaSuccess;
}

// The times are subtracted as doubles and only the difference is narrowed to float. At a clock
// reading of 1e9 ms neighbouring floats lie 64 ms apart, so narrowing first would lose short
// intervals. The result is negative if end was reached before start.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end)
{
    if (!ms)
        return runtime_result(cudaErrorInvalidValue);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!start || !end || !is_live(start, Kind::event) || !is_live(end, Kind::event) || !start->recorded ||
        !end->recorded)
        return runtime_result(cudaErrorInvalidResourceHandle);
    // Until its marker has run, an event's mark still holds 0.0, so both tickets must be done
    // before the times are read.
    if ((start->queue && !start->queue->done(start->ticket)) || (end->queue && !end->queue->done(end->ticket)))
        return runtime_result(cudaErrorNotReady);
    *ms = static_cast<float>(end->time_ms->load() - start->time_ms->load());
    return cudaSuccess;
}

// Does not wait for a pending record: the queued marker keeps its own share of the mark, and a
// waiting thread its own share of the queue.
cudaError_t cudaEventDestroy(cudaEvent_t event)
{
    CUDACPU_ENTER("cudaEventDestroy", runtime_failure);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!event || !is_live(event, Kind::event))
        return runtime_result(cudaErrorInvalidResourceHandle);
    release_object(event, Kind::event);
    return cudaSuccess;
}

}  // extern "C"
