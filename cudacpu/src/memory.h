#pragma once
// Device memory: allocation against a device's budget, and the checks that keep copies inside allocations.

#include "state.h"

namespace cudacpu {

/// Memory of `bytes` for device storage from the device's pool, counted against the context's device
/// budget; null with `error` set when the budget or the host refuses. Call with state().mutex held.
void* allocate_device_bytes(CUcontext context, std::size_t bytes, cudaError_t& error);
/// Gives memory that allocate_device_bytes gave back to the device's pool and uncounts it; call with
/// state().mutex held.
void release_device_bytes(int device, void* p, std::size_t bytes);

/// Whether [p, p + bytes) lies inside one allocation; call with state().mutex held.
bool inside_allocation(const void* p, std::size_t bytes);

/// The bytes from `p` to the end of the live allocation that holds it; 0 when no allocation holds it. Call
/// with state().mutex held.
std::size_t reachable_bytes(const void* p);

/// The side of a copy: where its bytes live.
enum class Side { host, device };

/// Splits a copy kind into its two sides, inferring cudaMemcpyDefault from the allocations. Call with
/// state().mutex held.
cudaError_t copy_sides(cudaMemcpyKind kind, const void* dst, const void* src, Side& dst_side, Side& src_side);

}  // namespace cudacpu
