#pragma once
// The camera-profile database ("camera_profile_1_4.db") in the user's container folder: vendors, their
// models and the camera profiles of a vendor and model. Every operation opens the database anew; a
// read-only storage opens it read-only and never writes; a writable one synchronises the schema and
// repairs missing identifier hashes at construction. Test mode is fixed at construction. A file not made
// yet is an empty database. While another connection holds the database's lock, an operation waits up to
// `lock_wait` in all and then reports the database busy; a repair that could not run is run by the next
// operation, within that operation's wait. Reads share `locks` with the user's other storages: after one
// read waited out its wait, reads of a database that is still held answer busy at once.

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

namespace vantelor::platform::camera {

class ProfileStorage {
public:
    ProfileStorage(const std::string& container_dir, bool read_only,
                   std::chrono::milliseconds lock_wait = default_lock_wait,
                   std::shared_ptr<database::LockRecord> locks = nullptr);
    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    /// The `db_version` that every stored profile meets.
    static constexpr std::int32_t any_version = -1;

    // Lists (published or test mode), ordered by name or caption. A row whose data cannot be decoded is
    // skipped and logged. A database that fails its reads lists every row that can still be read, with
    // an error (400) naming the file and the database's reason. Profiles are listed only when
    // find_profile opens them; the error names those left out.
    Listing<CameraCatalogItem> get_vendors();
    Listing<CameraModelItem> get_models(const std::string& vendor_id);
    /// Video-enabled profiles of the vendor and model with db_version >= `db_version`.
    Listing<CameraProfileRecord> get_profiles(const std::string& vendor_id, const std::string& model_id,
                                              std::int32_t db_version);
    /// 602 when no published (or test-mode) row has the id, 400 naming the file on any database or
    /// decoding failure.
    expected<CameraProfileRecord> find_profile(const std::string& id, std::int32_t db_version);

    bool read_only() const { return read_only_; }
    bool test_mode() const { return test_mode_; }
    const std::string& db_path() const { return db_path_; }

private:
    SQLite::Database open_storage(const database::LockWait& wait) const;
    expected<CameraProfileRecord> find_by_hash(SQLite::Database& db, std::uint64_t hash, std::int32_t db_version) const;
    /// True when find_profile would open the profile; a busy database passes out.
    bool opens(SQLite::Database& db, const std::string& id) const;
    void repair_hashes(const database::LockWait& wait);
    /// Runs the hash repair when it has not run yet; called under the mutex, within the calling
    /// operation's lock wait.
    void run_pending_repair(const database::LockWait& wait);
    /// The `data` of the rows of `table` that meet `condition` (its parameters bound by `bind`), ordered
    /// by the column `order`.
    template <class Item, class Bind>
    Listing<Item> list(const std::string& table, const std::string& condition, const std::string& order, Bind bind);

    bool read_only_;
    bool test_mode_;
    std::string container_dir_;
    std::string db_path_;
    std::chrono::milliseconds lock_wait_;
    std::shared_ptr<database::LockRecord> locks_;
    bool repair_pending_ = false;
    std::mutex lock_;
};

}  // namespace vantelor::platform::camera
