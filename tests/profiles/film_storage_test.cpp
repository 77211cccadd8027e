// The film and print profile databases on fixture files made here: listing, test mode, revision
// choice, writing, start-up maintenance, schema synchronisation and bad files.

#include "database_fixture.h"
#include "scratch_folder.h"
#include "xmp_fixture.h"

#include <vantelor/profiles/film/ProfileStorage.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vantelor;
using namespace vantelor::test;
namespace fs = std::filesystem;
using FilmStorage = platform::film::ProfileStorage;

namespace {

struct FilmDb {
    ScratchFolder folder;
    // The storages receive only the folder, so this has to be the file name they open inside it.
    // Nothing exists on disk until `fill` or a writable storage creates it.
    std::string path = folder / "film_profiles_1_4.db";

    // Works on a new file and on one a storage has already made. In the second case the rows join
    // the storage's own schema, indexes included, and so must satisfy its unique index.
    void fill(const std::vector<FilmRow>& rows) const
    {
        SQLite::Database db = fs::exists(path) ? SQLite::Database(path, SQLite::OPEN_READWRITE) : create_film_db(path);
        // One transaction for the batch: an exception midway rolls everything back, and large
        // batches avoid a disk sync per row.
        SQLite::Transaction transaction(db);
        for (const FilmRow& row : rows)
            insert(db, row);
        transaction.commit();
    }
    /// A profile file for the record, with the expand attributes when given.
    void write_profile(const ProfileRecord& record, const char* mode = nullptr, const char* impact = nullptr) const
    {
        XmpFixture fixture;
        fixture.attributes = {{"nsid", record.id}};
        // A null pointer leaves the attribute out altogether, which is how tests get a profile
        // without expand settings.
        if (mode)
            fixture.attributes.emplace_back("nsexpandBlendingMode", mode);
        if (impact)
            fixture.attributes.emplace_back("nsexpandImpact", impact);
        fixture.luts = {"QUJD"};
        // The strings are joined rather than combined with the path operator, because local_path
        // starts with a slash and `/` would discard the folder and point at the root.
        fs::create_directories(fs::path(folder.str() + record.local_path).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a storage looks for it.
        std::ofstream(folder.str() + record.local_path) << fixture.packet();
    }
};

using Object = std::tuple<std::string, std::string, std::string>;
// Compared for equality as a whole, so an extra table or index fails a test just as a missing one
// does. Extend it together with the storage's schema.
const std::set<Object> film_schema_objects{
    {"table", "profiles", "profiles"},
    {"table", "time_keys", "time_keys"},
    {"table", "instance", "instance"},
    {"index", "idx_profiles_table_id", "profiles"},
    {"index", "idx_profiles_table_ordered_index", "profiles"},
    {"index", "idx_profiles_table_hash", "profiles"},
    {"index", "idx_profiles_table_db_version", "profiles"},
    {"index", "idx_profiles_actual", "profiles"},
    {"index", "idx_time_keys_time", "time_keys"},
    {"index", "idx_instance", "instance"},
    {"index", "idx_instance_hash", "instance"},
};

}  // namespace

// Each row other than "a" and "b" differs from a default row in one respect, so a wrong listing
// points to the condition that failed. "b" goes in before "a" to show that the listing sorts.
TEST(FilmStorage, ListingFollowsLivenessVideoAndPublication)
{
    FilmDb db;
    FilmRow hidden{film_record("c-unpublished", 1, false)};
    FilmRow photo_only{film_record("d-photo", 1)};
    photo_only.video = false;
    FilmRow dead{film_record("e-dead", 1)};
    dead.is_actual = false;
    FilmRow old{film_record("f-old", 1)};
    old.db_version = 5;
    db.fill({{film_record("b", 1)}, {film_record("a", 1)}, hidden, photo_only, dead, old});

    // Null unsets the variable, so a value in the developer's environment cannot change the first
    // listing.
    ScopedEnv no_test_mode("VANTELOR_TEST_MODE_PROFILES", nullptr);
    // Read-only matters here: none of these rows has a profile file, and a writable storage's
    // start-up check would take them out of the listing.
    FilmStorage storage(db.folder.str(), true);
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"a", "b", "f-old"}));
    {
        // Read on every call, and any value turns it on.
        ScopedEnv test_mode("VANTELOR_TEST_MODE_PROFILES", "0");
        // Test mode lifts the publication condition alone; the photo-only row and the dead row
        // stay out.
        EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"a", "b", "c-unpublished", "f-old"}));
    }
    // The inner scope has ended and the variable is unset again, so the same storage must go back
    // to the shorter list.
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"a", "b", "f-old"}));

    // The lookup by id has no publication or video condition, only liveness.
    EXPECT_TRUE(storage.find_profile("c-unpublished", -1));
    EXPECT_TRUE(storage.find_profile("d-photo", -1));
    const auto missing = storage.find_profile("e-dead", -1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code.value(), 602);
    EXPECT_EQ(missing.error().message(), "Film profile has not been found...");
    EXPECT_EQ(storage.find_profile("a", -1)->caption, "Caption a");
    EXPECT_EQ(storage.profile_index(film_record("e-dead", 1)), -1);
}

// Id "x" has live revisions 3 and 5 and a dead 7, so 5 must win although 7 is the highest number.
TEST(FilmStorage, NewestLiveRevisionIsFoundAndVersionsNarrowTheLookup)
{
    FilmDb db;
    FilmRow newer_dead{film_record("x", 7)};
    newer_dead.is_actual = false;
    FilmRow indexed{film_record("y", 1)};
    indexed.ordered_index = 4;
    db.fill({{film_record("x", 3)}, {film_record("x", 5)}, newer_dead, indexed});
    FilmStorage storage(db.folder.str(), true);
    EXPECT_EQ(storage.find_profile("x", -1)->revision, 5);
    // A version of -1 sets no condition. The rows carry db_version 1100, so asking for 1100 finds
    // the row and 1101 gives the not-found error.
    EXPECT_EQ(storage.find_profile("x", 1100)->revision, 5);
    EXPECT_EQ(storage.find_profile("x", 1101).error().code.value(), 602);
    // The stored row has revision 1 while the record asks with 99, and the position 4 still comes
    // back: the lookup does not depend on the revision.
    EXPECT_EQ(storage.profile_index(film_record("y", 99)), 4);
}

TEST(FilmStorage, UpdateProfileMatrix)
{
    struct Existing {
        std::int32_t revision;
        std::int32_t db_version;
        bool published;
    };
    using Rows = std::vector<std::tuple<std::int64_t, int>>;  // (revision, is_published) after the call
    // Each case lists the rows before the call, the record written and the rows expected after. In
    // the forced case, writing 4 over 5 and 3 leaves 4 and 5: the older 3 is replaced and the
    // newer 5 stays.
    const struct {
        const char* what;
        std::vector<Existing> existing;
        std::int32_t revision;
        bool published;
        bool force;
        Rows after;
    } cases[] = {
        {"no row", {}, 1, true, false, {{1, 1}}},
        {"newer revision", {{5, 1100, true}}, 6, true, false, {{6, 1}}},
        {"older revision", {{5, 1100, true}}, 4, true, false, {{5, 1}}},
        {"same revision", {{5, 1100, true}}, 5, true, false, {{5, 1}}},
        {"older revision forced", {{5, 1100, true}, {3, 1100, true}}, 4, true, true, {{4, 1}, {5, 1}}},
        {"outdated db_version", {{5, 1000, true}}, 5, true, false, {{5, 1}}},
        {"publication differs", {{5, 1100, true}}, 5, false, false, {{5, 0}}},
        // The revision column holds 16 bits: 65539 is stored and compared as 3, 65542 as 6.
        {"16-bit older", {{5, 1100, true}}, 65536 + 3, true, false, {{5, 1}}},
        {"16-bit newer", {{5, 1100, true}}, 65536 + 6, true, false, {{6, 1}}},
    };
    for (const auto& c : cases) {
        FilmDb db;
        // The storage has to come before the rows. They have no profile files, so a start-up check
        // that ran after `fill` would mark them as not live.
        FilmStorage storage(db.folder.str(), false);  // an empty database: nothing to maintain
        std::vector<FilmRow> rows;
        for (const Existing& e : c.existing) {
            FilmRow row{film_record("p", e.revision, e.published)};
            row.db_version = e.db_version;
            rows.push_back(row);
        }
        db.fill(rows);
        ProfileRecord record = film_record("p", c.revision, c.published);
        // Existing rows carry "Caption p", so this caption tells a row written by the call from
        // one that was left alone, even when the revision is the same.
        record.caption = "written";
        EXPECT_FALSE(storage.update_profile(record, c.force)) << c.what;

        SQLite::Database check(db.path, SQLite::OPEN_READONLY);
        SQLite::Statement query(check,
                                "SELECT revision, is_published, db_version, caption FROM profiles ORDER BY revision");
        Rows after;
        bool wrote = false;
        while (query.executeStep()) {
            after.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getInt());
            wrote = wrote || query.getColumn(3).getString() == "written";
            // Whatever version the replaced row had, a written row must carry the current one. In
            // the "outdated db_version" case 1000 becomes 1100.
            if (query.getColumn(3).getString() == "written") {
                EXPECT_EQ(query.getColumn(2).getInt(), 1100) << c.what;
            }
        }
        EXPECT_EQ(after, c.after) << c.what;
        // A write is expected when the record's 16-bit revision is among the final rows and there
        // was a reason to write. For 65539 the stored value would be 3, which is absent after the
        // call, so none is expected. For "same revision" 5 is present, but no reason applies, so
        // none is expected either. The comparison uses the first existing row, so list the newest
        // one first.
        const bool expect_written =
            std::any_of(c.after.begin(), c.after.end(),
                        [&](auto& r) { return std::get<0>(r) == static_cast<std::uint16_t>(c.revision); }) &&
            (c.existing.empty() || c.force || static_cast<std::uint16_t>(c.revision) > c.existing.front().revision ||
             c.existing.front().db_version < 1100 || c.existing.front().published != c.published);
        EXPECT_EQ(wrote, expect_written) << c.what;
        // The newest row answers; its record keeps the full revision.
        EXPECT_EQ(static_cast<std::uint16_t>(storage.find_profile("p", -1)->revision), std::get<0>(after.back()))
            << c.what;
    }
}

TEST(FilmStorage, WritesNumberTheListedRows)
{
    FilmDb db;
    FilmStorage storage(db.folder.str(), false);
    // Written out of order on purpose: "a" comes last but must end up at position 0, so a write
    // has to renumber the rows already there.
    for (const char* id : {"m", "c", "x", "a"})
        ASSERT_FALSE(storage.update_profile(film_record(id, 1), false));
    // None of these records has a file on disk, yet all are listed: file presence is checked at
    // start-up, which here ran before the rows existed.
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"a", "c", "m", "x"}));
    for (const auto& [id, position] : {std::pair{"a", 0}, {"c", 1}, {"m", 2}, {"x", 3}})
        EXPECT_EQ(storage.profile_index(film_record(id, 1)), position) << id;
}

namespace {

/// While it lives, every new connection of the process may not grow its file: a full disk, without one.
class FullDisk {
public:
    // Auto extensions run when a connection opens, so one opened earlier is unaffected. The test
    // therefore depends on the storage opening a connection for its write. SQLite declares the
    // callback without parameters, hence the cast.
    FullDisk() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&no_new_pages)); }
    // Cancelling must pass the same function pointer. Left registered, the callback would limit
    // connections in every later test of this process.
    ~FullDisk() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&no_new_pages)); }

private:
    // The page count cannot fall below the file's size, so 1 is the size the file has.
    static int no_new_pages(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        // The limit belongs to the connection and is not saved in the file. An error code returned
        // from here would make the open itself fail.
        return sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    }
};

}  // namespace

TEST(FilmStorage, AFullDiskIsReportedEveryTimeAndKeepsEveryRowWrittenBefore)
{
    FilmDb db;
    FilmStorage storage(db.folder.str(), false);
    for (const char* id : {"a", "b", "c"})
        ASSERT_FALSE(storage.update_profile(film_record(id, 1), false));
    // Taken before the limit applies, this is the state each failed write has to fall back to.
    const std::vector<RowSummary> before = film_rows(db.path);
    {
        FullDisk full;
        // New profiles, and a newer revision of one the file holds (its old row deleted in the same step).
        for (const auto& [id, revision] : {std::pair{"d", 1}, {"e", 1}, {"b", 2}, {"f", 1}}) {
            ProfileRecord record = film_record(id, revision);
            // 64 KiB cannot fit into the free space of a few existing pages, so the write has to
            // ask for new ones and fail.
            record.caption = std::string(64 * 1024, 'x');
            const Error error = storage.update_profile(record, false);
            EXPECT_NE(error.message().find("database or disk is full"), std::string::npos)
                << id << ": " << error.message();
        }
    }
    // The row "b" at revision 1 must still be there: its deletion and the insert of revision 2
    // belong to one transaction and are undone together.
    EXPECT_EQ(film_rows(db.path), before);
    SQLite::Database check(db.path, SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // With room again, writing works as before.
    ASSERT_FALSE(storage.update_profile(film_record("d", 1), false));
    // "d" failed earlier and succeeds now, while "e" and "f" are absent because their writes were
    // never repeated.
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(FilmStorage, ReadOnlyStorageRefusesWritesAndLeavesTheFile)
{
    FilmDb db;
    db.fill({{film_record("p", 5)}});
    const std::string before = file_bytes(db.path);
    FilmStorage storage(db.folder.str(), true);
    // Revision 9 is newer than 5 and the write is forced, so nothing but the read-only mode can be
    // the reason for the refusal.
    const Error error = storage.update_profile(film_record("p", 9), true);
    EXPECT_EQ(error.code.value(), 604);
    EXPECT_EQ(error.message(), "Profile db is read only");
    EXPECT_EQ(file_bytes(db.path), before);
}

// One row per situation: file present, file missing, a dead row whose file is back, expand values
// already known, a broken blob, and a folder in the file's place. The constructor of the writable
// storage does the work, and the rest of the test reads the outcome.
TEST(FilmStorage, StartUpMaintenanceChecksFilesRevivesRowsAndFillsExpandFields)
{
    FilmDb db;
    const ProfileRecord present = film_record("a-present", 2);
    const ProfileRecord gone = film_record("b-gone", 1);
    const ProfileRecord back = film_record("c-back", 1);
    ProfileRecord known = film_record("d-known", 1);
    // These values differ from the "2" and "0.5" written to the file below, so reading the file
    // again would show up as a changed record.
    known.expand_mode = 1;
    known.expand_impact = 0.75f;
    FilmRow revived{back};
    // The row starts out dead although its file exists, so the check must turn it live again.
    revived.is_actual = false;
    FilmRow broken{film_record("e-broken", 1)};
    broken.data = {0xc1, 0x00};  // 0xc1 is never valid MessagePack
    const ProfileRecord folder = film_record("f-folder", 1);
    fs::create_directories(db.folder.str() + folder.local_path);  // a readable folder where the file belongs
    db.fill({{present}, {gone}, revived, {known}, broken, {folder}});
    db.write_profile(present, "3", "0.25");
    db.write_profile(back);
    db.write_profile(known, "2", "0.5");
    // With its file present, the undecodable data is the one thing that can take this row out.
    db.write_profile(film_record("e-broken", 1));

    FilmStorage storage(db.folder.str(), false);
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"a-present", "c-back", "d-known"}));
    const auto filled = storage.find_profile("a-present", -1);
    ASSERT_TRUE(filled) << filled.error().message();
    EXPECT_EQ(filled->expand_mode, 3);
    EXPECT_FLOAT_EQ(filled->expand_impact, 0.25f);
    // Without attributes the record gets mode 0 and full impact 1.0 rather than staying unfilled.
    const auto defaulted = storage.find_profile("c-back", -1);  // a file without expand attributes
    EXPECT_EQ(defaulted->expand_mode, 0);
    EXPECT_FLOAT_EQ(defaulted->expand_impact, 1.0f);
    const auto kept = storage.find_profile("d-known", -1);  // already known: the file is not read
    EXPECT_EQ(kept->expand_mode, 1);
    EXPECT_FLOAT_EQ(kept->expand_impact, 0.75f);

    // Listed rows are numbered by their position; the others keep whatever number they had.
    std::vector<RowSummary> rows = film_rows(db.path);
    // Numbers of rows that are not live are unspecified, so they are overwritten with -1 and the
    // comparison does not depend on them.
    for (RowSummary& row : rows)
        if (!std::get<2>(row))
            std::get<4>(row) = -1;
    EXPECT_EQ(rows, (std::vector<RowSummary>{{"a-present", 2, 1, 1100, 0},
                                             {"b-gone", 1, 0, 1100, -1},
                                             {"c-back", 1, 1, 1100, 1},
                                             {"d-known", 1, 1, 1100, 2},
                                             {"e-broken", 1, 0, 1100, -1},
                                             {"f-folder", 1, 0, 1100, -1}}));
    // A file that returns is picked up again at the next writable start (in a later process the
    // schema would be synchronised again; here only the maintenance runs).
    db.write_profile(gone);
    FilmStorage again(db.folder.str(), false);
    EXPECT_EQ(again.get_profiles(-1).items, (std::vector<std::string>{"a-present", "b-gone", "c-back", "d-known"}));
}

// Guards the rule that maintenance reads and writes through one connection while its transaction
// is open.
TEST(FilmStorage, MaintenanceOfManyLargeRowsNeverWaitsOnItself)
{
    // Enough rewritten data to spill SQLite's page cache during the maintenance transaction, which takes
    // the file's exclusive lock: a second connection reading then would wait and fail.
    FilmDb db;
    std::vector<FilmRow> rows;
    // 120 records of 32 KiB come to 3840 KiB, more than SQLite's default page cache of about 2000
    // KiB. Shrinking either number can stop the spill and leave the test proving nothing.
    for (int i = 0; i < 120; ++i) {
        // Starting at 1000 gives ids of equal length, "p1000" to "p1119".
        ProfileRecord record = film_record("p" + std::to_string(1000 + i), 1);
        record.description.assign(32 * 1024, 'd');
        rows.push_back({record});
        db.write_profile(record, "1", "0.5");
    }
    db.fill(rows);
    FilmStorage storage(db.folder.str(), false);
    EXPECT_EQ(storage.get_profiles(-1).items.size(), rows.size());
    // Each record must have taken its mode from its file, which shows that the maintenance
    // committed as a whole and did not stop partway.
    for (const FilmRow& row : rows) {
        const auto record = storage.find_profile(row.record.id, -1);
        ASSERT_TRUE(record) << row.record.id;
        EXPECT_EQ(record->expand_mode, 1) << row.record.id;
    }
}

TEST(FilmStorage, WritableStorageOnAnEmptyFileCreatesTheSchema)
{
    FilmDb db;
    {
        std::ofstream(db.path);
    }  // zero bytes: SQLite's empty database
    FilmStorage storage(db.folder.str(), false);
    EXPECT_EQ(schema_objects(db.path), film_schema_objects);
    // "-" marks a column without a default. Such NOT NULL columns cannot be added to a table that
    // already has rows, which matters for the synchronisation test further down.
    EXPECT_EQ(table_columns(db.path, "profiles"),
              (std::vector<std::string>{"index INTEGER 1 - 1", "ordered_index INTEGER 1 - 0",
                                        "updated_at INTEGER 1 - 0", "id TEXT 1 - 0", "caption TEXT 1 - 0",
                                        "hash INTEGER 1 - 0", "revision INTEGER 1 - 0", "is_actual INTEGER 1 1 0",
                                        "data BLOB 1 - 0", "db_version INTEGER 1 0 0", "is_published INTEGER 1 0 0",
                                        "is_video_enabled INTEGER 1 1 0", "is_photo_enabled INTEGER 1 1 0",
                                        "color_type INTEGER 1 0 0", "film_type INTEGER 1 0 0"}));
    EXPECT_EQ(table_columns(db.path, "time_keys"),
              (std::vector<std::string>{"index INTEGER 1 - 1", "instance_id INTEGER 1 - 0", "updated_at INTEGER 1 - 0",
                                        "hash INTEGER 1 - 0", "time INTEGER 1 - 0"}));
    EXPECT_EQ(table_columns(db.path, "instance"),
              (std::vector<std::string>{"index INTEGER 1 - 1", "instance_id INTEGER 1 - 0", "updated_at INTEGER 1 - 0",
                                        "hash INTEGER 1 - 0"}));
    // Uniqueness covers id and revision together, so several revisions of one profile may coexist
    // but the same revision cannot appear twice.
    EXPECT_EQ(index_shape(db.path, "idx_profiles_table_id"),
              "CREATE UNIQUE INDEX \"idx_profiles_table_id\" ON \"profiles\" (\"id\", \"revision\")");
    EXPECT_EQ(index_shape(db.path, "idx_profiles_actual"),
              "CREATE INDEX \"idx_profiles_actual\" ON \"profiles\" (\"hash\", \"is_actual\", \"db_version\")");
    EXPECT_EQ(index_shape(db.path, "idx_time_keys_time"),
              "CREATE INDEX \"idx_time_keys_time\" ON \"time_keys\" (\"instance_id\", \"time\")");
}

// The storage remembers per process which paths it has synchronised. A dropped index serves as the
// probe: it stays missing if the second storage skips the step.
TEST(FilmStorage, SchemaIsSynchronisedOncePerPath)
{
    FilmDb first, second;
    {
        FilmStorage storage(first.folder.str(), false);
    }
    {
        // A separate connection in its own scope, closed before the next storage opens the file.
        SQLite::Database db(first.path, SQLite::OPEN_READWRITE);
        db.exec("DROP INDEX idx_instance_hash");
    }
    {
        FilmStorage storage(first.folder.str(), false);
    }  // same path: not synchronised again
    // This would fail if synchronisation ran for every storage. The second path below guards
    // against the opposite mistake, a single flag shared by all paths.
    EXPECT_FALSE(schema_objects(first.path).contains({"index", "idx_instance_hash", "instance"}));
    {
        FilmStorage storage(second.folder.str(), false);
    }  // another path: its own synchronisation
    EXPECT_EQ(schema_objects(second.path), film_schema_objects);
}

TEST(FilmStorage, FailedSynchronisationCountsAsDone)
{
    FilmDb db;
    // Text without SQLite's header, so opening it as a database fails. The bytes must survive that
    // attempt unchanged.
    const std::string garbage(5000, 'x');
    std::ofstream(db.path) << garbage;
    {
        FilmStorage storage(db.folder.str(), false);
    }
    EXPECT_EQ(file_bytes(db.path), garbage);
    // An empty file in its place is not synchronised by a later storage of this process.
    std::ofstream(db.path, std::ios::trunc).close();
    FilmStorage storage(db.folder.str(), false);
    // The path already counts as done, so the now empty file gets no tables. Listing then gives
    // nothing, and writing fails with 400 for want of a profiles table.
    EXPECT_TRUE(schema_objects(db.path).empty());
    EXPECT_TRUE(storage.get_profiles(-1).items.empty());
    EXPECT_EQ(storage.update_profile(film_record("p", 1), false).code.value(), 400);
}

TEST(FilmStorage, OneStorageFromEightThreads)
{
    FilmDb db;
    FilmStorage storage(db.folder.str(), false);
    std::vector<std::thread> threads;
    // Worker threads add to it concurrently. Each check adds 1 when it goes wrong, so the final
    // value is the number of failures.
    std::atomic<int> failures = 0;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const ProfileRecord record = film_record("p" + std::to_string(t), 1);
            failures += static_cast<bool>(storage.update_profile(record, false));
            // The thread has just written its own row, so an empty listing here can only be an
            // error.
            failures += storage.get_profiles(-1).items.empty();
            failures += !storage.find_profile(record.id, -1);
            failures += storage.profile_index(record) < 0;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(storage.get_profiles(-1).items.size(), 8u);
    // Single-digit ids sort in numeric order, so "p3" must stand at position 3 whichever thread
    // wrote first.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(storage.profile_index(film_record("p" + std::to_string(t), 1)), t);
}

// Schema creation, start-up check and first write race on a file that does not exist yet, with a
// separate storage in each thread.
TEST(FilmStorage, EightStoragesOnOneNewFileAtOnce)
{
    FilmDb db;
    std::vector<std::thread> threads;
    std::atomic<int> listed = 0;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            FilmStorage storage(db.folder.str(), false);
            // A listing may run before or after the first write, so it holds no row or one. With a
            // successful write each thread scores 2, and eight threads make 16.
            listed += storage.get_profiles(-1).items.size() <= 1;
            listed += !storage.update_profile(film_record("p", 1), false);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(listed, 16);
    EXPECT_EQ(schema_objects(db.path), film_schema_objects);
    // The same id and revision written eight times must leave one row.
    EXPECT_EQ(film_rows(db.path).size(), 1u);
}

TEST(FilmStorage, SynchronisationAddsColumnsAndRebuildsChangedTablesKeepingRows)
{
    const std::string full = film_profiles_ddl;
    // It names the columns that have no default, so it also fits the variants that drop or alter a
    // defaulted column.
    const std::string full_insert =
        "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, data) "
        "VALUES (0, 0, 'kept', 'c', 1, 1, x'00')";
    // The full table has 15 columns. Cutting at color_type leaves 13, and synchronisation brings
    // back the two with defaults. The last variant alters the default of is_actual, the first
    // DEFAULT (1) in the text; a difference in defaults alone must not rebuild the table, so its
    // declaration stays as it was.
    const struct {
        const char* what;
        std::string ddl;
        std::string insert;
        std::size_t columns;  // after the storage was made
        bool declaration_changes;
    } cases[] = {
        // A NOT NULL column without a default cannot be filled: the synchronisation fails as a whole.
        {"required columns missing",
         "CREATE TABLE profiles (\"index\" INTEGER UNIQUE PRIMARY KEY NOT NULL, id TEXT NOT NULL, hash INTEGER NOT "
         "NULL, "
         "revision INTEGER NOT NULL, data BLOB NOT NULL)",
         "INSERT INTO profiles (id, hash, revision, data) VALUES ('kept', 1, 1, x'00')", 5, false},
        {"defaulted columns missing", full.substr(0, full.find(", \"color_type\"")) + ")", full_insert, 15, true},
        {"a column of another type", std::string(full).replace(full.find("\"caption\" TEXT"), 14, "\"caption\" BLOB"),
         full_insert, 15, true},
        {"an extra column", std::string(full).replace(full.size() - 1, 1, ", extra TEXT)"), full_insert, 15, true},
        {"another default text only", std::string(full).replace(full.find("DEFAULT (1)"), 11, "DEFAULT (0)"),
         full_insert, 15, false},
    };
    for (const auto& c : cases) {
        FilmDb db;
        std::string before;
        {
            SQLite::Database file(db.path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            file.exec(c.ddl);
            file.exec(c.insert);
            // The stored CREATE text serves as a fingerprint: it changes when a column is added or
            // the table is rebuilt, and stays the same when nothing was done.
            before = file.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'profiles'").getString();
        }
        FilmStorage storage(db.folder.str(), false);
        SQLite::Database file(db.path, SQLite::OPEN_READONLY);
        EXPECT_EQ(table_columns(db.path, "profiles").size(), c.columns) << c.what;
        // Liveness is left out of the condition because this row has neither a profile file nor
        // decodable data, so the start-up check may mark it as not live.
        EXPECT_EQ(file.execAndGet("SELECT count(*) FROM profiles WHERE id = 'kept' AND hash = 1").getInt(), 1)
            << c.what;
        const std::string after = file.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'profiles'").getString();
        EXPECT_EQ(after != before, c.declaration_changes) << c.what << ": " << after;
        EXPECT_EQ(after.find("extra"), std::string::npos) << c.what;
    }
}

TEST(FilmStorage, BadFilesAreReportedAndStayUnchanged)
{
    const struct {
        const char* what;
        // Each maker receives the path of a file that does not exist yet and must close its
        // connection before returning, since the bytes are compared afterwards.
        std::function<void(const std::string& path)> make;
    } cases[] = {
        {"truncated",
         [](const std::string& path) {
             {
                 SQLite::Database db = create_film_db(path);
                 SQLite::Transaction transaction(db);
                 // Large rows: the indexes stay in their first pages, the cut takes only row data.
                 for (int i = 0; i < 40; ++i) {
                     ProfileRecord record = film_record("p" + std::to_string(i), 1);
                     record.description.assign(4096, 'd');
                     insert(db, {record});
                 }
                 transaction.commit();
             }
             // Runs after the inner scope has closed the connection, so the committed pages are in
             // the file before it is cut.
             fs::resize_file(path, fs::file_size(path) / 2);
         }},
        {"not a database", [](const std::string& path) { std::ofstream(path) << std::string(5000, 'x'); }},
        {"a table of another shape",
         [](const std::string& path) {
             SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             db.exec("CREATE TABLE profiles (id TEXT, payload BLOB)");
             db.exec("INSERT INTO profiles VALUES ('p', x'00')");
         }},
        {"no profiles table",
         [](const std::string& path) {
             SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             db.exec("CREATE TABLE other (x INTEGER)");
         }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
    };
    for (const auto& c : cases) {
        FilmDb db;
        c.make(db.path);
        const bool existed = fs::exists(db.path);
        // The folder case has no bytes to compare, so it is checked by existence alone.
        const std::string before = existed && fs::is_regular_file(db.path) ? file_bytes(db.path) : "";
        FilmStorage storage(db.folder.str(), true);
        const Listing<std::string> listing = storage.get_profiles(-1);
        EXPECT_EQ(listing.error.code.value(), 400) << c.what;
        // Searching backwards from position 0 is a prefix test. What follows the prefix is
        // SQLite's own text and differs between the cases.
        EXPECT_EQ(listing.error.message().rfind("Profile database " + db.path + " could not be read: ", 0), 0u)
            << c.what << ": " << listing.error.message();
        EXPECT_TRUE(listing.items.empty()) << c.what;
        EXPECT_EQ(storage.profile_index(film_record("p", 1)), -1) << c.what;
        const auto found = storage.find_profile("absent-id", -1);  // never "not found": the file is at fault
        ASSERT_FALSE(found) << c.what;
        EXPECT_EQ(found.error().code.value(), 400) << c.what << ": " << found.error().message();
        EXPECT_FALSE(found.error().text.empty()) << c.what;
        // Opening for reading must neither create nor remove anything at the path.
        EXPECT_EQ(fs::exists(db.path), existed) << c.what;
        if (existed && fs::is_regular_file(db.path)) {
            EXPECT_EQ(file_bytes(db.path), before) << c.what;
        }
    }
}

TEST(FilmStorage, UndecodableDataFailsOnlyItsLookup)
{
    FilmDb db;
    FilmRow broken{film_record("broken", 1)};
    broken.data = {0x93, 0x01};  // an array of three announced, one given
    FilmRow wrong_shape{film_record("wrong", 1)};
    wrong_shape.data = msgpack_of({{"id", "wrong"}});  // required members missing
    db.fill({broken, wrong_shape, {film_record("good", 1)}});
    const std::string before = file_bytes(db.path);
    // Read-only again: a writable storage would mark rows with broken data as not live, and they
    // would vanish from the listing below.
    FilmStorage storage(db.folder.str(), true);
    // Listing works from the columns and does not decode the blobs, so the broken rows still
    // appear.
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"broken", "good", "wrong"}));
    for (const char* id : {"broken", "wrong"}) {
        const auto found = storage.find_profile(id, -1);
        ASSERT_FALSE(found) << id;
        EXPECT_EQ(found.error().code.value(), 400) << id;
    }
    // The blob decodes as MessagePack but lacks required members, and the JSON library's message
    // has to reach the caller with the missing key's name.
    EXPECT_NE(storage.find_profile("wrong", -1).error().message().find("key 'author' not found"), std::string::npos);
    EXPECT_TRUE(storage.find_profile("good", -1));
    EXPECT_EQ(file_bytes(db.path), before);
}

TEST(FilmStorage, DamagedPageListsEveryRowThatCanStillBeReadAndSaysSo)
{
    FilmDb db;
    std::vector<FilmRow> rows;
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        char id[8];
        // Zero padding keeps text order equal to number order and stops one id from being the
        // beginning of another: "Caption p1" would also match "Caption p10".
        std::snprintf(id, sizeof id, "p%03d", i);
        rows.emplace_back(film_record(id, 1));
        ids.emplace_back(id);
    }
    db.fill(rows);
    // A writable storage is opened twice below, and rows without files would leave the listing for
    // a reason other than the damage.
    for (const std::string& id : ids)
        db.write_profile(film_record(id, 1));
    {
        FilmStorage indexes(db.folder.str(), false);
    }  // lookups go through the hash index, as in real files
    // Overwrite the table page that holds the middle row. Captions are in no index, so the page that
    // holds one is a table page, and every caption on it names a row the damage takes.
    const std::string bytes = file_bytes(db.path);
    const std::size_t page_size = SQLite::Database(db.path).execAndGet("PRAGMA page_size").getInt();
    // Integer division rounds down to the start of the page: with 4096-byte pages, offset 10000
    // gives 2 and then 8192.
    const std::size_t page = bytes.find("Caption p100") / page_size * page_size;
    // The search starts at the page, so a caption found before the page's end is lost. One not
    // found at all gives npos, the largest value, and counts as readable.
    std::vector<std::string> readable, lost;
    for (const std::string& id : ids)
        (bytes.find("Caption " + id, page) < page + page_size ? lost : readable).push_back(id);
    // Guards against a layout in which nothing is lost and the rest of the test would check
    // nothing.
    ASSERT_FALSE(lost.empty());
    // Opening for both input and output keeps the other pages; output alone would truncate the
    // file. The byte 0xff is no valid b-tree page type, so SQLite reports the page as malformed.
    std::fstream(db.path, std::ios::in | std::ios::out | std::ios::binary)
        .seekp(page)
        .write(std::string(page_size, '\xff').data(), static_cast<std::streamsize>(page_size));

    // The read-only pass goes first, so it sees the damage before a writable storage has had a
    // chance to touch the file.
    for (const bool read_only : {true, false}) {
        FilmStorage storage(db.folder.str(), read_only);
        const Listing<std::string> listing = storage.get_profiles(-1);
        EXPECT_EQ(listing.items, readable);
        EXPECT_EQ(listing.error.message(),
                  "Profile database " + db.path + " could not be read: database disk image is malformed");
        for (const std::string& id : readable)
            EXPECT_TRUE(storage.find_profile(id, -1)) << id;
        // A row on the damaged page must give the read error 400, not the 602 of a profile that
        // does not exist.
        for (const std::string& id : lost)
            EXPECT_EQ(storage.find_profile(id, -1).error().code.value(), 400) << id;
    }
}

TEST(FilmStorage, BusyDatabaseIsReportedAndNeverTakenForEmpty)
{
    FilmDb db;
    db.fill({{film_record("a", 1)}, {film_record("b", 1)}});
    // The writable storage below checks files when it is constructed, so both rows need one to
    // stay listed.
    db.write_profile(film_record("a", 1));
    db.write_profile(film_record("b", 1));
    const std::chrono::milliseconds short_wait(200);
    FilmStorage reader(db.folder.str(), true, short_wait);
    // Both storages are constructed before the lock is taken, so the writer's start-up check is
    // already done and the errors below come from the operations themselves.
    FilmStorage writer(db.folder.str(), false, short_wait);

    LockHolder holder(db.path);
    const Listing<std::string> listing = reader.get_profiles(-1);
    EXPECT_TRUE(listing.items.empty());
    EXPECT_EQ(listing.error.message(), "Profile database " + db.path + " could not be read: database is locked");
    EXPECT_EQ(reader.find_profile("a", -1).error().message(),
              "Profile database " + db.path + " could not be read: database is locked");
    EXPECT_EQ(writer.update_profile(film_record("c", 1), false).message(), "database is locked")
        << "a writer that cannot get in says so";
    holder.release();
    // The same reader works again at once, so a busy error leaves no lasting state in the storage.
    EXPECT_EQ(reader.get_profiles(-1).items, (std::vector<std::string>{"a", "b"}));

    // A lock released within the wait only delays the operations.
    FilmStorage patient(db.folder.str(), false, std::chrono::seconds(20));
    LockHolder brief(db.path);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        brief.release();
    });
    const Error written = patient.update_profile(film_record("c", 1), false);
    // The thread uses `brief` by reference and must be joined before it goes out of scope; joining
    // ahead of the expectations covers each way out.
    release.join();
    EXPECT_FALSE(written) << written.message();
    EXPECT_EQ(patient.get_profiles(-1).items, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FilmStorage, StartUpCheckThatFoundTheDatabaseBusyRunsLater)
{
    FilmDb db;
    db.fill({{film_record("gone", 1)}, {film_record("kept", 1)}});
    db.write_profile(film_record("kept", 1));
    // The lock is taken before the storage is constructed, so both its schema synchronisation and
    // its file check find the database busy.
    LockHolder holder(db.path);
    FilmStorage storage(db.folder.str(), false, std::chrono::milliseconds(100));
    holder.release();
    // Rows come ordered by id, so the first is "gone". Its file is missing, but it is still live
    // because the check has not run.
    EXPECT_EQ(std::get<2>(film_rows(db.path).front()), 1) << "the check could not run at construction";
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"kept"})) << "the next operation runs it";
    EXPECT_EQ(schema_objects(db.path), film_schema_objects) << "the schema is synchronised with it";
}

// A writable storage whose start-up check could not run runs it first in the next operation; the check and
// the operation wait one lock wait together, not one each.
TEST(FilmStorage, AnOperationWaitsOneLockWaitWithItsPendingCheck)
{
    const std::chrono::milliseconds wait(500);
    // Each operation reports failure in its own way, so the lambdas turn it into one Error.
    // `profile_index` has no error to return, and its -1 is wrapped into one.
    const struct {
        const char* operation;
        std::function<Error(FilmStorage&)> run;
    } cases[] = {
        {"get_profiles", [](FilmStorage& s) { return s.get_profiles(-1).error; }},
        {"find_profile", [](FilmStorage& s) { return s.find_profile("a", -1).error(); }},
        {"profile_index",
         [](FilmStorage& s) {
             return s.profile_index(film_record("a", 1)) < 0 ? Error(ErrorCode::exception, "-1") : Error();
         }},
        {"update_profile", [](FilmStorage& s) { return s.update_profile(film_record("b", 1), true); }},
    };
    for (const auto& c : cases) {
        FilmDb db;
        db.fill({{film_record("a", 1)}});
        LockHolder holder(db.path);
        FilmStorage storage(db.folder.str(), false, wait);  // its check finds the database busy
        // Measured from here, after the constructor has already spent its own wait on the lock.
        const auto start = std::chrono::steady_clock::now();
        const Error error = c.run(storage);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(error) << c.operation << " cannot have read through the lock";
        // One wait takes about 500 ms and two would take at least 1000, so the limit of 750 ms
        // tells them apart with room for scheduling delays.
        EXPECT_LT(took, wait * 3 / 2) << c.operation;
        holder.release();
    }
}

namespace {

/// Runs `work` in a child process, whose exit status is what `work` returns (100 for an exception).
pid_t in_child_process(const std::function<int()>& work)
{
    std::fflush(nullptr);  // what this process has buffered is written once, not again by the child
    const pid_t pid = fork();
    // The child never leaves this branch; returning would run the rest of the test a second time.
    if (pid == 0) {
        int status = 100;
        try {
            status = work();
        } catch (...) {
        }
        // Skips exit handlers and static destructors, which belong to the parent's copy of the
        // test program. The parent sees just the low 8 bits of the status, so `work` should return
        // small numbers.
        _exit(status);
    }
    return pid;
}

// Blocks until the child has ended and collects it. A child stopped by a signal gives -1, which no
// normal exit can produce.
int exit_status(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Writers in processes of their own, each with its own writable storage on one file. Another process
// holds the file's lock while they start, so that every one of them has to wait for it.
TEST(FilmStorage, WritersInSeveralProcessesLoseNothing)
{
    constexpr int writers = 4, rows_each = 10;
    FilmDb db;
    std::vector<std::string> ids;
    for (int w = 0; w < writers; ++w)
        for (int r = 0; r < rows_each; ++r) {
            ids.push_back("w" + std::to_string(w) + "-" + std::to_string(r));
            // Each writer's start-up check looks for the files of rows that others have already
            // written, and a row without one would be taken out of the listing.
            db.write_profile(film_record(ids.back(), 1));
        }
    // The listing comes back in id order, so the expected ids are sorted the same way.
    std::sort(ids.begin(), ids.end());
    {
        // Creates the schema once and closes its connections before the first fork.
        FilmStorage schema(db.folder.str(), false);
    }

    // No connection may be open in this process when it forks: the lock is held by a process of its own.
    int ready[2];
    // The pipe is the starting signal: the holder sends one byte after it has the lock, and the
    // blocking read below keeps the writers from starting earlier.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = in_child_process([&] {
        LockHolder lock(db.path);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            return 1;
        // Long enough for the four writers to start and run into the lock, and it must stay below
        // the storage's default lock wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        lock.release();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);

    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w)
        children.push_back(in_child_process([&, w] {
            FilmStorage storage(db.folder.str(), false);
            int failed = 0;
            for (int r = 0; r < rows_each; ++r)
                failed += static_cast<bool>(
                    storage.update_profile(film_record("w" + std::to_string(w) + "-" + std::to_string(r), 1), false));
            // The number of failed writes, 0 to 10, becomes the exit status, so it cannot be
            // mistaken for the 100 of an exception.
            return failed;
        }));
    for (const pid_t child : children)
        EXPECT_EQ(exit_status(child), 0) << "failed writes of one writer";
    EXPECT_EQ(exit_status(holder), 0);

    // Opened after the writers and the holder have ended, so it sees the final state: 4 × 10 = 40
    // rows, none lost or doubled.
    FilmStorage reader(db.folder.str(), true);
    EXPECT_EQ(reader.get_profiles(-1).items, ids);
    SQLite::Database check(db.path, SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST(PrintStorage, UsesItsOwnFileAndTheFilmTexts)
{
    ScratchFolder folder;
    {
        // The print file uses the same table declaration, so the film helpers serve for it
        // unchanged.
        SQLite::Database db = create_film_db(folder / "print_profiles_1_4.db");
        insert(db, {film_record("print-a", 1)});
    }
    platform::print::ProfileStorage storage(folder.str(), true);
    EXPECT_EQ(storage.db_name(), "print_profiles_1_4.db");
    EXPECT_EQ(storage.get_profiles(-1).items, (std::vector<std::string>{"print-a"}));
    // The not-found text says "Film" for print profiles too, and callers may see it, so the
    // wording is pinned here.
    EXPECT_EQ(storage.find_profile("other", -1).error().message(), "Film profile has not been found...");
    // The print storage must not create the film database next to its own file.
    EXPECT_FALSE(fs::exists(folder / "film_profiles_1_4.db"));
}
