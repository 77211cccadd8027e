// The control API of the layer for tests.

#include "memory.h"
#include "state.h"

#include <chrono>
#include <limits>

namespace cudacpu {

void configure_devices(const std::vector<DeviceConfig>& devices)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.devices = devices;
    // Memory in use stays counted against the ordinal it was taken from.
    const std::size_t n = std::max(s.in_use.size(), devices.size());
    s.in_use.resize(n, 0);
    while (s.pools.size() < n)
        s.pools.emplace_back();
    s.budgets.assign(n, std::numeric_limits<std::size_t>::max());
    for (std::size_t i = 0; i < devices.size(); ++i)
        s.budgets[i] = devices[i].total_memory;
}

void reset_devices()
{
    configure_devices({DeviceConfig{}});
    clear_failures();
}

std::vector<DeviceConfig> device_configs()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.devices;
}

void set_memory_budget(int device, std::size_t bytes)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (device >= 0 && device < static_cast<int>(s.budgets.size()))
        s.budgets[device] = bytes;
}

void set_pool_idle_release(double seconds)
{
    DevicePool::set_idle_release(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

void fail_call(std::string_view api, unsigned nth, int code)
{
    ApiSite& site = api_site(api);
    site.fail_code = code;
    site.fail_at = site.calls.load() + nth;
}

void clear_failures()
{
    State& s = state();
    std::lock_guard lock(s.sites_mutex);
    for (auto& [name, site] : s.sites)
        site->fail_at = 0;
}

std::uint64_t call_count(std::string_view api)
{
    return api_site(api).calls.load();
}

Counters counters()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    Counters c;
    c.module_loads = s.module_loads;
    c.function_lookups = s.function_lookups;
    c.launches = s.launches;
    c.live_contexts = s.live_contexts;
    for (const auto& [handle, kind] : s.objects) {
        switch (kind) {
        case Kind::context: break;
        case Kind::stream: ++c.live_streams; break;
        case Kind::event: ++c.live_events; break;
        case Kind::module: ++c.live_modules; break;
        case Kind::function: break;
        case Kind::array: ++c.live_arrays; break;
        case Kind::texture: ++c.live_texture_objects; break;
        case Kind::surface: ++c.live_surface_objects; break;
        }
    }
    c.live_allocations = s.allocations.size();
    for (std::size_t bytes : s.in_use)
        c.device_bytes_in_use += bytes;
    for (const CUmemPoolHandle_st& pool : s.pools)
        c.device_bytes_pooled += pool.blocks.kept_bytes();
    return c;
}

std::uint64_t launch_count(std::string_view kernel)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.launches_by_name.find(std::string(kernel));
    return it == s.launches_by_name.end() ? 0 : it->second;
}

std::vector<LaunchRecord> launch_log()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return {s.launch_log.begin(), s.launch_log.end()};
}

std::size_t allocation_bytes(const void* p)
{
    std::lock_guard lock(state().mutex);
    return reachable_bytes(p);
}

std::size_t allocation_bytes(CUdeviceptr p)
{
    return allocation_bytes(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(p)));
}

void reset_counters()
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.module_loads = 0;
        s.function_lookups = 0;
        s.launches = 0;
        s.launches_by_name.clear();
        s.launch_log.clear();
    }
    std::lock_guard lock(s.sites_mutex);
    for (auto& [name, site] : s.sites) {
        site->fail_at = 0;
        site->calls = 0;
    }
}

}  // namespace cudacpu
