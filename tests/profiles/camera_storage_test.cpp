// The camera profile database on fixture files made here: vendors, models and profiles with their
// filters and order, test mode fixed at construction, hash repair and undecodable rows.

#include "database_fixture.h"
#include "scratch_folder.h"

#include <vantelor/profiles/camera/ProfileStorage.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using namespace vantelor;
using namespace vantelor::test;
namespace fs = std::filesystem;
using CameraStorage = platform::camera::ProfileStorage;

namespace {

// Keeps the order of the items, so comparing the result checks the sorting as well as the
// filtering.
template <class Item>
std::vector<std::string> ids(const std::vector<Item>& items)
{
    std::vector<std::string> result;
    for (const Item& item : items)
        result.push_back(item.id);
    return result;
}

}  // namespace

TEST(CameraStorage, ListsFilterAndOrder)
{
    // The variable must be unset before the storage is built, because a test mode inherited from
    // the environment would list the unpublished rows too.
    ScopedEnv no_test_mode("VANTELOR_TEST_MODE_PROFILES", nullptr);
    CameraDb db;
    // Rows are inserted out of order, so a list that merely followed insertion would fail.
    db.vendor("v2", "Beta");
    db.vendor("v1", "Alpha");
    db.vendor("v3", "Gamma", false);
    db.model("m2", "Two", "v1");
    db.model("m1", "One", "v1");
    db.model("m3", "Three", "v1", false);
    db.model("m4", "Four", "v2");
    // Caption order, id order and the order of insertion all differ.
    db.profile({"p-b", "C caption"});
    db.profile({"p-a", "B caption"});
    db.profile({.id = "p-hidden", .caption = "C", .published = false});
    db.profile({.id = "p-photo", .caption = "D", .video = false});
    db.profile({.id = "p-v5", .caption = "A caption", .db_version = 5});
    db.profile({.id = "p-other", .caption = "F", .model = "m2"});

    CameraStorage storage(db.folder.str(), true);
    // The unpublished v3 is left out.
    EXPECT_EQ(ids(storage.get_vendors().items), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(ids(storage.get_models("v1").items), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(storage.get_models("v1").items.front().formats, (std::vector<std::string>{"raw"}));
    EXPECT_TRUE(storage.get_models("nobody").items.empty());
    // Sorted by caption, A, B, C, which is neither the order of the ids nor that of insertion. The
    // unpublished profile, the one without video and the one of model m2 are missing; -1 sets no
    // lower limit on the version.
    EXPECT_EQ(ids(storage.get_profiles("v1", "m1", -1).items), (std::vector<std::string>{"p-v5", "p-a", "p-b"}));
    // The limit is inclusive: a profile of version 5 passes a minimum of 5 and drops out at 6.
    EXPECT_EQ(ids(storage.get_profiles("v1", "m1", 5).items), (std::vector<std::string>{"p-v5", "p-a", "p-b"}));
    EXPECT_EQ(ids(storage.get_profiles("v1", "m1", 6).items), (std::vector<std::string>{"p-a", "p-b"}));
    EXPECT_EQ(ids(storage.get_profiles("v1", "m2", -1).items), (std::vector<std::string>{"p-other"}));

    EXPECT_EQ(storage.find_profile("p-photo", -1)->id, "p-photo");  // found, though never listed
    // Unlike the video flag, the published flag also applies to a lookup by id, and so does the
    // minimum version checked below.
    const auto hidden = storage.find_profile("p-hidden", -1);
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error().code.value(), 602);
    EXPECT_EQ(hidden.error().message(), "Camera profile has not been found...");
    EXPECT_EQ(storage.find_profile("p-v5", 6).error().code.value(), 602);
}

TEST(CameraStorage, TestModeIsFixedAtConstruction)
{
    CameraDb db;
    db.vendor("v1", "Alpha", false);
    db.model("m1", "One", "v1", false);
    db.profile({.id = "p", .caption = "P", .published = false});

    // Declared outside the two scopes so that both storages outlive the environment they were
    // built in.
    std::unique_ptr<CameraStorage> with, without;
    {
        // Being set is what counts, not the value: even "0" turns test mode on.
        ScopedEnv test_mode("VANTELOR_TEST_MODE_PROFILES", "0");
        with = std::make_unique<CameraStorage>(db.folder.str(), true);
    }
    {
        ScopedEnv no_test_mode("VANTELOR_TEST_MODE_PROFILES", nullptr);
        without = std::make_unique<CameraStorage>(db.folder.str(), true);
    }
    ScopedEnv later("VANTELOR_TEST_MODE_PROFILES", "1");  // set after construction: no effect on either
    EXPECT_TRUE(with->test_mode());
    EXPECT_EQ(with->get_vendors().items.size(), 1u);
    EXPECT_EQ(with->get_models("v1").items.size(), 1u);
    EXPECT_EQ(with->get_profiles("v1", "m1", -1).items.size(), 1u);
    EXPECT_TRUE(with->find_profile("p", -1));
    EXPECT_FALSE(without->test_mode());
    EXPECT_TRUE(without->get_vendors().items.empty());
    EXPECT_TRUE(without->get_models("v1").items.empty());
    EXPECT_TRUE(without->get_profiles("v1", "m1", -1).items.empty());
    EXPECT_FALSE(without->find_profile("p", -1));
}

// Rows without a hash cannot be found by id until a writable storage fills the hash in. The repair
// covers versions up to and including 1100, so "edge" is mended and "new", at 1101, is not.
TEST(CameraStorage, WritableStorageRepairsMissingHashes)
{
    CameraDb db;
    db.profile({.id = "old", .caption = "A", .hashed = false});
    db.profile({.id = "edge", .caption = "B", .db_version = 1100, .hashed = false});
    db.profile({.id = "new", .caption = "C", .db_version = 1101, .hashed = false});
    {
        // Comes first and closes before the writable storage opens, as afterwards the hashes would
        // already be in the file.
        CameraStorage read_only(db.folder.str(), true);
        EXPECT_FALSE(read_only.find_profile("old", -1));  // nothing repaired by a read-only storage
    }
    CameraStorage storage(db.folder.str(), false);
    EXPECT_TRUE(storage.find_profile("old", -1));
    EXPECT_TRUE(storage.find_profile("edge", -1));
    EXPECT_FALSE(storage.find_profile("new", -1));
    // Reads the table directly to show that the repair was written to the file. The row left alone
    // keeps its 0.
    SQLite::Statement query(db.db, "SELECT id, hash FROM profiles ORDER BY id");
    while (query.executeStep()) {
        const std::string id = query.getColumn(0).getString();
        // SQLite integers are signed 64-bit, so the hash is compared after the same conversion.
        EXPECT_EQ(query.getColumn(1).getInt64(), id == "new" ? 0 : static_cast<std::int64_t>(string_hash(id))) << id;
    }
}

TEST(CameraStorage, WritableStorageCreatesItsSchemaOnce)
{
    ScratchFolder folder;
    const std::string path = folder / "camera_profile_1_4.db";
    {
        // Construction alone creates the file and its schema; no operation is called.
        CameraStorage storage(folder.str(), false);
    }
    using Object = std::tuple<std::string, std::string, std::string>;
    // Type, name and owning table of each object. The sets must be equal, so an added table or
    // index has to be entered here too.
    const std::set<Object> expected{
        {"table", "vendors", "vendors"},
        {"table", "models", "models"},
        {"table", "formats", "formats"},
        {"table", "profiles", "profiles"},
        {"index", "idx_vendor_name", "vendors"},
        {"index", "idx_model_name", "models"},
        {"index", "idx_model_vendor_id", "models"},
        {"index", "idx_format_name", "formats"},
        {"index", "idx_format_vendor_id", "formats"},
        {"index", "idx_profile_id", "profiles"},
        {"index", "idx_profile_caption", "profiles"},
        {"index", "idx_profiles_table_hash", "profiles"},
    };
    EXPECT_EQ(schema_objects(path), expected);
    const std::vector<std::string> columns = table_columns(path, "profiles");
    // Must stop the test on failure, as the checks below index columns up to 12.
    ASSERT_EQ(columns.size(), 13u);
    // The fields are name, type, not null, default and primary key; a dash stands for no default.
    // So id is a required text key without a default.
    EXPECT_EQ(columns[0], "id TEXT 1 - 1");
    EXPECT_EQ(columns[1], "hash INTEGER 1 0 0");
    // The default is a time that differs from run to run, so the comparison ends after the 19
    // characters of the name and type.
    EXPECT_EQ(columns[7].substr(0, 19), "updated_at INTEGER ");  // defaults to the creation time
    EXPECT_EQ(columns[12], "data BLOB 1 - 0");
    // The uniqueness is over vendor, model and format together; the id column is not part of this
    // index.
    EXPECT_EQ(index_shape(path, "idx_profile_id"),
              "CREATE UNIQUE INDEX \"idx_profile_id\" ON \"profiles\" (\"vendor_id\", \"model_id\", \"format_id\")");
    // Another storage later in the process: the creation-time default differs, the tables stay.
    const std::string declaration = [&] {
        // The lambda closes this connection before the second storage opens the file. The query
        // joins the SQL text of the whole schema into one string.
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT group_concat(sql) FROM sqlite_master").getString();
    }();
    {
        CameraStorage storage(folder.str(), false);
    }
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // An unchanged text, old creation-time default included, shows that the tables were not made
    // again.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(sql) FROM sqlite_master").getString(), declaration);
}

// One row that cannot be decoded is skipped and logged; the valid rows stay listed.
TEST(CameraStorage, UndecodableRowIsSkipped)
{
    CameraDb db;
    db.vendor("v1", "Alpha");
    db.profile({"p-a", "A"});
    // 0xc1 is the one byte that MessagePack never uses, so parsing fails at once. The next row
    // parses, but its id is a number instead of a string, so both ways of failing are covered.
    db.profile({.id = "p-broken", .caption = "B", .data = {0xc1}});
    db.profile({.id = "p-wrong", .caption = "C", .data = msgpack_of({{"id", 5}})});
    db.profile({"p-d", "D"});
    CameraStorage storage(db.folder.str(), true);
    EXPECT_EQ(ids(storage.get_profiles("v1", "m1", -1).items), (std::vector<std::string>{"p-a", "p-d"}));
    for (const char* id : {"p-broken", "p-wrong"}) {
        const auto found = storage.find_profile(id, -1);
        ASSERT_FALSE(found) << id;
        // The row exists but cannot be read, which is reported as 400 and not as the 602 of a
        // missing profile.
        EXPECT_EQ(found.error().code.value(), 400) << id;
    }
}

TEST(CameraStorage, BusyDatabaseIsReportedAndNeverTakenForEmpty)
{
    CameraDb db;
    db.vendor("v1", "Alpha");
    db.model("m1", "One", "v1");
    db.profile({"p-a", "A"});
    // The short lock wait keeps the blocked calls below from slowing the test. The lock is taken
    // only after the storage is open.
    CameraStorage storage(db.folder.str(), true, std::chrono::milliseconds(200));
    LockHolder holder(db.path);
    // Every list has to carry the error, since its empty items alone would look like a database
    // without rows.
    for (const auto& error :
         {storage.get_vendors().error, storage.get_models("v1").error, storage.get_profiles("v1", "m1", -1).error})
        EXPECT_EQ(error.message(), "Profile database " + db.path + " could not be read: database is locked");
    EXPECT_EQ(storage.find_profile("p-a", -1).error().message(),
              "Profile database " + db.path + " could not be read: database is locked");
    holder.release();
    // The same storage object works again once the lock is gone; the failure does not stick to it.
    EXPECT_EQ(ids(storage.get_vendors().items), (std::vector<std::string>{"v1"}));
    EXPECT_TRUE(storage.find_profile("p-a", -1));
}

// A writable storage whose hash repair could not run runs it first in the next operation; the repair and
// the operation wait one lock wait together, not one each.
TEST(CameraStorage, AnOperationWaitsOneLockWaitWithItsPendingRepair)
{
    const std::chrono::milliseconds wait(500);
    const struct {
        const char* operation;
        // Reduces each operation to the error it returns, so the loop can time them alike.
        std::function<Error(CameraStorage&)> run;
    } cases[] = {
        {"get_vendors", [](CameraStorage& s) { return s.get_vendors().error; }},
        {"get_profiles", [](CameraStorage& s) { return s.get_profiles("v1", "m1", -1).error; }},
        {"find_profile", [](CameraStorage& s) { return s.find_profile("p-a", -1).error(); }},
    };
    for (const auto& c : cases) {
        // A fresh database and storage for each operation, so each one starts with its own pending
        // repair.
        CameraDb db;
        db.vendor("v1", "Alpha");
        db.profile({"p-a", "A"});
        // Locked before the storage is built, the reverse of the order in the busy test above, so
        // that the repair at construction fails and stays pending.
        LockHolder holder(db.path);
        CameraStorage storage(db.folder.str(), false, wait);  // its repair finds the database busy
        // Started after construction, whose own wait for the lock must not count.
        const auto start = std::chrono::steady_clock::now();
        const Error error = c.run(storage);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(error.message().find("database is locked"), std::string::npos)
            << c.operation << ": " << error.message();
        // The limit is 750 ms: one wait of 500 ms fits, while a wait each for the repair and the
        // operation would take 1000 ms.
        EXPECT_LT(took, wait * 3 / 2) << c.operation;
        holder.release();
    }
}

TEST(CameraStorage, BadFilesAreReportedAndCreateNothing)
{
    // A folder where the file must be cannot be read; it is not a database not made yet.
    ScratchFolder folder;
    // A folder under the name of the database file makes opening fail without depending on file
    // permissions.
    fs::create_directory(folder / "camera_profile_1_4.db");
    CameraStorage unreadable(folder.str(), true);
    // The check with rfind at position 0 means "starts with"; the reason that follows is SQLite's
    // and is left open.
    for (const auto& error : {unreadable.get_vendors().error, unreadable.get_models("v").error,
                              unreadable.get_profiles("v", "m", -1).error})
        EXPECT_EQ(error.message().rfind("Profile database " + unreadable.db_path() + " could not be read: ", 0), 0u)
            << error.message();
    EXPECT_TRUE(unreadable.get_vendors().items.empty());
    EXPECT_EQ(unreadable.find_profile("p", -1).error().code.value(), 400);
    EXPECT_TRUE(fs::is_empty(folder / "camera_profile_1_4.db"));

    ScratchFolder other_shape;
    {
        SQLite::Database db(other_shape / "camera_profile_1_4.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Tables with the expected names but without the expected columns, so the queries
        // themselves fail.
        db.exec("CREATE TABLE profiles (id TEXT, payload BLOB)");
        db.exec("CREATE TABLE vendors (id TEXT)");
    }
    const std::string before = file_bytes(other_shape / "camera_profile_1_4.db");
    CameraStorage shaped(other_shape.str(), true);
    EXPECT_TRUE(shaped.get_vendors().items.empty());
    EXPECT_TRUE(shaped.get_profiles("v", "m", -1).items.empty());
    EXPECT_EQ(shaped.find_profile("p", -1).error().code.value(), 400);
    // Comparing the bytes shows that a read-only storage neither adds tables nor alters a file of
    // another shape.
    EXPECT_EQ(file_bytes(other_shape / "camera_profile_1_4.db"), before);
}

// A damaged table page takes the rows it holds from each list; the others are listed, in order, and the
// list says what it could not read.
TEST(CameraStorage, DamagedPageListsEveryRowThatCanStillBeReadAndSaysSo)
{
    // The marker goes into the encoded data, where a search of the raw file can find the page that
    // holds the row.
    const auto catalog_data = [](const std::string& id) {
        return msgpack_of({{"id", id}, {"name", "Name " + id}, {"caption", "Marker " + id}, {"vendor_id", "v1"}});
    };
    // Serves both catalogue tables: vendors has no vendor_id column, so models needs its own
    // statement with one more value.
    const auto insert_catalog = [&](SQLite::Database& db, const char* table, const std::string& id) {
        const auto data = catalog_data(id);
        SQLite::Statement insert(db,
                                 std::string("INSERT INTO ") + table +
                                     (std::string(table) == "vendors"
                                          ? " (id, name, is_published, data) VALUES (?, ?, 1, ?)"
                                          : " (id, name, is_published, data, vendor_id) VALUES (?, ?, 1, ?, 'v1')"));
        insert.bind(1, id);
        insert.bind(2, "Name " + id);
        insert.bind(3, data.data(), static_cast<int>(data.size()));
        insert.exec();
    };
    // For each table, how to add a row with a marker and how to list it as ids plus the error.
    const struct {
        const char* table;
        std::function<void(CameraDb&, const std::string& id)> add;
        std::function<Listing<std::string>(CameraStorage&)> list;
    } cases[] = {
        {"vendors", [&](CameraDb& db, const std::string& id) { insert_catalog(db.db, "vendors", id); },
         [](CameraStorage& s) {
             // Lists twice, once for the items and once for the error; the file does not change in
             // between, so the two belong together.
             return Listing<std::string>{ids(s.get_vendors().items), s.get_vendors().error};
         }},
        {"models", [&](CameraDb& db, const std::string& id) { insert_catalog(db.db, "models", id); },
         [](CameraStorage& s) {
             return Listing<std::string>{ids(s.get_models("v1").items), s.get_models("v1").error};
         }},
        {"profiles",
         [](CameraDb& db, const std::string& id) {
             // The caption has its own indexed column, so the marker goes into another field to
             // keep it out of the index pages.
             db.profile({.id = id, .caption = "Caption " + id, .local_path = "Marker " + id});
         },
         [](CameraStorage& s) {
             return Listing<std::string>{ids(s.get_profiles("v1", "m1", -1).items),
                                         s.get_profiles("v1", "m1", -1).error};
         }},
    };
    for (const auto& c : cases) {
        CameraDb db;
        std::vector<std::string> all;
        {
            // One transaction for all rows avoids a commit, and its disk sync, per row.
            SQLite::Transaction transaction(db.db);
            for (int i = 0; i < 200; ++i) {
                char id[8];
                // Padding to three digits makes text order equal number order, so "all" is already
                // in the order the lists should have.
                std::snprintf(id, sizeof id, "p%03d", i);
                c.add(db, id);
                all.emplace_back(id);
            }
            transaction.commit();
        }
        {
            CameraStorage indexes(db.folder.str(), false);
        }  // the indexes of a real file
        // The markers are in the data column only, so the page that holds one is a table page.
        const std::string bytes = file_bytes(db.path);
        const std::size_t page_size = db.db.execAndGet("PRAGMA page_size").getInt();
        // Integer division rounds the offset down to the start of its page: with pages of 4096
        // bytes, a marker at 10000 gives 8192.
        const std::size_t page = bytes.find("Marker p100") / page_size * page_size;
        std::vector<std::string> readable;
        // The search starts at the damaged page. A marker inside it is found before the page ends,
        // so that row is lost; one further on, or before the page and hence not found at all,
        // leaves the row readable.
        for (const std::string& id : all)
            if (bytes.find("Marker " + id, page) >= page + page_size)
                readable.push_back(id);
        // Makes sure the damage hits at least one row, or the test would prove nothing.
        ASSERT_LT(readable.size(), all.size()) << c.table;
        // Opened for reading and writing, since opening for writing alone would empty the file. A
        // page of 0xff bytes has no valid page type, so SQLite reports it as malformed.
        std::fstream(db.path, std::ios::in | std::ios::out | std::ios::binary)
            .seekp(static_cast<std::streamoff>(page))
            .write(std::string(page_size, '\xff').data(), static_cast<std::streamsize>(page_size));

        CameraStorage storage(db.folder.str(), true);
        const Listing<std::string> listing = c.list(storage);
        // Equality demands the surviving rows from both sides of the damaged page, in order.
        EXPECT_EQ(listing.items, readable) << c.table;
        EXPECT_EQ(listing.error.message(),
                  "Profile database " + db.path + " could not be read: database disk image is malformed")
            << c.table;
    }
}

// A damaged page of the index that looks profiles up keeps listed rows from being found: the list offers
// only profiles that open, and names the others.
TEST(CameraStorage, ListedProfilesOpenAndTheOthersAreNamed)
{
    CameraDb db;
    std::vector<std::string> all;
    {
        SQLite::Transaction transaction(db.db);
        // Enough rows to spread the hash index over several leaf pages, so that one can be
        // destroyed while others still work.
        for (int i = 0; i < 1000; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "p%03d", i);
            db.profile({id, std::string("Caption ") + id});
            all.emplace_back(id);
        }
        transaction.commit();
    }
    {
        CameraStorage indexes(db.folder.str(), false);
    }  // the indexes of a real file
    std::vector<std::int64_t> leaves;
    // The dbstat table names the pages of the file; here it gives the leaves of the index that
    // lookups by id go through. The table pages stay intact, so the rows can still be read by a
    // scan.
    SQLite::Statement pages(db.db, "SELECT pageno FROM dbstat WHERE name = 'idx_profiles_table_hash' AND "
                                   "pagetype = 'leaf' ORDER BY pageno");
    while (pages.executeStep())
        leaves.push_back(pages.getColumn(0).getInt64());
    ASSERT_GE(leaves.size(), 2u);
    const std::size_t page_size = db.db.execAndGet("PRAGMA page_size").getInt();
    // SQLite numbers pages from 1, so page 3 starts two page sizes into the file.
    std::fstream(db.path, std::ios::in | std::ios::out | std::ios::binary)
        .seekp(static_cast<std::streamoff>((leaves[1] - 1) * page_size))
        .write(std::string(page_size, '\xff').data(), static_cast<std::streamsize>(page_size));

    CameraStorage storage(db.folder.str(), true);
    const auto listing = storage.get_profiles("v1", "m1", -1);
    ASSERT_FALSE(listing.items.empty());
    std::set<std::string> offered;
    for (const auto& item : listing.items) {
        // The promise under test: whatever the list offers can be opened through the damaged
        // index.
        EXPECT_TRUE(storage.find_profile(item.id, -1)) << item.id << " is offered";
        offered.insert(item.id);
    }
    // At least one profile has to be lost, or the error checked below would have nothing to name.
    ASSERT_LT(offered.size(), all.size());
    std::vector<std::string> left;
    for (const std::string& id : all)
        if (!offered.contains(id))
            left.push_back(id);
    // The message must name the profiles left out, gathered here in the order of their ids.
    EXPECT_EQ(listing.error.message(), "Profile database " + db.path + " could not be read: not offered, as they " +
                                           "cannot be opened, " + left_out(left));
}
