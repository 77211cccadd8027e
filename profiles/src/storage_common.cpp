#include "storage_common.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/paths.h>

#include <cstdlib>

namespace vantelor::platform::database {

bool test_mode_from_environment()
{
    return std::getenv("VANTELOR_TEST_MODE_PROFILES") != nullptr;
}

std::string db_path_in(const std::string& container_dir, const std::string& db_name)
{
    return native_path(container_dir) + path_separator + db_name;
}

bool container_readable(const std::string& container_dir)
{
    return !check_file_access(container_dir, 4);
}

Error read_failure(const std::string& db_path, const std::string& reason)
{
    return Error(ErrorCode::exception,
                 string_format("Profile database %s could not be read: %s", db_path.c_str(), reason.c_str()));
}

}  // namespace vantelor::platform::database
