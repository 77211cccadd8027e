/*
 * Small helpers for the profile storages: a short text naming profiles that were left out, the
 * test-mode switch, the database path, the folder check and the error for a failed read.
 */
#include "storage_common.h"

#include "vantelor/profiles/listing.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/paths.h>

#include <cstdlib>

namespace vantelor {

std::string left_out(const std::vector<std::string>& ids)
{
    // Caps the names, not the count: 23 ids give "23 profiles: ", the first 20 ids and " and 3
    // more". Exactly 20 are all named, with no tail.
    constexpr std::size_t named = 20;
    std::string text = std::to_string(ids.size()) + (ids.size() == 1 ? " profile: " : " profiles: ");
    for (std::size_t i = 0; i < ids.size() && i < named; ++i)
        text += (i ? ", " : "") + ids[i];
    if (ids.size() > named)
        text += " and " + std::to_string(ids.size() - named) + " more";
    return text;
}

}  // namespace vantelor

namespace vantelor::platform::database {

bool test_mode_from_environment()
{
    return std::getenv("VANTELOR_TEST_MODE_PROFILES") != nullptr;
}

std::string db_path_in(const std::string& container_dir, const std::string& db_name)
{
    // Only the folder is converted to native form; the file name is appended unchanged.
    return native_path(container_dir) + path_separator + db_name;
}

bool container_readable(const std::string& container_dir)
{
    // The check returns an error when access fails, hence the negation.
    return !check_file_access(container_dir, 4);
}

Error read_failure(const std::string& db_path, const std::string& reason)
{
    return Error(ErrorCode::exception,
                 string_format("Profile database %s could not be read: %s", db_path.c_str(), reason.c_str()));
}

}  // namespace vantelor::platform::database
