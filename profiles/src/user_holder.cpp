/*
 * Sets up the storage of one user container: its folder, the camera, film and print profile
 * storages inside it, and the paths of its LUT and cache folders. The constructor settles the
 * folder first, since the storages are opened on it and the absolute LUT paths are built from it.
 * The path methods only put strings together; they neither create nor check a folder.
 */
#include "vantelor/profiles/user_holder.h"

#include "database.h"
#include "vantelor/profiles/camera/ProfileStorage.h"
#include "vantelor/profiles/film/ProfileStorage.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/log.h>
#include <vantelor/platform/paths.h>

#include <cstdlib>

namespace vantelor::platform {

namespace {

// Each part gets a separator in front, so the result can be appended directly to a folder:
// {"LUTs", "film"} gives "/LUTs/film" where the separator is "/".
std::string with_separators(std::initializer_list<const char*> parts)
{
    std::string path;
    for (const char* part : parts) {
        path += path_separator;
        path += part;
    }
    return path;
}

}  // namespace

std::chrono::milliseconds storage_lock_wait()
{
    const std::string text = get_env("VANTELOR_PROFILE_LOCK_WAIT_MS");
    char* end = nullptr;
    // The whole text must be a number that is not negative. "250" gives 250 ms and "0" no wait,
    // while an unset variable, "-5" or "250ms" falls back to default_lock_wait. The -1 for empty
    // text leads to that same fallback.
    const long long wait = text.empty() ? -1 : std::strtoll(text.c_str(), &end, 10);
    return wait >= 0 && end && *end == '\0' ? std::chrono::milliseconds(wait) : default_lock_wait;
}

std::string user_container_base()
{
    // An empty value counts as not set.
    if (std::string base = get_env("VANTELOR_USER_LOCAL"); !base.empty())
        return base;
    return local_data_folder();
}

// The folder is built from identifier_, because the parameter has been moved from by then. Members
// are initialised in the order the class declares them, so identifier_ has to stay declared ahead
// of container_folder_.
UserHolder::UserHolder(std::string identifier, std::uint32_t storage_flags)
    : identifier_(std::move(identifier)),
      storage_flags_(storage_flags),
      container_folder_(user_container_base() + with_separators({"vantelor", identifier_.c_str()}))
{
    // A failure is logged but does not stop construction; the storages below are still created
    // with this path.
    if (Error error = create_directories(container_folder_))
        log(LogLevel::error, "UserWin container storage %s could not be created: %s", container_folder_.c_str(),
            error.message().c_str());
    // One record of other programs' locks for the three: databases held together cost one wait in all.
    const auto locks = std::make_shared<database::LockRecord>();
    const std::chrono::milliseconds wait = storage_lock_wait();
    camera_storage_ = std::make_shared<camera::ProfileStorage>(container_folder_,
                                                               (storage_flags_ & camera_read_only) != 0, wait, locks);
    // Film and print follow the same film_read_only flag; the camera storage has its own.
    film_storage_ =
        std::make_shared<film::ProfileStorage>(container_folder_, (storage_flags_ & film_read_only) != 0, wait, locks);
    print_storage_ =
        std::make_shared<print::ProfileStorage>(container_folder_, (storage_flags_ & film_read_only) != 0, wait, locks);
}

UserHolder::~UserHolder() = default;

// The relative form still begins with a separator, so it can be appended to another container
// folder as it is.
std::string UserHolder::lut_folder(const char* kind, bool relative) const
{
    const std::string below = with_separators({"LUTs", kind});
    return relative ? below : container_folder_ + below;
}

std::string UserHolder::camera_lut_folder(bool relative) const
{
    return lut_folder("camera", relative);
}
std::string UserHolder::film_lut_folder(bool relative) const
{
    return lut_folder("film", relative);
}
std::string UserHolder::print_lut_folder(bool relative) const
{
    return lut_folder("print", relative);
}

// The cache folders have no relative form: this one is the container folder followed by LUTs,
// camera and cache.
std::string UserHolder::camera_lut_cache_folder() const
{
    return lut_folder("camera", false) + with_separators({"cache"});
}
std::string UserHolder::film_lut_cache_folder() const
{
    return lut_folder("film", false) + with_separators({"cache"});
}
std::string UserHolder::print_lut_cache_folder() const
{
    return lut_folder("print", false) + with_separators({"cache"});
}

}  // namespace vantelor::platform
