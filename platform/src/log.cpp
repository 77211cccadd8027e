/*
 * Accepts log calls and discards them, arguments and all.
 */
#include "vantelor/platform/log.h"

namespace vantelor::platform {

void log(LogLevel, const char*, ...) {}

}  // namespace vantelor::platform
