#include "vantelor/profiles/camera/ProfileStorage.h"

#include "../database.h"
#include "../storage_common.h"

#include <vantelor/gpu/platform/log.h>

namespace vantelor::platform::camera {

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : read_only_(read_only), test_mode_(database::test_mode_from_environment()), container_dir_(container_dir),
      db_path_(database::db_path_in(container_dir, "camera_profile_1_4.db"))
{
    if (!database::container_readable(container_dir_))
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s %s %s:%i", "storage container dir is not created",
            container_dir_.c_str(), __FILE__, __LINE__);
}

}  // namespace vantelor::platform::camera
