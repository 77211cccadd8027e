#pragma once
// The levelled printf-style log that every failure path calls. The sink discards everything; the
// format is still checked at compile time so that every call site stays correct.

namespace vantelor::platform {

enum class LogLevel { debug, info, warning, error };

void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vantelor::platform
