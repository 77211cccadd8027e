/*
 * Opens SQLite connections, brings a database file to a declared schema and builds the SQL for
 * that from the Table and Index descriptions. sync_schema holds one write transaction in which
 * sync_table creates, extends or rebuilds each table before the indexes are made. No state is kept
 * here between calls: the connection passed in carries the transaction. SQLite failures leave as
 * exceptions, and is_busy separates a lock, where another try may succeed, from the rest.
 */
#include "database.h"

#include <nlohmann/json.hpp>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vantelor::platform::database {

namespace {

// The name goes in as it is, without escaping, so it must not hold a double quote itself.
std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// For example, name is_actual, type INTEGER and default 1 give "is_actual" INTEGER DEFAULT (1) NOT
// NULL.
std::string column_sql(const Column& column)
{
    std::string sql = quoted(column.name) + " " + column.type;
    if (!column.constraints.empty())
        sql += " " + column.constraints;
    if (!column.default_value.empty())
        sql += " DEFAULT (" + column.default_value + ")";
    return sql + " NOT NULL";
}

// A plain text search: a declaration must spell PRIMARY KEY in upper case with one space to count
// as a key.
bool is_key(const Column& column)
{
    return column.constraints.find("PRIMARY KEY") != std::string::npos;
}

std::string upper(std::string text)
{
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

struct StoredColumn {
    std::string name;
    std::string type;
    bool not_null;
    bool key;
};

std::vector<StoredColumn> stored_columns(SQLite::Database& db, const std::string& table)
{
    std::vector<StoredColumn> columns;
    SQLite::Statement query(db, "PRAGMA table_info(" + quoted(table) + ")");
    // table_info gives name, type, not-null flag and key position in columns 1, 2, 3 and 5; the
    // key position is 0 for a column outside the key.
    while (query.executeStep())
        columns.push_back({query.getColumn(1).getString(), upper(query.getColumn(2).getString()),
                           query.getColumn(3).getInt() != 0, query.getColumn(5).getInt() != 0});
    return columns;
}

bool table_exists(SQLite::Database& db, const std::string& table)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    return query.executeStep();
}

/// Copies the columns that both versions share into a new table of the declared shape.
void rebuild(SQLite::Database& db, const Table& table, const std::vector<StoredColumn>& stored)
{
    std::string shared;
    for (const Column& column : table.columns)
        if (std::any_of(stored.begin(), stored.end(), [&](const StoredColumn& s) { return s.name == column.name; }))
            shared += (shared.empty() ? "" : ", ") + quoted(column.name);
    const std::string rebuilt = table.name + "_backup";
    db.exec("DROP TABLE IF EXISTS " + quoted(rebuilt));
    db.exec(create_table_sql(table, rebuilt));
    // Declared columns that the old table lacks take their defaults. Where a row would end up with
    // a NULL instead, the copy fails on NOT NULL and the exception undoes the whole
    // synchronisation.
    if (!shared.empty())
        db.exec("INSERT INTO " + quoted(rebuilt) + " (" + shared + ") SELECT " + shared + " FROM " +
                quoted(table.name));
    db.exec("DROP TABLE " + quoted(table.name));
    db.exec("ALTER TABLE " + quoted(rebuilt) + " RENAME TO " + quoted(table.name));
}

void sync_table(SQLite::Database& db, const Table& table)
{
    if (!table_exists(db, table.name)) {
        db.exec(create_table_sql(table, table.name));
        return;
    }
    const std::vector<StoredColumn> stored = stored_columns(db, table.name);
    bool differs = false;
    for (const StoredColumn& s : stored) {
        const auto declared =
            std::find_if(table.columns.begin(), table.columns.end(), [&](const Column& c) { return c.name == s.name; });
        // Covers a column no longer declared as well as a changed one. The stored type is already
        // in upper case, so the spelling integer does not force a rebuild.
        if (declared == table.columns.end() || upper(declared->type) != s.type || !s.not_null ||
            is_key(*declared) != s.key)
            differs = true;
    }
    std::vector<const Column*> missing;
    for (const Column& column : table.columns)
        if (std::none_of(stored.begin(), stored.end(), [&](const StoredColumn& s) { return s.name == column.name; }))
            missing.push_back(&column);
    // SQLite adds a NOT NULL column only with a default, and never a key or unique column.
    for (const Column* column : missing)
        if (column->default_value.empty() || !column->constraints.empty())
            differs = true;
    // A rebuild creates the missing columns too, so the ALTER statements below must not run after
    // it.
    if (differs) {
        rebuild(db, table, stored);
        return;
    }
    for (const Column* column : missing)
        db.exec("ALTER TABLE " + quoted(table.name) + " ADD COLUMN " + column_sql(*column));
}

}  // namespace

SQLite::Database open(const std::string& path, bool read_only, const LockWait& wait)
{
    // The busy timeout is fixed here from the time left at this moment; with 0 left, a locked
    // database is reported at once.
    SQLite::Database db(path, read_only ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                        static_cast<int>(wait.left().count()));
    // A double-quoted name that is not a column must be an error, not a string literal: a table of
    // another shape would otherwise answer "no such row" instead of failing.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    return db;
}

bool absent(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow a link, so a link whose target is gone counts as present.
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found;
}

bool is_busy(const std::exception& error)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite)
        return false;
    // The low byte is the primary code, so extended codes match too: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

std::vector<std::int64_t> readable_keys(SQLite::Database& db, const std::string& table)
{
    std::vector<std::int64_t> keys;
    try {
        SQLite::Statement query(db, "SELECT rowid FROM " + quoted(table));
        while (query.executeStep())
            keys.push_back(query.getColumn(0).getInt64());
    } catch (const SQLite::Exception& e) {
        // On other failures the keys read so far are kept and returned.
        if (is_busy(e))
            throw;
    }
    return keys;
}

std::string create_table_sql(const Table& table, const std::string& name)
{
    std::string sql = "CREATE TABLE " + quoted(name) + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        sql += (i ? ", " : "") + column_sql(table.columns[i]);
    return sql + ")";
}

std::string create_index_sql(const Index& index)
{
    std::string sql = std::string(index.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS " +
                      quoted(index.name) + " ON " + quoted(index.table) + " (";
    for (std::size_t i = 0; i < index.columns.size(); ++i)
        sql += (i ? ", " : "") + quoted(index.columns[i]);
    return sql + ")";
}

void sync_schema(SQLite::Database& db, const Schema& schema)
{
    // IMMEDIATE takes the write lock before the tables are inspected, so no other connection can
    // change them between the comparison and the change. An exception before the commit rolls
    // everything back.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const Table& table : schema.tables)
        sync_table(db, table);
    // A rebuilt table lost its indexes; every index is made again when it is missing.
    for (const Index& index : schema.indexes)
        db.exec(create_index_sql(index));
    transaction.commit();
}

std::vector<std::uint8_t> to_msgpack(const nlohmann::json& object)
{
    return nlohmann::json::to_msgpack(object);
}

nlohmann::json from_msgpack(const void* data, int size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A negative size becomes an empty range, which strict decoding rejects with an exception just
    // like an empty column.
    return nlohmann::json::from_msgpack(bytes, bytes + std::max(size, 0), true, true);
}

}  // namespace vantelor::platform::database
