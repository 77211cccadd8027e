#include "vantelor/platform/files.h"

#include "vantelor/platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace vantelor::platform {

Error check_file_access(const std::string& path, int mode)
{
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
    std::filesystem::create_directories(std::filesystem::path(native_path(path)), ec);
    if (ec)
        return {ErrorCode::exception, ec.message()};
    return {};
}

expected<std::string> create_unique_file(const std::string& prefix, const std::string& suffix)
{
    std::string path = native_path(prefix) + "XXXXXX" + suffix;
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
