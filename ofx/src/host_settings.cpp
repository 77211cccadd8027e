/*
 * Hands out one process-wide settings object, built on first call.
 */
#include "vantelor/ofx/host_settings.h"

namespace vantelor::ofx {

HostSettings& host_settings()
{
    static HostSettings settings;
    return settings;
}

}  // namespace vantelor::ofx
