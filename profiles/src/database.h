#pragma once
// What the profile databases have in common: how a connection is opened, how tables and indexes are
// declared, the one-time schema synchronisation per file, and the encoding of `data` and `hash`
// columns.

#include "vantelor/profiles/listing.h"

#include <nlohmann/json_fwd.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantelor::platform::database {

/// One column: every column is NOT NULL; `constraints` come before it in their declared order.
struct Column {
    std::string name;
    std::string type;           // INTEGER, TEXT or BLOB
    std::string constraints;    // for example "UNIQUE PRIMARY KEY"; empty for none
    std::string default_value;  // the text inside DEFAULT ( ); empty for none
};

struct Table {
    std::string name;
    std::vector<Column> columns;
};

struct Index {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    bool unique = false;
};

struct Schema {
    std::vector<Index> indexes;
    std::vector<Table> tables;
};

/// One call's lock wait: however many connections the call opens, together they wait at most `wait` for
/// other connections' locks. Each connection is given what is left as its own busy wait.
class LockWait {
public:
    explicit LockWait(std::chrono::milliseconds wait) : deadline_(std::chrono::steady_clock::now() + wait) {}
    std::chrono::milliseconds left() const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

private:
    std::chrono::steady_clock::time_point deadline_;
};

/// What the storages of one user share about other programs' locks. Once an operation has waited out its
/// whole lock wait on a database, operations on any database of the record stop waiting (a locked one
/// answers busy at once) until every database found held has been read again. A database held locked by
/// another program so costs one wait, not one per frame, and databases held together cost one in all.
class LockRecord {
public:
    /// The wait an operation may spend: `full`, or none while a database is known to be held.
    std::chrono::milliseconds wait(std::chrono::milliseconds full) const
    {
        const std::lock_guard guard(mutex_);
        return held_.empty() ? full : std::chrono::milliseconds(0);
    }
    /// What an operation on `path` found: the database busy, so held until it is read again, or read.
    void found(const std::string& path, bool busy)
    {
        const std::lock_guard guard(mutex_);
        if (busy)
            held_.insert(path);
        else
            held_.erase(path);
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> held_;
};

/// A connection for one operation. Read-only connections never create the file; writable ones do. The
/// connection waits for another connection's lock while `wait` has time left, then reports the database
/// busy.
SQLite::Database open(const std::string& path, bool read_only, const LockWait& wait);

/// True when nothing is at `path`: a database not made yet, which reads as an empty one. A path that
/// cannot be looked at is not absent; opening it then says why.
bool absent(const std::string& path);

/// True for SQLite's "database is locked" and "database table is locked": another connection holds
/// the lock, and the same work may succeed later.
bool is_busy(const std::exception& error);

/// The keys (rowids) of `table` as far as they can be read; SQLite takes them from the smallest index.
/// A busy database passes out.
std::vector<std::int64_t> readable_keys(SQLite::Database& db, const std::string& table);

/// A list that a damaged page may cut short. `read_all` reads the whole list; when it fails, `read_one`
/// reads the rows of `table` key by key, so that only the rows that cannot be read are missing, and the
/// first failure comes back with them, for the caller to report. The order is then the keys', for the
/// caller to restore. A busy database passes out.
template <class Row, class ReadAll, class ReadOne>
Listing<Row> readable_rows(SQLite::Database& db, const std::string& table, ReadAll&& read_all, ReadOne&& read_one)
{
    try {
        return {read_all(), {}};
    } catch (const SQLite::Exception& e) {
        if (is_busy(e))
            throw;
        Listing<Row> listing{{}, Error(ErrorCode::exception, e.what())};
        for (const std::int64_t key : readable_keys(db, table)) {
            try {
                read_one(key, listing.items);
            } catch (const SQLite::Exception& row_error) {
                if (is_busy(row_error))
                    throw;
            }
        }
        return listing;
    }
}

std::string create_table_sql(const Table& table, const std::string& name);
std::string create_index_sql(const Index& index);

/// Brings the file's schema to `schema` in one transaction: creates missing tables and indexes, adds
/// missing columns that can be added, and rebuilds a table whose columns differ (name, type, NOT NULL,
/// key) by copying the columns that both versions share. A different DEFAULT text alone is no change.
/// Throws on failure, leaving the file as it was.
void sync_schema(SQLite::Database& db, const Schema& schema);

/// Runs start-up maintenance that a busy database put off: while `pending`, `work` runs and `pending` is
/// cleared once it has run. The text of a failure that kept it from running is handed back for the
/// caller's log; the work then stays pending for the next operation.
template <class Work>
std::optional<std::string> run_pending(bool& pending, Work&& work)
{
    if (!pending)
        return std::nullopt;
    try {
        work();
        pending = false;
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    }
}

/// Runs each path's synchronisation at most once per process; a second caller on the same path waits
/// until the first has finished. A synchronisation that fails counts as done, except when the database
/// was busy: that failure passes out and a later call tries again. (No std::call_once: a callable that
/// throws leaves it stuck under some runtimes.)
class SchemaSyncRegistry {
public:
    template <class Sync>
    void run_once(const std::string& path, Sync&& sync)
    {
        Entry* entry;
        {
            std::lock_guard guard(mutex_);
            entry = &entries_[path];  // map nodes never move
        }
        std::lock_guard guard(entry->mutex);
        if (entry->done)
            return;
        try {
            sync();
        } catch (const std::exception& e) {
            if (is_busy(e))
                throw;  // not done
        } catch (...) {
        }
        entry->done = true;
    }

private:
    struct Entry {
        std::mutex mutex;
        bool done = false;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

/// The record as MessagePack of its JSON object.
std::vector<std::uint8_t> to_msgpack(const nlohmann::json& object);
/// Strict MessagePack decoding of a column's bytes: exactly one value, errors raised.
nlohmann::json from_msgpack(const void* data, int size);

/// Hash columns keep the unsigned 64-bit hash as SQLite's signed integer with the same bits.
inline std::int64_t hash_column(std::uint64_t hash)
{
    return static_cast<std::int64_t>(hash);
}

}  // namespace vantelor::platform::database
