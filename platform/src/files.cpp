/*
 * Checks and creates files and folders, and decides where temporary, home, data and log files
 * belong. Paths given by callers pass through native_path before they reach the system, while
 * messages show them as given. The folder lookups fall back in steps: local_data_folder tries its
 * variable, then the home folder, then the temporary one. The log path is worked out once, at
 * load.
 */
#include "vantelor/platform/files.h"

#include "vantelor/platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace vantelor::platform {

Error check_file_access(const std::string& path, int mode)
{
    // F_OK is 0, so a mode with neither bit 2 nor bit 4 asks only whether the path exists; mode 6
    // asks for writing and reading.
    int how = F_OK;
    if (mode & 2)
        how |= W_OK;
    if (mode & 4)
        how |= R_OK;
    if (!path.empty() && ::access(native_path(path).c_str(), how) == 0)
        return {};
    return {ErrorCode::file_inaccessible,
            error_format("File %s could not be found or has no certain permissions", path.c_str())};
}

Error create_directories(const std::string& path)
{
    if (path.empty())
        return {ErrorCode::exception, std::make_error_code(std::errc::invalid_argument).message()};
    std::error_code ec;
    // A folder that already exists leaves ec clear, so the returned bool is not needed and ec
    // alone decides the result.
    std::filesystem::create_directories(std::filesystem::path(native_path(path)), ec);
    if (ec)
        return {ErrorCode::exception, ec.message()};
    return {};
}

expected<std::string> create_unique_file(const std::string& prefix, const std::string& suffix)
{
    std::string path = native_path(prefix) + "XXXXXX" + suffix;
    // Replaces the X's in place and creates the file, which reserves the name; the suffix length
    // tells where the X's end. The empty file stays for the caller.
    const int descriptor = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (descriptor < 0)
        return unexpected(Error(ErrorCode::file_inaccessible, "File " + prefix + "XXXXXX" + suffix +
                                                                  " could not be created: " + std::strerror(errno)));
    ::close(descriptor);
    return path;
}

std::string get_env(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string temp_folder()
{
    for (const char* name : {"TEMP", "TMPDIR"})
        if (std::string value = get_env(name); !value.empty())
            return value;
#ifdef _WIN32
    return "\\tmp";
#else
    return "/tmp";
#endif
}

std::string home_folder()
{
    const auto below_root = [](const std::string& path) {
        return path.find_first_not_of(path_separator) != std::string::npos;
    };
    std::string home = get_env("HOME");
#ifndef _WIN32
    if (!below_root(home)) {
        // A host started without HOME (a service, a render node) still runs as a user with a home.
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        // A user without an entry gives 0 with a null result, hence the test of found. The entry's
        // strings live in buffer, so the home is copied while buffer still exists.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
#endif
    return below_root(home) ? home : std::string();
}

std::string local_data_folder()
{
    // An unset or relative value is passed over: an empty path is not absolute either.
    if (std::string data = get_env("XDG_DATA_HOME"); std::filesystem::path(native_path(data)).is_absolute())
        return data;
    if (std::string home = home_folder(); !home.empty())
        return home + path_separator + ".local" + path_separator + "share";
    return temp_folder();
}

std::string impl::log_file_path_from_environment()
{
    if (std::string path = get_env("VANTELOR_LOGFILE"); !path.empty())
        return path;
    return temp_folder() + path_separator + "VantelorPluginLog.txt";
}

namespace {
// Fixed while the library loads, before any host call.
const std::string load_time_log_file_path = impl::log_file_path_from_environment();
}  // namespace

const std::string& log_file_path()
{
    return load_time_log_file_path;
}

}  // namespace vantelor::platform
