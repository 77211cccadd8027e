#pragma once
// The film-profile and print-profile databases ("film_profiles_1_4.db", "print_profiles_1_4.db") in
// the user's container folder. Both kinds share one implementation and one schema and differ only in
// the file name. Every operation opens the database anew; a read-only storage opens it read-only and
// never writes; a writable one synchronises the schema and maintains its rows at construction. A file
// not made yet is an empty database. While another connection holds the database's lock, an operation
// waits up to `lock_wait` in all and then reports the database busy; a start-up maintenance that could
// not run is run by the next operation, within that operation's wait. Reads share `locks` with the user's
// other storages: after one read waited out its wait, reads of a database that is still held answer busy
// at once.

#include "vantelor/profiles/listing.h"
#include "vantelor/profiles/profile_records.h"

#include <vantelor/platform/error.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace vantelor::platform::database {
class LockWait;
class LockRecord;
}  // namespace vantelor::platform::database

namespace vantelor::platform::film {

class ProfileStorage {
public:
    ProfileStorage(const std::string& container_dir, bool read_only,
                   std::chrono::milliseconds lock_wait = default_lock_wait,
                   std::shared_ptr<database::LockRecord> locks = nullptr);
    virtual ~ProfileStorage() = default;
    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    /// The `db_version` that every stored profile meets.
    static constexpr std::int32_t any_version = -1;

    /// Ids of the listed profiles (live, video-enabled, published or test mode), ordered by id.
    /// `db_version` does not narrow the list. A database that fails its reads lists every row that can
    /// still be read, with an error (400) naming the file and the database's reason. No file: no rows,
    /// no error.
    Listing<std::string> get_profiles(std::int32_t db_version);
    /// The newest live revision of the profile with db_version >= `db_version`, published or not.
    /// 602 when there is none, 400 naming the file with the text of any database or decoding failure.
    expected<ProfileRecord> find_profile(const std::string& id, std::int32_t db_version);
    /// The listing position of the profile's live row, or -1 (none, or any failure).
    std::int32_t profile_index(const ProfileRecord& record);

    /// Writes the record unless its live row is already as new: see the .cpp. 604 on a read-only storage.
    Error update_profile(const ProfileRecord& record, bool force);

    bool read_only() const { return read_only_; }
    bool test_mode() const { return test_mode_; }
    const std::string& db_name() const { return db_name_; }
    const std::string& db_path() const { return db_path_; }

protected:
    /// The shared constructor: the kinds hand over their database file name.
    ProfileStorage(const std::string& container_dir, const std::string& db_name, bool read_only,
                   std::chrono::milliseconds lock_wait, std::shared_ptr<database::LockRecord> locks);

private:
    SQLite::Database open_storage(bool sync, const database::LockWait& wait) const;
    /// Runs the start-up maintenance when it has not run yet; called under the lock, within the
    /// calling operation's lock wait.
    void run_pending_check(const database::LockWait& wait);
    Error update_profile(SQLite::Database& db, const ProfileRecord& record, bool force) const;
    void check_profiles(const database::LockWait& wait);

    bool read_only_;
    bool test_mode_;
    std::string container_dir_;
    std::string db_name_;
    std::string db_path_;
    std::chrono::milliseconds lock_wait_;
    std::shared_ptr<database::LockRecord> locks_;
    bool check_pending_ = false;
    std::mutex lock_;
};

}  // namespace vantelor::platform::film

namespace vantelor::platform::print {

class ProfileStorage : public film::ProfileStorage {
public:
    ProfileStorage(const std::string& container_dir, bool read_only,
                   std::chrono::milliseconds lock_wait = default_lock_wait,
                   std::shared_ptr<database::LockRecord> locks = nullptr);
};

}  // namespace vantelor::platform::print
