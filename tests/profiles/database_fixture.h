/*
 * Builds profile databases from literal SQL and reads them back as plain rows, schema tuples or
 * raw bytes. Film and print rows pass through `create_film_db` and `insert`, while camera rows go
 * through a struct that keeps its own connection open. Each row stores its record twice, once in
 * columns and once as a MessagePack blob, so a test can make the two disagree. The readers open
 * their own read-only connection per call and close it on return, so they hold no lock between
 * checks. SQLite failures surface as SQLiteCpp exceptions and fail the test that caused them.
 */
#pragma once
// Profile databases written by the tests themselves with their own table declarations, and readers of
// what a file holds, so that the storages are checked against the declared schema, not against
// themselves.

#include "scratch_folder.h"

#include <vantelor/platform/string_hash.h>
#include <vantelor/profiles/profile_records.h>

#include <nlohmann/json.hpp>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vantelor::test {

// Tests derive variants of this text by searching it. They cut at `, "color_type"`, swap
// `"caption" TEXT`, replace the first `DEFAULT (1)`, which belongs to is_actual, and replace the
// closing parenthesis as the last character. Keep those pieces and their order when editing.
inline const char* const film_profiles_ddl =
    "CREATE TABLE \"profiles\" (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, \"ordered_index\" INTEGER NOT NULL, "
    "\"updated_at\" INTEGER NOT NULL, \"id\" TEXT NOT NULL, \"caption\" TEXT NOT NULL, \"hash\" INTEGER NOT NULL, "
    "\"revision\" INTEGER NOT NULL, \"is_actual\" INTEGER DEFAULT (1) NOT NULL, \"data\" BLOB NOT NULL, "
    "\"db_version\" INTEGER DEFAULT (0) NOT NULL, \"is_published\" INTEGER DEFAULT (0) NOT NULL, "
    "\"is_video_enabled\" INTEGER DEFAULT (1) NOT NULL, \"is_photo_enabled\" INTEGER DEFAULT (1) NOT NULL, "
    "\"color_type\" INTEGER DEFAULT (0) NOT NULL, \"film_type\" INTEGER DEFAULT (0) NOT NULL)";

inline std::vector<std::uint8_t> msgpack_of(const nlohmann::json& object)
{
    return nlohmann::json::to_msgpack(object);
}

// Id "a" gives the caption "Caption a" and the path "/LUTs/film/a.xmp". The path starts with a
// slash because tests append it directly to the folder's string. Captions are also searched for in
// raw file bytes, so their wording matters.
inline ProfileRecord film_record(const std::string& id, std::int32_t revision, bool published = true)
{
    ProfileRecord record;
    record.id = id;
    record.caption = "Caption " + id;
    record.revision = revision;
    record.is_published = published;
    record.local_path = "/LUTs/film/" + id + ".xmp";
    return record;
}

/// One "profiles" row; `data` defaults to the MessagePack of `record`.
struct FilmRow {
    // Not explicit on purpose: a bare record converts to a row, so a braced list can mix records
    // with prepared FilmRow variables.
    FilmRow(ProfileRecord r) : record(std::move(r)) {}

    ProfileRecord record;
    bool is_actual = true;
    // The same number the storage is expected to write itself, so a default row does not count as
    // outdated.
    std::int32_t db_version = 1100;
    bool video = true;
    std::int64_t revision_column = -1;  // -1: the record's revision
    std::vector<std::uint8_t> data;     // empty: the record's MessagePack
    std::int32_t ordered_index = 0;
};

// The table comes without its indexes, and a plain CREATE TABLE throws if the file already has one
// of that name. The returned connection stays open until the caller drops it.
inline SQLite::Database create_film_db(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(film_profiles_ddl);
    return db;
}

inline void insert(SQLite::Database& db, const FilmRow& row)
{
    // The "index" column is left out, so SQLite numbers the row itself as its integer primary key.
    SQLite::Statement insert(db, "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, "
                                 "is_actual, data, db_version, is_published, is_video_enabled, is_photo_enabled, "
                                 "color_type, film_type) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0)");
    // An empty `data` stands for the default here, so an empty blob cannot be stored this way. The
    // local vector outlives the `exec` below that reads the bound bytes.
    const std::vector<std::uint8_t> data = row.data.empty() ? msgpack_of(nlohmann::json(row.record)) : row.data;
    insert.bind(1, row.ordered_index);
    insert.bind(2, row.record.id);
    insert.bind(3, row.record.caption);
    // SQLite integers are signed 64-bit, hence the cast. The value has to come from the storage's
    // own hash function, because lookups go through the hash column.
    insert.bind(4, static_cast<std::int64_t>(string_hash(row.record.id)));
    // With revision 5 and the default -1 the column gets 5; a value of 0 or more makes the column
    // differ from the blob.
    insert.bind(5, row.revision_column < 0 ? static_cast<std::int64_t>(row.record.revision) : row.revision_column);
    insert.bind(6, row.is_actual ? 1 : 0);
    insert.bind(7, data.data(), static_cast<int>(data.size()));
    insert.bind(8, row.db_version);
    insert.bind(9, row.record.is_published ? 1 : 0);
    insert.bind(10, row.video ? 1 : 0);
    insert.exec();
}

/// (id, revision, is_actual, db_version, ordered_index) of every row, by id and revision.
using RowSummary = std::tuple<std::string, std::int64_t, int, int, int>;
inline std::vector<RowSummary> film_rows(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT id, revision, is_actual, db_version, ordered_index FROM profiles "
                                "ORDER BY id, revision");
    std::vector<RowSummary> rows;
    while (query.executeStep())
        rows.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getInt64(), query.getColumn(2).getInt(),
                          query.getColumn(3).getInt(), query.getColumn(4).getInt());
    return rows;
}

/// (type, name, table) of every table and index a file holds, SQLite's own objects left out.
inline std::set<std::tuple<std::string, std::string, std::string>> schema_objects(const std::string& path)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // The filter also drops the automatic indexes SQLite creates for TEXT primary keys. A
    // zero-byte file is a valid empty database and gives an empty set.
    SQLite::Statement query(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    std::set<std::tuple<std::string, std::string, std::string>> objects;
    while (query.executeStep())
        objects.emplace(query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString());
    return objects;
}

/// "name type notnull default pk" of each column of a table.
inline std::vector<std::string> table_columns(const std::string& path, const std::string& table)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "PRAGMA table_info(\"" + table + "\")");
    std::vector<std::string> columns;
    // Column 0, the position, is skipped. A flag declared DEFAULT (1) NOT NULL reads "is_actual
    // INTEGER 1 1 0", and a missing default shows as "-".
    while (query.executeStep())
        columns.push_back(query.getColumn(1).getString() + " " + query.getColumn(2).getString() + " " +
                          query.getColumn(3).getString() + " " +
                          (query.getColumn(4).isNull() ? "-" : query.getColumn(4).getString()) + " " +
                          query.getColumn(5).getString());
    return columns;
}

/// (name, unique, columns) of an index.
inline std::string index_shape(const std::string& path, const std::string& index)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // The result is the stored CREATE text word for word, so expectations must match its quotes
    // and spaces. An unknown index gives an empty string.
    SQLite::Statement list(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
    list.bind(1, index);
    return list.executeStep() ? list.getColumn(0).getString() : std::string();
}

/// Holds a database's exclusive lock, which keeps every other connection out, until released.
class LockHolder {
public:
    // No busy timeout is given, so construction throws at once if another connection holds a lock.
    // Readers are shut out in rollback-journal mode, SQLite's default; in WAL mode they would
    // still get in.
    explicit LockHolder(const std::string& path) : db_(path, SQLite::OPEN_READWRITE) { db_.exec("BEGIN EXCLUSIVE"); }
    // Call it at most once, as a second COMMIT has no transaction to end and throws. Without a
    // call, closing the connection rolls back; nothing was written either way.
    void release() { db_.exec("COMMIT"); }

private:
    SQLite::Database db_;
};

// A missing file gives an empty string, the same as an empty file.
inline std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CameraProfileRow {
    std::string id;
    std::string caption;
    std::string vendor = "v1";
    std::string model = "m1";
    bool published = true;
    bool video = true;
    std::int32_t db_version = 1100;
    bool hashed = true;
    std::vector<std::uint8_t> data{};  // empty: a record with the id and caption
    std::string local_path{};
};

/// A camera profile database with the tables the storage reads, in its own folder or at `file`.
struct CameraDb {
    // Declaration order matters: the path is built from the folder and the connection from the
    // path. Destruction runs backwards, so the connection closes before the folder object goes.
    ScratchFolder folder;
    std::string path;
    SQLite::Database db;

    explicit CameraDb(const std::string& file = {})
        : path(file.empty() ? folder / "camera_profile_1_4.db" : file),
          db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        db.exec("CREATE TABLE \"vendors\" (\"id\" TEXT PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, "
                "\"is_published\" INTEGER DEFAULT (0) NOT NULL, \"updated_at\" INTEGER DEFAULT (1) NOT NULL, "
                "\"data\" BLOB NOT NULL)");
        // Models and formats share one declaration, so one loop creates both.
        for (const char* table : {"models", "formats"})
            db.exec(std::string("CREATE TABLE \"") + table +
                    "\" (\"id\" TEXT PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, \"vendor_id\" TEXT NOT NULL, "
                    "\"is_published\" INTEGER DEFAULT (0) NOT NULL, \"updated_at\" INTEGER DEFAULT (1) NOT NULL, "
                    "\"data\" BLOB NOT NULL)");
        db.exec("CREATE TABLE \"profiles\" (\"id\" TEXT PRIMARY KEY NOT NULL, \"hash\" INTEGER DEFAULT (0) NOT NULL, "
                "\"caption\" TEXT NOT NULL, \"is_published\" INTEGER DEFAULT (0) NOT NULL, "
                "\"is_video_enabled\" INTEGER DEFAULT (0) NOT NULL, \"is_photo_enabled\" INTEGER DEFAULT (0) NOT NULL, "
                "\"db_version\" INTEGER DEFAULT (0) NOT NULL, \"updated_at\" INTEGER DEFAULT (1) NOT NULL, "
                "\"vendor_id\" TEXT NOT NULL, \"model_id\" TEXT NOT NULL, \"format_id\" TEXT NOT NULL, "
                "\"revision\" INTEGER NOT NULL, \"data\" BLOB NOT NULL)");
    }

    void vendor(const std::string& id, const std::string& name, bool published = true)
    {
        CameraCatalogItem item;
        item.id = id;
        item.name = name;
        const auto data = msgpack_of(nlohmann::json(item));
        SQLite::Statement insert(db, "INSERT INTO vendors (id, name, is_published, data) VALUES (?, ?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, name);
        insert.bind(3, published ? 1 : 0);
        insert.bind(4, data.data(), static_cast<int>(data.size()));
        insert.exec();
    }

    void model(const std::string& id, const std::string& name, const std::string& vendor, bool published = true)
    {
        CameraModelItem item;
        item.id = id;
        item.name = name;
        item.vendor_id = vendor;
        item.formats = {"raw"};
        const auto data = msgpack_of(nlohmann::json(item));
        SQLite::Statement insert(db,
                                 "INSERT INTO models (id, name, vendor_id, is_published, data) VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, name);
        insert.bind(3, vendor);
        insert.bind(4, published ? 1 : 0);
        insert.bind(5, data.data(), static_cast<int>(data.size()));
        insert.exec();
    }

    void profile(const CameraProfileRow& row)
    {
        // nlohmann reads a list made up of string-and-value pairs as an object, so the blob holds
        // just these seven keys.
        const auto data = row.data.empty() ? msgpack_of({{"id", row.id},
                                                         {"caption", row.caption},
                                                         {"vendor_id", row.vendor},
                                                         {"model_id", row.model},
                                                         {"format_id", row.id},
                                                         {"is_published", row.published},
                                                         {"local_path", row.local_path}})
                                           : row.data;
        SQLite::Statement insert(db, "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, "
                                     "is_photo_enabled, db_version, vendor_id, model_id, format_id, revision, data) "
                                     "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 1, ?)");
        insert.bind(1, row.id);
        // Zero is the column's default, so an unhashed row looks like one whose hash was never
        // filled in.
        insert.bind(2, row.hashed ? static_cast<std::int64_t>(string_hash(row.id)) : 0);
        insert.bind(3, row.caption);
        insert.bind(4, row.published ? 1 : 0);
        insert.bind(5, row.video ? 1 : 0);
        insert.bind(6, row.db_version);
        insert.bind(7, row.vendor);
        insert.bind(8, row.model);
        insert.bind(9, row.id);  // one format per profile keeps the unique index satisfied
        insert.bind(10, data.data(), static_cast<int>(data.size()));
        insert.exec();
    }
};

}  // namespace vantelor::test
