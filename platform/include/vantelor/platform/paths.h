#pragma once
// The locations of the plug-in bundle and the one place where the system's path strings become native
// paths. The installed bundle folder is a constant (on Linux a build-time constant, on Windows the
// standard OFX folder); the folder the library reads its resources from starts there and follows the
// bundle the host reports having loaded (see ofx/bundle_location.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace vantelor::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr const char* executable_suffix = ".exe";
#else
inline constexpr char path_separator = '/';
inline constexpr const char* executable_suffix = "";
#endif

/// The installed bundle folder, without a trailing separator.
const std::string& installed_bundle_folder();

/// The bundle folder whose resources the library reads, without a trailing separator: the installed one
/// until `use_bundle_folder` names another.
std::string bundle_folder();

/// Makes `folder` the bundle folder whose resources the library reads, for the whole process.
void use_bundle_folder(std::string folder);

/// The kernel module path below a bundle folder.
std::string fatbin_path(const std::string& bundle);

/// The sibling applications below a bundle folder: the LUT generator and the profile fetcher.
std::string lut_generator_path(const std::string& bundle);
std::string profile_fetcher_path(const std::string& bundle);

/// The system's path strings use "\" as on Windows; this turns them into the platform's form.
std::string native_path(std::string_view path);

/// Fills `path` with the kernel module path below the bundle folder and returns it.
std::string& default_fatbin_path(std::string& path);

/// Replaces `source` with the in-memory kernel module image of this build (none: empty) and returns the
/// standard string hash of the result.
std::uint64_t default_library_source(std::string& source);

}  // namespace vantelor::platform
