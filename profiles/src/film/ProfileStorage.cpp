/*
 * Keeps film profiles in a SQLite file: lists their ids, finds one record, gives its position and
 * writes new revisions. Each public call takes lock_, runs the start-up check if it is still
 * pending, then opens a connection for its own work. The check synchronises the schema, marks rows
 * by whether their files can be read, and renumbers the list. Reads take their lock wait from the
 * shared LockRecord and report back what they found, while writes use the full wait. The print
 * storage at the end reuses all this with another database file.
 */
#include "vantelor/profiles/film/ProfileStorage.h"

#include "../database.h"
#include "../storage_common.h"

#include "vantelor/profiles/multilut_profile.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/log.h>
#include <vantelor/platform/paths.h>
#include <vantelor/platform/string_hash.h>

#include <nlohmann/json.hpp>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>

namespace vantelor::platform::film {

namespace {

/// Rows written by this system carry this version; smaller ones are outdated.
constexpr std::int32_t written_db_version = 1100;

// Built once, on the first call, and shared by the storages. The defaults decide how an older file
// is brought up to date: a table lacking db_version gets 0 in its rows, which are still listed,
// since 0 >= -1, but are rewritten by the next update, since 0 < 1100.
const database::Schema& schema()
{
    using database::Column;
    // Indexes come first and tables second, following the member order of Schema. The unique index
    // on id and revision lets a profile have several revisions, but each of them just once.
    static const database::Schema schema{
        {
            {"idx_profiles_table_id", "profiles", {"id", "revision"}, true},
            {"idx_profiles_table_ordered_index", "profiles", {"ordered_index"}},
            {"idx_profiles_table_hash", "profiles", {"hash"}},
            {"idx_profiles_table_db_version", "profiles", {"db_version"}},
            {"idx_profiles_actual", "profiles", {"hash", "is_actual", "db_version"}},
            {"idx_time_keys_time", "time_keys", {"instance_id", "time"}},
            {"idx_instance", "instance", {"index"}},
            {"idx_instance_hash", "instance", {"hash"}},
        },
        {
            {"profiles",
             {
                 Column{"index", "INTEGER", "UNIQUE PRIMARY KEY", ""},
                 Column{"ordered_index", "INTEGER", "", ""},
                 Column{"updated_at", "INTEGER", "", ""},
                 Column{"id", "TEXT", "", ""},
                 Column{"caption", "TEXT", "", ""},
                 Column{"hash", "INTEGER", "", ""},
                 Column{"revision", "INTEGER", "", ""},
                 Column{"is_actual", "INTEGER", "", "1"},
                 Column{"data", "BLOB", "", ""},
                 Column{"db_version", "INTEGER", "", "0"},
                 Column{"is_published", "INTEGER", "", "0"},
                 Column{"is_video_enabled", "INTEGER", "", "1"},
                 Column{"is_photo_enabled", "INTEGER", "", "1"},
                 Column{"color_type", "INTEGER", "", "0"},
                 Column{"film_type", "INTEGER", "", "0"},
             }},
            {"time_keys",
             {
                 Column{"index", "INTEGER", "UNIQUE PRIMARY KEY", ""},
                 Column{"instance_id", "INTEGER", "", ""},
                 Column{"updated_at", "INTEGER", "", ""},
                 Column{"hash", "INTEGER", "", ""},
                 Column{"time", "INTEGER", "", ""},
             }},
            {"instance",
             {
                 Column{"index", "INTEGER", "UNIQUE PRIMARY KEY", ""},
                 Column{"instance_id", "INTEGER", "", ""},
                 Column{"updated_at", "INTEGER", "", ""},
                 Column{"hash", "INTEGER", "", ""},
             }},
        },
    };
    return schema;
}

// One registry for the process, keyed by database path, so several storages on the same file
// synchronise its schema once between them.
database::SchemaSyncRegistry& sync_registry()
{
    static database::SchemaSyncRegistry registry;
    return registry;
}

/// One row of "profiles", the columns in declared order.
struct ProfileRow {
    // The primary key, chosen by SQLite on insert. A profile that is written again gets a new row,
    // so do not keep this value as a lasting reference to it.
    std::int32_t index = 0;
    // Place in the id-ordered list, counted from 0 by number_rows. A row that is not listed keeps
    // whatever it had before.
    std::int32_t ordered_index = 0;
    // Seconds since the epoch, taken when the row was written.
    std::int64_t updated_at = 0;
    std::string id;
    std::string caption;
    // string_hash of the id, stored as a signed integer with the same bits.
    std::uint64_t hash = 0;
    // The low 16 bits of the record's revision: 65537 is held as 1.
    std::uint16_t revision = 0;
    // Whether the record could be decoded and its file read at the last check; a newly written row
    // starts as true.
    bool is_actual = true;
    // The whole record as MessagePack. Lookups return what is decoded from here; the other columns
    // serve queries, ordering and checks.
    std::vector<std::uint8_t> data;
    std::int32_t db_version = 0;
    bool is_published = false;
    bool is_video_enabled = true;
    bool is_photo_enabled = true;
    std::int32_t color_type = 0;
    std::int32_t film_type = 0;
};

// read_row fetches by position, so a change of order here needs the same change there.
const char* const row_columns =
    "\"index\", \"ordered_index\", \"updated_at\", \"id\", \"caption\", \"hash\", \"revision\", \"is_actual\", "
    "\"data\", \"db_version\", \"is_published\", \"is_video_enabled\", \"is_photo_enabled\", \"color_type\", "
    "\"film_type\"";

ProfileRow read_row(SQLite::Statement& query)
{
    ProfileRow row;
    row.index = query.getColumn(0).getInt();
    row.ordered_index = query.getColumn(1).getInt();
    row.updated_at = query.getColumn(2).getInt64();
    row.id = query.getColumn(3).getString();
    row.caption = query.getColumn(4).getString();
    row.hash = static_cast<std::uint64_t>(query.getColumn(5).getInt64());
    row.revision = static_cast<std::uint16_t>(query.getColumn(6).getInt64());
    row.is_actual = query.getColumn(7).getInt() != 0;
    const SQLite::Column data = query.getColumn(8);
    const auto* bytes = static_cast<const std::uint8_t*>(data.getBlob());
    // Copied at once, because SQLite's pointer holds only until the statement moves on. An empty
    // BLOB gives an empty vector, which decode later rejects.
    row.data.assign(bytes, bytes + data.getBytes());
    row.db_version = query.getColumn(9).getInt();
    row.is_published = query.getColumn(10).getInt() != 0;
    row.is_video_enabled = query.getColumn(11).getInt() != 0;
    row.is_photo_enabled = query.getColumn(12).getInt() != 0;
    row.color_type = query.getColumn(13).getInt();
    row.film_type = query.getColumn(14).getInt();
    return row;
}

/// Rows of "profiles" matching `condition` (with its parameters bound by `bind`).
std::vector<ProfileRow> select_rows(SQLite::Database& db, const std::string& condition,
                                    const std::function<void(SQLite::Statement&)>& bind = {})
{
    // The condition becomes part of the SQL text, so values belong in ? parameters set through
    // bind, which runs before the first step.
    SQLite::Statement query(db, std::string("SELECT ") + row_columns + " FROM \"profiles\" " + condition);
    if (bind)
        bind(query);
    std::vector<ProfileRow> rows;
    while (query.executeStep())
        rows.push_back(read_row(query));
    return rows;
}

/// Which rows are listed: live, video-enabled, published or test mode (its one parameter).
const char* const listed_condition =
    "(((\"is_actual\" = 1 AND \"db_version\" >= -1) AND \"is_video_enabled\" = 1) AND (\"is_published\" = 1 OR ?))";

/// The listed rows, by id. The environment is read on every call.
std::vector<ProfileRow> current_rows(SQLite::Database& db)
{
    // The order by id is what gives ordered_index its meaning, since number_rows counts along this
    // result.
    return select_rows(db, std::string("WHERE ") + listed_condition + " ORDER BY \"id\" ASC",
                       [](SQLite::Statement& q) { q.bind(1, database::test_mode_from_environment() ? 1 : 0); });
}

/// The listed rows as far as they can be read: a damaged page takes only the rows it holds.
Listing<ProfileRow> readable_rows(SQLite::Database& db)
{
    // Read once here, so that the row-by-row pass applies the same mode to each key.
    const bool test_mode = database::test_mode_from_environment();
    Listing<ProfileRow> listing = database::readable_rows<ProfileRow>(
        db, "profiles", [&] { return current_rows(db); },
        [&](std::int64_t key, std::vector<ProfileRow>& rows) {
            std::vector<ProfileRow> row =
                select_rows(db, std::string("WHERE \"index\" = ? AND ") + listed_condition, [&](SQLite::Statement& q) {
                    // The keys are rowids, and "index" is the rowid under another name because it
                    // is an INTEGER PRIMARY KEY. Keys of unlisted rows arrive here too; the
                    // condition then matches nothing and no row is added.
                    q.bind(1, key);
                    q.bind(2, test_mode ? 1 : 0);
                });
            std::move(row.begin(), row.end(), std::back_inserter(rows));
        });
    // Without an error the rows come from current_rows, already ordered by id; the row-by-row pass
    // delivers them in key order instead.
    if (listing.error)
        std::stable_sort(listing.items.begin(), listing.items.end(),
                         [](const ProfileRow& a, const ProfileRow& b) { return a.id < b.id; });
    return listing;
}

/// Gives the listed rows their positions.
void number_rows(SQLite::Database& db)
{
    SQLite::Statement update(db, "UPDATE \"profiles\" SET \"ordered_index\" = ? WHERE \"index\" = ?");
    std::int32_t position = 0;
    // The rows are read completely before the first update, so no SELECT is open on the table
    // being changed. With a, b and c at 0, 1 and 2, losing b moves c to 1, while b, no longer
    // listed, keeps its old 1.
    for (const ProfileRow& row : current_rows(db)) {
        update.bind(1, position++);
        update.bind(2, row.index);
        update.exec();
        // A statement must be reset before it can be bound and run for the next row.
        update.reset();
    }
}

/// Live rows of one profile, newest revision first.
std::vector<ProfileRow> live_rows(SQLite::Database& db, std::uint64_t hash, std::int32_t db_version)
{
    // Published and video flags play no part here, so a profile missing from the list can still be
    // found by its id. The newest revision comes first, and callers rely on that by taking
    // front().
    return select_rows(
        db, "WHERE ((\"hash\" = ? AND \"is_actual\" = 1) AND \"db_version\" >= ?) ORDER BY \"revision\" DESC",
        [&](SQLite::Statement& q) {
            q.bind(1, database::hash_column(hash));
            q.bind(2, db_version);
        });
}

// Throws when the bytes are not exactly one MessagePack value or do not convert to a record;
// callers must expect that from a damaged row.
ProfileRecord decode(const ProfileRow& row)
{
    return ProfileRecord(database::from_msgpack(row.data.data(), static_cast<int>(row.data.size())));
}

/// A savepoint: nests inside an open transaction and is a transaction of its own otherwise.
class Savepoint {
public:
    explicit Savepoint(SQLite::Database& db) : db_(db) { db_.exec("SAVEPOINT profile_update"); }
    ~Savepoint()
    {
        // Reached without release() when an error or exception ends the scope. ROLLBACK TO undoes
        // the changes but leaves the savepoint open, so RELEASE must follow to remove it. tryExec
        // returns a code instead of throwing, as a destructor must not throw.
        if (!released_) {
            db_.tryExec("ROLLBACK TO profile_update");
            db_.tryExec("RELEASE profile_update");
        }
    }
    void release()
    {
        db_.exec("RELEASE profile_update");
        // Set only after RELEASE has succeeded; if it throws, the destructor still rolls back.
        released_ = true;
    }

private:
    SQLite::Database& db_;
    bool released_ = false;
};

Error not_found()
{
    return {ErrorCode::not_found, "Film profile has not been found..."};
}

bool readable_file(const std::string& path)
{
    std::error_code error;
    // The error_code overload makes a path that cannot be examined count as unreadable. A throw
    // here would end the loop in check_profiles and lose the marks made so far.
    return !check_file_access(path, 4) && std::filesystem::is_regular_file(native_path(path), error);
}

}  // namespace

ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only, std::chrono::milliseconds lock_wait,
                               std::shared_ptr<database::LockRecord> locks)
    : ProfileStorage(container_dir, "film_profiles_1_4.db", read_only, lock_wait, std::move(locks))
{}

// Storages given the same LockRecord stop waiting together when one of their databases is held;
// without one, this storage keeps a record of its own. A read-only storage has no check pending,
// since the check writes.
ProfileStorage::ProfileStorage(const std::string& container_dir, const std::string& db_name, bool read_only,
                               std::chrono::milliseconds lock_wait, std::shared_ptr<database::LockRecord> locks)
    : read_only_(read_only),
      test_mode_(database::test_mode_from_environment()),
      container_dir_(container_dir),
      db_name_(db_name),
      db_path_(database::db_path_in(container_dir, db_name)),
      lock_wait_(lock_wait),
      locks_(locks ? std::move(locks) : std::make_shared<database::LockRecord>()),
      check_pending_(!read_only)
{
    // A missing directory is only logged: construction goes on, and later calls report their own
    // failures.
    if (!database::container_readable(container_dir_))
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(),
            "storage container dir is not created", container_dir_.c_str(), __FILE__, __LINE__);
    std::lock_guard guard(lock_);
    // The first check may spend the full lock wait. If the database stays busy, the failure is
    // logged and the next call tries again.
    run_pending_check(database::LockWait(lock_wait_));
}

SQLite::Database ProfileStorage::open_storage(bool sync, const database::LockWait& wait) const
{
    SQLite::Database db = database::open(db_path_, read_only_, wait);
    // Only check_profiles asks for synchronisation; the other operations open the file with the
    // schema it has.
    if (sync && !read_only_)
        sync_registry().run_once(db_path_, [&] {
            log(LogLevel::info, " **** ProfileStorage sync schema: %s", db_path_.c_str());
            try {
                database::sync_schema(db, schema());
            } catch (const std::exception& e) {
                log(LogLevel::error, " **** ProfileStorage sync schema error: %s", e.what());
                // A busy database must pass out, so that the registry does not count the path as
                // done and the check stays pending. Other failures end here after logging, and the
                // caller goes on with the connection and the old schema.
                if (database::is_busy(e))
                    throw;
            }
        });
    return db;
}

// Call with lock_ held, as check_pending_ is shared between calls. check_profiles lets only busy
// failures out, so those alone keep the check pending; after another kind of failure it counts as
// done.
void ProfileStorage::run_pending_check(const database::LockWait& wait)
{
    if (const auto failure = database::run_pending(check_pending_, [&] { check_profiles(wait); }))
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(), failure->c_str(),
            db_path_.c_str(), __FILE__, __LINE__);
}

Listing<std::string> ProfileStorage::get_profiles(std::int32_t)
{
    std::lock_guard guard(lock_);
    // One deadline covers both the pending check and the read below. It is already spent at the
    // start when the record knows of a held database.
    const database::LockWait wait(locks_->wait(lock_wait_));
    run_pending_check(wait);
    Listing<std::string> ids;
    // A database not made yet gives an empty list without an error.
    if (database::absent(db_path_))
        return ids;
    bool busy = false;
    try {
        SQLite::Database db = open_storage(false, wait);
        Listing<ProfileRow> rows = readable_rows(db);
        for (ProfileRow& row : rows.items)
            ids.items.push_back(std::move(row.id));
        // Ids and an error can come back together: when a damaged page cuts the list short, the
        // readable ids are still returned.
        ids.error = std::move(rows.error);
    } catch (const std::exception& e) {
        busy = database::is_busy(e);
        ids.error = Error(ErrorCode::exception, e.what());
    }
    // Runs after success and failure alike. Damage is not a lock, so it clears the held mark and
    // later operations wait normally again.
    locks_->found(db_path_, busy);
    if (ids.error) {
        ids.error = database::read_failure(db_path_, ids.error.message());
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), ids.error.text.c_str());
    }
    return ids;
}

expected<ProfileRecord> ProfileStorage::find_profile(const std::string& id, std::int32_t db_version)
{
    const std::uint64_t hash = string_hash(id);
    std::lock_guard guard(lock_);
    const database::LockWait wait(locks_->wait(lock_wait_));
    run_pending_check(wait);
    if (database::absent(db_path_))
        return unexpected(not_found());
    try {
        SQLite::Database db = open_storage(false, wait);
        // Rows written below the caller's db_version are left out, so a profile stored only in
        // older versions is answered as not found.
        const std::vector<ProfileRow> rows = live_rows(db, hash, db_version);
        locks_->found(db_path_, false);
        if (rows.empty())
            return unexpected(not_found());
        // A newest revision that cannot be decoded ends in the handler below as a read failure;
        // there is no fallback to an older one.
        return decode(rows.front());
    } catch (const std::exception& e) {
        locks_->found(db_path_, database::is_busy(e));
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__,
            __LINE__);
        return unexpected(database::read_failure(db_path_, e.what()));
    }
}

// Returns the stored position, or -1 when the database is absent, no live row matches or the read
// fails; the log alone tells a failure from a missing profile. A live but unlisted row still
// answers with its last number, 0 if it was not counted yet.
std::int32_t ProfileStorage::profile_index(const ProfileRecord& record)
{
    std::lock_guard guard(lock_);
    const database::LockWait wait(locks_->wait(lock_wait_));
    run_pending_check(wait);
    if (database::absent(db_path_))
        return -1;
    try {
        SQLite::Database db = open_storage(false, wait);
        SQLite::Statement query(
            db, "SELECT \"ordered_index\" FROM \"profiles\" WHERE (\"hash\" = ? AND \"is_actual\" = 1)");
        query.bind(1, database::hash_column(string_hash(record.id)));
        const std::int32_t index = query.executeStep() ? query.getColumn(0).getInt() : -1;
        locks_->found(db_path_, false);
        return index;
    } catch (const std::exception& e) {
        locks_->found(db_path_, database::is_busy(e));
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), e.what());
        return -1;
    }
}

Error ProfileStorage::update_profile(const ProfileRecord& record, bool force)
{
    std::lock_guard guard(lock_);
    if (read_only_)
        return {ErrorCode::profile_unusable, "Profile db is read only"};
    // Writes take the full wait without asking locks_, so a database known to be held does not
    // make them give up early, and they do not report their outcome to the record either.
    const database::LockWait wait(lock_wait_);
    run_pending_check(wait);
    try {
        SQLite::Database db = open_storage(false, wait);
        // Take the write lock before reading, so that two writers never both wait for the other: the
        // connection's busy wait then covers every lock this write needs.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // A failed write is handed back as it is and the transaction rolls back as it goes out of
        // scope. SQLite may have rolled it back already (a full disk does), so a commit would only
        // report that no transaction is active, hiding the cause.
        if (Error error = update_profile(db, record, force))
            return error;
        transaction.commit();
        return {};
    } catch (const std::exception& e) {
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__,
            __LINE__);
        return {ErrorCode::exception, e.what()};
    }
}

// Does the write on the caller's connection, which lets check_profiles use it inside its own
// transaction. A busy database leaves as an exception; other failures come back as an Error with
// the rows unchanged.
Error ProfileStorage::update_profile(SQLite::Database& db, const ProfileRecord& record, bool force) const
{
    if (read_only_)
        return {ErrorCode::profile_unusable, "Profile db is read only"};
    try {
        const std::uint64_t hash = string_hash(record.id);
        // The revision column holds 16 bits: the record's revision is compared and stored as such.
        const auto revision = static_cast<std::uint16_t>(record.revision);
        // The lowest possible version lets rows of any db_version through, so that outdated ones
        // are seen and replaced.
        const std::vector<ProfileRow> rows = live_rows(db, hash, std::numeric_limits<std::int32_t>::min());
        // rows.front() is the newest live revision. With revision 3, version 1100 and the same
        // published flag stored, a record of revision 3 is skipped unless forced; revision 4, or a
        // stored version of 1099, leads to a write.
        const bool write = rows.empty() || revision > rows.front().revision ||
                           rows.front().db_version < written_db_version ||
                           rows.front().is_published != record.is_published || force;
        if (!write) {
            log(LogLevel::info, " **** ProfileStorage[%s] profile %s is actual", db_name_.c_str(), record.id.c_str());
            return {};
        }
        // Encoded before the savepoint opens, so a record that cannot be encoded fails before
        // anything is changed.
        const std::vector<std::uint8_t> data = database::to_msgpack(nlohmann::json(record));

        // Replace and renumber as one step: a failure leaves the rows as they were.
        Savepoint savepoint(db);
        // Rows marked not actual are removed too. This also clears the way for the insert: a row
        // left with the same id and revision would violate the unique index. Newer revisions stay.
        SQLite::Statement remove(db, "DELETE FROM \"profiles\" WHERE (\"id\" = ? AND \"revision\" <= ?)");
        remove.bind(1, record.id);
        remove.bind(2, revision);
        remove.exec();

        // The position 0 is provisional until number_rows runs below. The row starts as actual
        // without a look at its file, which the start-up check does.
        SQLite::Statement insert(db,
                                 "INSERT INTO \"profiles\" (\"ordered_index\", \"updated_at\", \"id\", \"caption\", "
                                 "\"hash\", \"revision\", \"is_actual\", \"data\", \"db_version\", \"is_published\", "
                                 "\"is_video_enabled\", \"is_photo_enabled\", \"color_type\", \"film_type\") "
                                 "VALUES (0, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)");
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        insert.bind(1, static_cast<std::int64_t>(now));
        insert.bind(2, record.id);
        insert.bind(3, record.caption);
        insert.bind(4, database::hash_column(hash));
        insert.bind(5, revision);
        insert.bind(6, data.data(), static_cast<int>(data.size()));
        insert.bind(7, written_db_version);
        insert.bind(8, record.is_published ? 1 : 0);
        insert.bind(9, record.is_video_enabled ? 1 : 0);
        insert.bind(10, record.is_photo_enabled ? 1 : 0);
        insert.bind(11, record.color_type);
        insert.bind(12, record.film_type);
        insert.exec();

        // Numbered before the release, so that other connections see the new row and the shifted
        // positions together. If the row is not listed, it keeps its 0.
        number_rows(db);
        savepoint.release();
        log(LogLevel::info, " **** ProfileStorage[%s] profile %s is updated", db_name_.c_str(), record.id.c_str());
        return {};
    } catch (const std::exception& e) {
        if (database::is_busy(e))
            throw;  // a start-up check stays pending; a write reports it
        // The savepoint has already been rolled back when control arrives here, so a caller with
        // an open transaction can go on using it.
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(), __FILE__,
            __LINE__);
        return {ErrorCode::exception, e.what()};
    } catch (...) {
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), "unknown");
        return {ErrorCode::exception, "unknown"};
    }
}

// A busy database passes out, for the caller to wait or to run the check later.
void ProfileStorage::check_profiles(const database::LockWait& wait)
{
    try {
        // The one place that requests the schema synchronisation, which has to come before the
        // queries below need the declared columns.
        SQLite::Database db = open_storage(true, wait);
        // Read without a condition, so that rows marked not actual are looked at again and can
        // come back.
        const std::vector<ProfileRow> rows = select_rows(db, "ORDER BY \"id\" ASC");
        if (rows.empty())
            return;
        try {
            // Everything goes through this one connection, so the checks never wait on this transaction.
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            // The rows were read before this transaction took the write lock. Matching id and
            // revision besides the key means that a row replaced in between is left alone instead
            // of taking a mark meant for its predecessor.
            SQLite::Statement mark(db, "UPDATE \"profiles\" SET \"is_actual\" = ? WHERE \"index\" = ? AND \"id\" = ? "
                                       "AND \"revision\" = ?");
            for (const ProfileRow& row : rows) {
                // The row's own record names its file, so a row marked not actual is revived when its
                // file is back. A row that cannot be decoded is not actual.
                std::optional<ProfileRecord> record;
                // Caught per row, so that one damaged record costs only its own mark and the loop
                // goes on.
                try {
                    record = decode(row);
                } catch (const std::exception& e) {
                    log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(), e.what(),
                        __FILE__, __LINE__);
                }
                // The two parts are joined without a separator, so one must be supplied by
                // container_dir_ or local_path.
                const std::string path = record ? container_dir_ + record->local_path : std::string();
                const bool actual = record && readable_file(path);
                mark.bind(1, actual ? 1 : 0);
                mark.bind(2, row.index);
                mark.bind(3, row.id);
                mark.bind(4, row.revision);
                mark.exec();
                mark.reset();
                // A negative expand_mode means the settings are not filled in yet; only then is
                // the profile file loaded, which spares the work for the other rows.
                if (actual && record->expand_mode < 0) {
                    const auto file = load_multilut_profile(path);
                    // A blending mode that does not fit is refused: the row stays without expand settings.
                    if (const auto mode = file ? file->expand_blending_mode() : std::nullopt) {
                        record->expand_mode = *mode;
                        record->expand_impact = file->expand_impact();
                        // Forced, because the revision is unchanged and the row would otherwise
                        // usually pass as actual. The write goes into the open transaction under
                        // its own savepoint, so a returned error undoes this one update and keeps
                        // the mark set above.
                        if (const Error error = update_profile(db, *record, true))
                            log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s:%i", db_name_.c_str(),
                                error.message().c_str(), __FILE__, __LINE__);
                    }
                }
            }
            // Until this commit a failure drops the marks and expand settings together. Unless the
            // database was busy, it is logged and the numbering below still runs.
            transaction.commit();
        } catch (const std::exception& e) {
            if (database::is_busy(e))
                throw;
            log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(), e.what(),
                db_path_.c_str(), __FILE__, __LINE__);
        }
        // Marks change which rows are listed, so positions are counted again afterwards, in a
        // separate transaction that does not depend on the one above having succeeded.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        number_rows(db);
        transaction.commit();
    } catch (const std::exception& e) {
        // Passing this out keeps the check pending; the failures handled below count as a finished
        // check and are not tried again by this storage.
        if (database::is_busy(e))
            throw;
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s %s %s:%i", db_name_.c_str(), e.what(),
            db_path_.c_str(), __FILE__, __LINE__);
    } catch (...) {
        log(LogLevel::error, " **** ProfileStorage[%s] Error: %s", db_name_.c_str(), "unknown");
    }
}

}  // namespace vantelor::platform::film

namespace vantelor::platform::print {

// Same schema and behaviour as the film storage, but with its own file name, so both can live in
// one container directory and share a LockRecord.
ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only, std::chrono::milliseconds lock_wait,
                               std::shared_ptr<database::LockRecord> locks)
    : film::ProfileStorage(container_dir, "print_profiles_1_4.db", read_only, lock_wait, std::move(locks))
{}

}  // namespace vantelor::platform::print
