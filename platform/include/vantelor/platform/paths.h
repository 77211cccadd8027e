#pragma once
// The fixed locations of the plug-in bundle and the one place where the system's path strings become
// native paths. The library never looks up its own location: the bundle folder is a constant (on Linux a
// build-time constant, on Windows the standard OFX folder).

#include <cstdint>
#include <string>
#include <string_view>

namespace vantelor::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

/// The bundle folder, without a trailing separator.
const std::string& bundle_folder();

/// The system's path strings use "\" as on Windows; this turns them into the platform's form.
std::string native_path(std::string_view path);

/// Fills `path` with the kernel module path below the bundle folder and returns it.
std::string& default_fatbin_path(std::string& path);

/// Replaces `source` with the in-memory kernel module image of this build (none: empty) and returns the
/// standard string hash of the result.
std::uint64_t default_library_source(std::string& source);

}  // namespace vantelor::platform
