/*
 * Reads vendors, models and profiles from an SQLite database whose rows hold the record as
 * MessagePack beside the columns used to filter and order it. A public read takes the mutex, gets
 * its wait from the shared lock record, runs a pending hash repair, answers at once for an absent
 * file, and otherwise opens the database and queries it. Profiles are looked up by the hash of
 * their id, which is why the repair comes before the query. The private helpers pass a busy
 * database up to their callers, while other failures are logged or become part of the answer.
 */
#include "vantelor/profiles/camera/ProfileStorage.h"

#include "../database.h"
#include "../storage_common.h"

#include <vantelor/platform/log.h>
#include <vantelor/platform/string_hash.h>

#include <nlohmann/json.hpp>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace vantelor::platform::camera {

namespace {

/// Rows up to this version may still lack their identifier hash.
constexpr std::int32_t repair_db_version = 1100;

/// The schema; "updated_at" defaults to the moment the description is built, as the table declares.
database::Schema schema()
{
    using database::Column;
    // Taken once, so that the four tables of one description share the same default.
    const std::string now = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    const std::vector<Column> model_columns{
        {"id", "TEXT", "PRIMARY KEY", ""},    {"name", "TEXT", "", ""},           {"vendor_id", "TEXT", "", ""},
        {"is_published", "INTEGER", "", "0"}, {"updated_at", "INTEGER", "", now}, {"data", "BLOB", "", ""},
    };
    // Indexes come first, then tables. The index on "hash" matches the lookup in find_by_hash, and
    // those on "name" and "caption" match the orderings that list is asked for.
    return {
        {
            {"idx_vendor_name", "vendors", {"name"}},
            {"idx_model_name", "models", {"name"}},
            {"idx_model_vendor_id", "models", {"vendor_id"}},
            {"idx_format_name", "formats", {"name"}},
            {"idx_format_vendor_id", "formats", {"vendor_id"}},
            {"idx_profile_id", "profiles", {"vendor_id", "model_id", "format_id"}, true},
            {"idx_profile_caption", "profiles", {"caption"}},
            {"idx_profiles_table_hash", "profiles", {"hash"}},
        },
        {
            {"vendors",
             {
                 {"id", "TEXT", "PRIMARY KEY", ""},
                 {"name", "TEXT", "", ""},
                 {"is_published", "INTEGER", "", "0"},
                 {"updated_at", "INTEGER", "", now},
                 {"data", "BLOB", "", ""},
             }},
            {"models", model_columns},
            {"formats", model_columns},
            {"profiles",
             {
                 {"id", "TEXT", "PRIMARY KEY", ""},
                 {"hash", "INTEGER", "", "0"},
                 {"caption", "TEXT", "", ""},
                 {"is_published", "INTEGER", "", "0"},
                 {"is_video_enabled", "INTEGER", "", "0"},
                 {"is_photo_enabled", "INTEGER", "", "0"},
                 {"db_version", "INTEGER", "", "0"},
                 {"updated_at", "INTEGER", "", now},
                 {"vendor_id", "TEXT", "", ""},
                 {"model_id", "TEXT", "", ""},
                 {"format_id", "TEXT", "", ""},
                 {"revision", "INTEGER", "", ""},
                 {"data", "BLOB", "", ""},
             }},
        },
    };
}

// One registry serves the whole process, and open_storage keys it by database path, so storages on
// the same file share one synchronisation.
database::SchemaSyncRegistry& sync_registry()
{
    static database::SchemaSyncRegistry registry;
    return registry;
}

/// A listed item with the text it is ordered by.
template <class Item>
struct Listed {
    // Kept beside the item because list may have to sort again after reading rows singly, and not
    // every item type has the ordering column as a member.
    std::string order;
    Item item;
};

/// Decodes the `data` column (the query's first column) of every row, with the ordering text (its
/// second). A row that cannot be decoded is skipped and logged: one broken row does not hide the others.
template <class Item>
void decode_rows(SQLite::Statement& query, std::vector<Listed<Item>>& rows)
{
    // The step stands outside the try: a failure of the database itself ends the loop and reaches
    // the caller, while a decoding failure costs only its own row.
    while (query.executeStep()) {
        const SQLite::Column data = query.getColumn(0);
        try {
            rows.push_back(
                {query.getColumn(1).getString(), Item(database::from_msgpack(data.getBlob(), data.getBytes()))});
        } catch (const std::exception& e) {
            log(LogLevel::error, " **** camera::ProfileStorage Error: %s %s:%i", e.what(), __FILE__, __LINE__);
        }
    }
}

// An absent database file and an id without a matching row give this same answer.
Error not_found()
{
    return {ErrorCode::not_found, "Camera profile has not been found..."};
}

}  // namespace

// Without a given record the storage makes its own, so locks_ is never null and the reads use it
// unchecked. Only a writable storage starts with a repair pending. A container folder that cannot
// be read is logged and construction goes on.
ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only, std::chrono::milliseconds lock_wait,
                               std::shared_ptr<database::LockRecord> locks)
    : read_only_(read_only),
      test_mode_(database::test_mode_from_environment()),
      container_dir_(container_dir),
      db_path_(database::db_path_in(container_dir, "camera_profile_1_4.db")),
      lock_wait_(lock_wait),
      locks_(locks ? std::move(locks) : std::make_shared<database::LockRecord>()),
      repair_pending_(!read_only)
{
    if (!database::container_readable(container_dir_))
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s %s %s:%i", "storage container dir is not created",
            container_dir_.c_str(), __FILE__, __LINE__);
    std::lock_guard guard(lock_);
    // Construction uses the plain lock_wait_ and neither asks the shared record nor reports to it;
    // only the reads do that.
    run_pending_repair(database::LockWait(lock_wait_));
}

SQLite::Database ProfileStorage::open_storage(const database::LockWait& wait) const
{
    SQLite::Database db = database::open(db_path_, read_only_, wait);
    // Synchronising writes to the database, so a read-only storage takes the schema as it finds
    // it.
    if (!read_only_)
        sync_registry().run_once(db_path_, [&] {
            try {
                database::sync_schema(db, schema());
            } catch (const std::exception& e) {
                // A sync failure other than a busy database is only logged, and the database is
                // still handed out with the schema it has. A busy one is thrown on, so that the
                // caller sees it as busy.
                log(LogLevel::error, " **** camera::ProfileStorage sync schema error: %s", e.what());
                if (database::is_busy(e))
                    throw;
            }
        });
    return db;
}

void ProfileStorage::run_pending_repair(const database::LockWait& wait)
{
    // repair_hashes lets only a busy database out, so a failure here means that the lock was not
    // freed in time and the next operation has to try again.
    if (const auto failure = database::run_pending(repair_pending_, [&] { repair_hashes(wait); }))
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s %s %s:%i", failure->c_str(), db_path_.c_str(),
            __FILE__, __LINE__);
}

// Calls find_by_hash rather than find_profile because list already holds the mutex, which is not
// recursive. The version filter is left open, as the listing query has applied it.
bool ProfileStorage::opens(SQLite::Database& db, const std::string& id) const
{
    try {
        return find_by_hash(db, string_hash(id), any_version).has_value();
    } catch (const SQLite::Exception& e) {
        if (database::is_busy(e))
            throw;
        // Any other database failure, such as an unreadable index page, means that choosing this
        // profile would fail too.
        return false;
    }
}

template <class Item, class Bind>
Listing<Item> ProfileStorage::list(const std::string& table, const std::string& condition, const std::string& order,
                                   Bind bind)
{
    std::lock_guard guard(lock_);
    // One wait covers the repair and the read together, so the two cannot each use up the full
    // time.
    const database::LockWait wait(locks_->wait(lock_wait_));
    run_pending_repair(wait);
    Listing<Item> listing;
    if (database::absent(db_path_))
        return listing;
    bool busy = false;
    // Names cannot be bound as parameters, so they are joined into the text; the callers pass
    // literals, and ids go through `bind`. The condition must come in its own parentheses: with
    // "AND rowid = ?" appended, a bare "a OR b" would be read as "a OR (b AND rowid = ?)".
    const std::string select = "SELECT \"data\", \"" + order + "\" FROM \"" + table + "\" WHERE " + condition;
    try {
        SQLite::Database db = open_storage(wait);
        // The first function reads all rows in one ordered query; the second reads a single row by
        // its rowid, so that the rows of a damaged table can be gathered one at a time.
        Listing<Listed<Item>> rows = database::readable_rows<Listed<Item>>(
            db, table,
            [&] {
                // Filled locally, so a query that fails halfway leaves no partial rows to be
                // listed twice.
                std::vector<Listed<Item>> all;
                SQLite::Statement query(db, select + " ORDER BY \"" + order + "\" ASC");
                bind(query);
                decode_rows(query, all);
                return all;
            },
            [&](std::int64_t key, std::vector<Listed<Item>>& some) {
                SQLite::Statement query(db, select + " AND rowid = ?");
                bind(query);
                // The rowid is the last placeholder, so its index equals the parameter count
                // whatever `bind` uses: 2 for vendors, 5 for profiles.
                query.bind(query.getBindParameterCount(), key);
                decode_rows(query, some);
            });
        // After an error the rows may have been read singly, without the ORDER BY, so the order is
        // restored here.
        if (rows.error)
            std::stable_sort(rows.items.begin(), rows.items.end(),
                             [](const Listed<Item>& a, const Listed<Item>& b) { return a.order < b.order; });
        std::vector<std::string> unopened;
        for (Listed<Item>& row : rows.items) {
            if constexpr (std::is_same_v<Item, CameraProfileRecord>) {
                // A profile is offered only when it can be chosen: a damaged page of the lookup's index
                // can keep a listed row from being found.
                if (!opens(db, row.item.id)) {
                    unopened.push_back(row.item.id);
                    continue;
                }
            }
            listing.items.push_back(std::move(row.item));
        }
        listing.error = std::move(rows.error);
        // With a read error E and two such profiles the message is "E; not offered, as they cannot
        // be opened, 2 profiles: a, b".
        if (!unopened.empty())
            listing.error =
                Error(ErrorCode::exception, (listing.error ? listing.error.message() + "; " : "") +
                                                "not offered, as they cannot be opened, " + left_out(unopened));
    } catch (const std::exception& e) {
        // Items already moved into the listing stay there beside the error.
        busy = database::is_busy(e);
        listing.error = Error(ErrorCode::exception, e.what());
    }
    // Reported after success as well as failure, so the shared record also learns that a database
    // is no longer held.
    locks_->found(db_path_, busy);
    if (listing.error) {
        listing.error = database::read_failure(db_path_, listing.error.message());
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s %s:%i", listing.error.text.c_str(), __FILE__,
            __LINE__);
    }
    return listing;
}

// A busy database passes out, for the caller to wait or to run the repair later.
void ProfileStorage::repair_hashes(const database::LockWait& wait)
{
    try {
        SQLite::Database db = open_storage(wait);
        SQLite::Statement query(db, "SELECT \"id\" FROM \"profiles\" WHERE (\"hash\" = 0 AND \"db_version\" <= ?) "
                                    "ORDER BY \"caption\" ASC");
        query.bind(1, repair_db_version);
        // The ids are collected before the first update, so the table is not changed while the
        // query still walks it.
        std::vector<std::string> ids;
        while (query.executeStep())
            ids.push_back(query.getColumn(0).getString());
        // IMMEDIATE takes the write lock at the start, so another writer shows up here and not
        // between updates. Leaving by an exception before the commit rolls everything back.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement update(db, "UPDATE \"profiles\" SET \"hash\" = ? WHERE \"id\" = ?");
        for (const std::string& id : ids) {
            // Must stay the same conversion as in find_profile and find_by_hash, or the repaired
            // rows would not be found.
            update.bind(1, database::hash_column(string_hash(id)));
            update.bind(2, id);
            update.exec();
            // A statement that has run must be reset before it can take new values for the next
            // id.
            update.reset();
        }
        transaction.commit();
    } catch (const std::exception& e) {
        if (database::is_busy(e))
            throw;
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s %s %s:%i", e.what(), db_path_.c_str(), __FILE__,
            __LINE__);
    } catch (...) {
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s", "unknown");
    }
}

Listing<CameraCatalogItem> ProfileStorage::get_vendors()
{
    // Test mode binds 1, which makes the OR true for every row; otherwise 0 leaves only the
    // published ones.
    return list<CameraCatalogItem>("vendors", "(\"is_published\" = 1 OR ?)", "name",
                                   [&](SQLite::Statement& q) { q.bind(1, test_mode_ ? 1 : 0); });
}

Listing<CameraModelItem> ProfileStorage::get_models(const std::string& vendor_id)
{
    return list<CameraModelItem>("models", "((\"is_published\" = 1 OR ?) AND \"vendor_id\" = ?)", "name",
                                 [&](SQLite::Statement& q) {
                                     q.bind(1, test_mode_ ? 1 : 0);
                                     q.bind(2, vendor_id);
                                 });
}

Listing<CameraProfileRecord> ProfileStorage::get_profiles(const std::string& vendor_id, const std::string& model_id,
                                                          std::int32_t db_version)
{
    return list<CameraProfileRecord>(
        "profiles",
        "(((((\"is_published\" = 1 OR ?) AND \"vendor_id\" = ?) AND \"model_id\" = ?) AND \"is_video_enabled\" = 1) "
        "AND \"db_version\" >= ?)",
        "caption", [&](SQLite::Statement& q) {
            q.bind(1, test_mode_ ? 1 : 0);
            q.bind(2, vendor_id);
            q.bind(3, model_id);
            // Binding any_version (-1) lets every stored version through.
            q.bind(4, db_version);
        });
}

expected<CameraProfileRecord> ProfileStorage::find_profile(const std::string& id, std::int32_t db_version)
{
    std::lock_guard guard(lock_);
    const database::LockWait wait(locks_->wait(lock_wait_));
    run_pending_repair(wait);
    if (database::absent(db_path_))
        return unexpected(not_found());
    try {
        SQLite::Database db = open_storage(wait);
        auto found = find_by_hash(db, string_hash(id), db_version);
        // The database could be read, so it is reported as not held even when `found` carries a
        // missing row or a decoding failure.
        locks_->found(db_path_, false);
        return found;
    } catch (const std::exception& e) {
        locks_->found(db_path_, database::is_busy(e));
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s", e.what());
        return unexpected(database::read_failure(db_path_, e.what()));
    } catch (...) {
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s", "unknown");
        return unexpected(database::read_failure(db_path_, "unknown"));
    }
}

// Decoding failures come back as errors; the database's own pass out.
expected<CameraProfileRecord> ProfileStorage::find_by_hash(SQLite::Database& db, std::uint64_t hash,
                                                           std::int32_t db_version) const
{
    // Unlike get_profiles, this does not ask for "is_video_enabled", so a profile that is not
    // listed can still be found by its id.
    SQLite::Statement query(db, "SELECT \"data\" FROM \"profiles\" WHERE ((\"hash\" = ? AND "
                                "(\"is_published\" = 1 OR ?)) AND \"db_version\" >= ?)");
    query.bind(1, database::hash_column(hash));
    query.bind(2, test_mode_ ? 1 : 0);
    query.bind(3, db_version);
    if (!query.executeStep())
        return unexpected(not_found());
    const SQLite::Column data = query.getColumn(0);
    try {
        return CameraProfileRecord(database::from_msgpack(data.getBlob(), data.getBytes()));
    } catch (const SQLite::Exception&) {
        // Rethrown ahead of the general handler, so that opens and find_profile can still tell a
        // busy database from a broken record.
        throw;
    } catch (const std::exception& e) {
        log(LogLevel::error, " **** camera::ProfileStorage Error: %s", e.what());
        return unexpected(database::read_failure(db_path_, e.what()));
    }
}

}  // namespace vantelor::platform::camera
