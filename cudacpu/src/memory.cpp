// Device memory: allocations with a registry and a per-device budget, linear copies and fills.

#include "memory.h"
#include "parallel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace cudacpu;

namespace cudacpu {

void* allocate_device_bytes(CUcontext context, std::size_t bytes, cudaError_t& error)
{
    State& s = state();
    const int device = context->device;
    if (device >= static_cast<int>(s.in_use.size()) || s.in_use[device] + bytes > s.budgets[device] ||
        s.in_use[device] + bytes < bytes) {
        error = cudaErrorMemoryAllocation;
        return nullptr;
    }
    void* p = s.pools[device].blocks.take(bytes);
    if (!p) {
        error = cudaErrorMemoryAllocation;
        return nullptr;
    }
    s.in_use[device] += bytes;
    error = cudaSuccess;
    return p;
}

void release_device_bytes(int device, void* p, std::size_t bytes)
{
    State& s = state();
    s.in_use[device] -= bytes;
    s.pools[device].blocks.keep(p, bytes);
}

bool inside_allocation(const void* p, std::size_t bytes)
{
    const auto& allocations = state().allocations;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    auto it = allocations.upper_bound(address);
    if (it == allocations.begin())
        return false;
    --it;
    const std::uintptr_t offset = address - it->first;
    return offset <= it->second.size && bytes <= it->second.size - offset;
}

std::size_t reachable_bytes(const void* p)
{
    const auto& allocations = state().allocations;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    auto it = allocations.upper_bound(address);
    if (it == allocations.begin())
        return 0;
    --it;
    const std::uintptr_t offset = address - it->first;
    return offset < it->second.size ? it->second.size - offset : 0;
}

cudaError_t copy_sides(cudaMemcpyKind kind, const void* dst, const void* src, Side& dst_side, Side& src_side)
{
    switch (kind) {
    case cudaMemcpyHostToHost:
        dst_side = Side::host;
        src_side = Side::host;
        return cudaSuccess;
    case cudaMemcpyHostToDevice:
        dst_side = Side::device;
        src_side = Side::host;
        return cudaSuccess;
    case cudaMemcpyDeviceToHost:
        dst_side = Side::host;
        src_side = Side::device;
        return cudaSuccess;
    case cudaMemcpyDeviceToDevice:
        dst_side = Side::device;
        src_side = Side::device;
        return cudaSuccess;
    case cudaMemcpyDefault:
        dst_side = inside_allocation(dst, 1) ? Side::device : Side::host;
        src_side = inside_allocation(src, 1) ? Side::device : Side::host;
        return cudaSuccess;
    }
    return cudaErrorInvalidMemcpyDirection;
}

void copy_bytes(void* dst, const void* src, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(dst);
    const auto* from = static_cast<const unsigned char*>(src);
    if (!spread_copy(to, to + count, from, from + count, count)) {
        std::memmove(dst, src, count);
        return;
    }
    parallel_chunks(count, copy_piece_bytes, [&](unsigned long long first, unsigned long long end) {
        std::memcpy(to + first, from + first, end - first);
    });
}

}  // namespace cudacpu

namespace {

/// Checks a linear copy and runs it in the stream's order.
cudaError_t linear_copy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind, cudaStream_t stream)
{
    CUcontext ctx = nullptr;
    if (const CUresult r = stream_context(stream, ctx))
        return static_cast<cudaError_t>(r);
    if (count == 0)
        return cudaSuccess;
    if (!dst || !src)
        return cudaErrorInvalidValue;
    Side dst_side, src_side;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (const cudaError_t e = copy_sides(kind, dst, src, dst_side, src_side))
            return e;
        if ((dst_side == Side::device && !inside_allocation(dst, count)) ||
            (src_side == Side::device && !inside_allocation(src, count)))
            return cudaErrorInvalidValue;
    }
    if (async_mode() && src_side == Side::host && dst_side == Side::device) {
        // From pageable memory: the bytes are taken now, so the caller may reuse them at once, and land
        // when the stream gets there.
        auto staged = std::make_shared<std::vector<unsigned char>>(static_cast<const unsigned char*>(src),
                                                                   static_cast<const unsigned char*>(src) + count);
        return static_cast<cudaError_t>(run_in_order(
            stream, ctx,
            [=] {
                copy_bytes(dst, staged->data(), count);
                return 0;
            },
            false));
    }
    // Into host memory the caller waits for the bytes.
    return static_cast<cudaError_t>(run_in_order(
        stream, ctx,
        [=] {
            copy_bytes(dst, src, count);
            return 0;
        },
        dst_side == Side::host));
}

cudaError_t fill(void* devPtr, int value, std::size_t count, cudaStream_t stream)
{
    CUcontext ctx = nullptr;
    if (const CUresult r = stream_context(stream, ctx))
        return static_cast<cudaError_t>(r);
    if (count == 0)
        return cudaSuccess;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (!inside_allocation(devPtr, count))
            return cudaErrorInvalidValue;
    }
    return static_cast<cudaError_t>(run_in_order(
        stream, ctx,
        [=] {
            std::memset(devPtr, value, count);
            return 0;
        },
        false));
}

}  // namespace

extern "C" {

cudaError_t cudaMalloc(void** devPtr, size_t size)
{
    CUDACPU_ENTER("cudaMalloc", runtime_failure);
    if (!devPtr)
        return runtime_result(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (size == 0)
        return cudaSuccess;
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return runtime_result(r);
    State& s = state();
    std::lock_guard lock(s.mutex);
    cudaError_t error = cudaSuccess;
    void* p = allocate_device_bytes(ctx, size, error);
    if (!p)
        return runtime_result(error);
    s.allocations.emplace(reinterpret_cast<std::uintptr_t>(p), Allocation{size, ctx->device, ctx});
    *devPtr = p;
    return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr)
{
    CUDACPU_ENTER("cudaFree", runtime_failure);
    if (!devPtr)
        return cudaSuccess;
    State& s = state();
    // As on a GPU, a free waits for the work that may still use the memory.
    CUcontext owner = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (auto it = s.allocations.find(reinterpret_cast<std::uintptr_t>(devPtr)); it != s.allocations.end())
            owner = it->second.context;
    }
    synchronize_context(owner, false);
    std::lock_guard lock(s.mutex);
    auto it = s.allocations.find(reinterpret_cast<std::uintptr_t>(devPtr));
    if (it == s.allocations.end())
        return runtime_result(cudaErrorInvalidValue);
    release_device_bytes(it->second.device, devPtr, it->second.size);
    s.allocations.erase(it);
    return cudaSuccess;
}

CUresult cuMemGetAddressRange(CUdeviceptr* pbase, size_t* psize, CUdeviceptr dptr)
{
    CUDACPU_ENTER("cuMemGetAddressRange", driver_failure);
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.allocations.upper_bound(static_cast<std::uintptr_t>(dptr));
    if (it == s.allocations.begin())
        return CUDA_ERROR_NOT_FOUND;
    --it;
    if (dptr - it->first >= it->second.size)
        return CUDA_ERROR_NOT_FOUND;
    if (pbase)
        *pbase = it->first;
    if (psize)
        *psize = it->second.size;
    return CUDA_SUCCESS;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind)
{
    CUDACPU_ENTER("cudaMemcpy", runtime_failure);
    return runtime_result(linear_copy(dst, src, count, kind, nullptr));
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream)
{
    CUDACPU_ENTER("cudaMemcpyAsync", runtime_failure);
    return runtime_result(linear_copy(dst, src, count, kind, stream));
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count)
{
    CUDACPU_ENTER("cudaMemset", runtime_failure);
    return runtime_result(fill(devPtr, value, count, nullptr));
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream)
{
    CUDACPU_ENTER("cudaMemsetAsync", runtime_failure);
    return runtime_result(fill(devPtr, value, count, stream));
}

// Freed device memory and arrays of a device go to its pool: cudaFree and cudaFreeArray keep the blocks for
// the next allocations of the same size class.
cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device)
{
    CUDACPU_ENTER("cudaDeviceGetDefaultMemPool", runtime_failure);
    if (!memPool)
        return runtime_result(cudaErrorInvalidValue);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (device < 0 || device >= static_cast<int>(s.devices.size()))
        return runtime_result(cudaErrorInvalidDevice);
    *memPool = &s.pools[device];
    return cudaSuccess;
}

cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, size_t minBytesToKeep)
{
    CUDACPU_ENTER("cudaMemPoolTrimTo", runtime_failure);
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (CUmemPoolHandle_st& pool : s.pools)
        if (&pool == memPool) {
            pool.blocks.trim_to(minBytesToKeep);
            return cudaSuccess;
        }
    return runtime_result(cudaErrorInvalidValue);
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total)
{
    CUDACPU_ENTER("cudaMemGetInfo", runtime_failure);
    if (!free || !total)
        return runtime_result(cudaErrorInvalidValue);
    CUcontext ctx = nullptr;
    if (const CUresult r = runtime_context(ctx))
        return runtime_result(r);
    State& s = state();
    std::lock_guard lock(s.mutex);
    const int device = ctx->device;
    if (device >= static_cast<int>(s.devices.size()))
        return runtime_result(cudaErrorInvalidDevice);
    *total = s.devices[device].total_memory;
    const std::size_t limit = std::min(*total, s.budgets[device]);
    *free = limit > s.in_use[device] ? limit - s.in_use[device] : 0;
    return cudaSuccess;
}

}  // extern "C"
