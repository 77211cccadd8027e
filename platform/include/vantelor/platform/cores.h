#pragma once
// The processor cores this process may run on.

namespace vantelor::platform {

/// How many cores the process's affinity mask allows, at least 1. A host or container confined to a CPU set
/// gets that set's size: std::thread::hardware_concurrency counts every core of the machine, and threads
/// sized by it would crowd the few cores the process has.
unsigned usable_cores();

}  // namespace vantelor::platform
