#include "vantelor/profiles/file_identity.h"

#include <vantelor/platform/paths.h>

#include <sys/stat.h>

namespace vantelor {

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path)
{
    struct stat status {};
    if (::stat(platform::native_path(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_dev)};
}

}  // namespace vantelor
