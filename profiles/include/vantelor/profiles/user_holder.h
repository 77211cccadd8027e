#pragma once
// The user's container folder for per-user data (profile databases, LUT folders and their caches) and
// the three profile storages in it. The factory makes one holder per process and shares it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vantelor::platform {

namespace film {
class ProfileStorage;
}
namespace print {
class ProfileStorage;
}
namespace camera {
class ProfileStorage;
}

/// The base folder of per-user data: VANTELOR_USER_LOCAL when set and not empty, else the local
/// application-data folder (platform::local_data_folder: never empty, never the root).
std::string user_container_base();

/// How long the storages wait for another program's lock: VANTELOR_PROFILE_LOCK_WAIT_MS (milliseconds)
/// when set to a number, else the default. Tests of locked databases shorten it.
std::chrono::milliseconds storage_lock_wait();

class UserHolder {
public:
    /// Storage-flag bits that make a storage read-only.
    static constexpr std::uint32_t camera_read_only = 8;
    static constexpr std::uint32_t film_read_only = 4;

    /// Creates the container folder (a failure is logged and construction goes on) and the storages:
    /// camera (read-only with bit 8), film and print (read-only with bit 4), which share one record of
    /// other programs' locks.
    UserHolder(std::string identifier, std::uint32_t storage_flags);
    ~UserHolder();
    UserHolder(const UserHolder&) = delete;
    UserHolder& operator=(const UserHolder&) = delete;

    const std::string& identifier() const { return identifier_; }
    std::uint32_t storage_flags() const { return storage_flags_; }
    const std::string& container_folder() const { return container_folder_; }

    // LUT folders: the relative form is the part below the container folder. Nothing is created.
    std::string camera_lut_folder(bool relative) const;
    std::string camera_lut_cache_folder() const;
    std::string film_lut_folder(bool relative) const;
    std::string film_lut_cache_folder() const;
    std::string print_lut_folder(bool relative) const;
    std::string print_lut_cache_folder() const;

    camera::ProfileStorage& camera_storage() const { return *camera_storage_; }
    film::ProfileStorage& film_storage() const { return *film_storage_; }
    print::ProfileStorage& print_storage() const { return *print_storage_; }

private:
    std::string lut_folder(const char* kind, bool relative) const;

    std::string identifier_;
    std::uint32_t storage_flags_;
    std::string container_folder_;
    std::shared_ptr<film::ProfileStorage> film_storage_;
    std::shared_ptr<print::ProfileStorage> print_storage_;
    std::shared_ptr<camera::ProfileStorage> camera_storage_;
};

}  // namespace vantelor::platform
