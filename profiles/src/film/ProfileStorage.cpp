#include "vantelor/profiles/film/ProfileStorage.h"

#include "../database.h"
#include "../storage_common.h"

#include <vantelor/gpu/platform/log.h>

namespace vantelor::platform::film {

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : ProfileStorage(container_dir, "film_profiles_1_4.db", read_only)
{
}

ProfileStorage::ProfileStorage(const std::string& container_dir, const std::string& db_name, bool read_only)
    : read_only_(read_only), test_mode_(database::test_mode_from_environment()), container_dir_(container_dir),
      db_name_(db_name), db_path_(database::db_path_in(container_dir, db_name))
{
    if (!database::container_readable(container_dir_))
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(),
            "storage container dir is not created", container_dir_.c_str(), __FILE__, __LINE__);
}

}  // namespace vantelor::platform::film

namespace vantelor::platform::print {

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : film::ProfileStorage(container_dir, "print_profiles_1_4.db", read_only)
{
}

}  // namespace vantelor::platform::print
