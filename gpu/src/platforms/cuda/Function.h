#pragma once
// What the device cache asks of the function caches.

#include <cuda.h>

namespace vantelor {

/// Unloads and forgets the modules and functions of one context, before the context is destroyed.
void release_context_functions(CUcontext context);

}  // namespace vantelor
