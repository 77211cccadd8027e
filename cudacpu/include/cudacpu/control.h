#pragma once
// Control of the CPU CUDA layer for tests: the simulated devices, memory budgets, injected failures and
// counters of what the layer did.

#include <cuda.h>
#include <vector_types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cudacpu {

/// One simulated device. The defaults describe a compute capability 8.6 device.
struct DeviceConfig {
    std::string name = "NVIDIA GeForce RTX 3060";
    int major = 8;
    int minor = 6;
    int multiprocessors = 28;
    int max_blocks_per_multiprocessor = 16;
    int max_threads_per_block = 1024;
    std::size_t total_memory = std::size_t{12} << 30;
    int max_texture_1d = 131072;
    int max_texture_2d[2] = {131072, 65536};
    int max_texture_3d[3] = {16384, 16384, 16384};
    /// Whether the device says it shares the host's memory and reaches pageable memory in place, as this
    /// layer's kernels do; false tells the callers it is a discrete device that reaches only its own.
    bool host_memory = true;
};

/// Replaces the device table; every budget becomes the device's total memory. Existing contexts keep
/// their device ordinal.
void configure_devices(const std::vector<DeviceConfig>& devices);
/// Back to one default device, no budget limit below its memory, no armed failures.
void reset_devices();
std::vector<DeviceConfig> device_configs();

/// Allocations of the device beyond `bytes` in total fail with CUDA's out-of-memory error.
void set_memory_budget(int device, std::size_t bytes);
/// Freed device memory unused for longer than `seconds` goes back to the host at the next allocation or
/// free of its device (10 seconds unless set).
void set_pool_idle_release(double seconds);

/// Makes the `nth` call from now (1 is the next) of the named API function return `code`.
void fail_call(std::string_view api, unsigned nth, int code);
void clear_failures();
/// Calls of the named API function since the last reset_counters.
std::uint64_t call_count(std::string_view api);

struct LaunchRecord {
    std::string kernel;
    dim3 grid;
    dim3 block;
    CUstream stream;
    /// The bytes of every parameter, as many as the kernel declares for it.
    std::vector<std::vector<unsigned char>> params;
    /// Per parameter: for one of a pointer's size that points into a live allocation, allocation_bytes of
    /// it at the launch (the memory may be freed before the log is read); 0 for every other parameter.
    std::vector<std::size_t> reach;
};

struct Counters {
    std::uint64_t module_loads = 0;
    std::uint64_t function_lookups = 0;
    std::uint64_t launches = 0;
    std::uint64_t live_contexts = 0;
    std::uint64_t live_streams = 0;
    std::uint64_t live_events = 0;
    std::uint64_t live_modules = 0;
    std::uint64_t live_allocations = 0;
    std::uint64_t live_arrays = 0;
    std::uint64_t live_texture_objects = 0;
    std::uint64_t live_surface_objects = 0;
    std::size_t device_bytes_in_use = 0;  // live allocations and arrays: what the budget counts
    std::size_t device_bytes_pooled = 0;  // freed memory the layer keeps for reuse
};

Counters counters();
/// Launches of the named kernel since the last reset_counters.
std::uint64_t launch_count(std::string_view kernel);
/// The most recent launches (at most 1024), oldest first.
std::vector<LaunchRecord> launch_log();
/// The bytes a kernel can reach through `p`: from `p` to the end of the live allocation that holds it (the
/// allocation's size for its base address); 0 when `p` is in no live allocation. Arrays are not
/// allocations here: a texture argument carries its own extent.
std::size_t allocation_bytes(const void* p);
std::size_t allocation_bytes(CUdeviceptr p);

/// Zeroes module loads, lookups, launches, the launch log and the call counts, and disarms injected
/// failures; live objects stay.
void reset_counters();

}  // namespace cudacpu
