#pragma once
// File-access checks, folder creation and environment reading, reported through Error values.
// Paths are UTF-8 strings in the system's own form; they are made native by paths.h before use.

#include "vantelor/platform/error.h"

#include <string>

namespace vantelor::platform {

/// Modes as the C runtime's access check: 0 existence, 2 writing, 4 reading, 6 reading and writing.
/// Fails with 605 "File <path> could not be found or has no certain permissions".
Error check_file_access(const std::string& path, int mode);

/// Creates the folder and every missing parent; an existing folder is success. Fails with 400 and the
/// system's message (a file in the way, no permission, an empty path).
Error create_directories(const std::string& path);

/// Creates a new empty file named `prefix` + six unique characters + `suffix` (the prefix holds the
/// folder, which must exist), readable and writable by the user only. No other caller, in this process or
/// another, gets the same name. Returns the path; fails with 605 and the system's message.
expected<std::string> create_unique_file(const std::string& prefix, const std::string& suffix);

/// The variable's value, or an empty string when it is unset (or set to nothing).
std::string get_env(const std::string& name);

/// The temporary folder: TEMP, else TMPDIR, else the system's default.
std::string temp_folder();

/// The user's home folder: HOME, else the user's entry in the password database; empty when neither
/// names a folder below the root.
std::string home_folder();

/// The folder of the user's local application data: XDG_DATA_HOME when it holds an absolute path, else
/// ".local/share" in the home folder, else the temporary folder. Never empty, never the root.
std::string local_data_folder();

/// The log-file path, fixed when the library loads: VANTELOR_LOGFILE, else the temporary folder
/// followed by the log-file name.
const std::string& log_file_path();

namespace impl {
/// The rule behind log_file_path, applied to the environment as it is now.
std::string log_file_path_from_environment();
}  // namespace impl

}  // namespace vantelor::platform
