#include "vantelor/platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vantelor::platform {

unsigned usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A machine of more cores than the set holds makes the call fail: every core counts then.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vantelor::platform
