// The every-tool bundle over profile databases that cannot be read (random bytes, a damaged page, a lock
// another program holds) and over profile files it must read: frames render without what cannot be read,
// the user is told once per instance and database, a locked database costs one wait per instance and not
// one per frame, and the host's own use of the shared XMP library survives the plug-in's unload.

#include "full_mask_fixture.h"
#include "processing/table_fixture.h"
#include "profiles/database_fixture.h"
#include "profiles/xmp_fixture.h"

#include <exiv2/properties.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <unistd.h>

namespace vantelor::ofx::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every load of the bundle in this process waits this long for a lock (its factory reads it once): long
// beside the time of the small frames the timed tests render, even on a busy machine.
constexpr std::chrono::milliseconds lock_wait(6000);
constexpr int small_width = 40, small_height = 24;
const bool lock_wait_set = ::setenv("VANTELOR_PROFILE_LOCK_WAIT_MS", std::to_string(lock_wait.count()).c_str(), 1) == 0;

// The running test's databases: each test keeps its user storage in a folder of its own, as the tests run
// at once, each in its own process.
std::string film_db, print_db, camera_db;

class StorageFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path base = fs::path(user_local()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const fs::path folder = base / "vantelor" / "com.vantelor.halation.v7";
        fs::remove_all(base);
        fs::create_directories(folder);
        ::setenv("VANTELOR_USER_LOCAL", base.c_str(), 1);  // read by the bundle's next load
        film_db = (folder / "film_profiles_1_4.db").string();
        print_db = (folder / "print_profiles_1_4.db").string();
        camera_db = (folder / "camera_profile_1_4.db").string();
    }
    void TearDown() override { ::setenv("VANTELOR_USER_LOCAL", user_local().c_str(), 1); }
};

void remove_storages()
{
    for (const std::string& path : {film_db, print_db, camera_db})
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            fs::remove(path + suffix);
}

/// A camera database whose rows include the chosen camera "cam-a", its record marked in its data column.
void write_camera_db()
{
    test::CameraDb db(camera_db);
    SQLite::Transaction transaction(db.db);
    db.profile({.id = "cam-a", .caption = "Camera A", .local_path = "Marker cam-a"});
    for (int i = 0; i < 300; ++i)
        db.profile({.id = "cam-" + std::to_string(i), .caption = "Camera " + std::to_string(i)});
    transaction.commit();
}

void choose_camera(Instance& instance)
{
    ASSERT_EQ(instance.set_value("inputSource", "camera"), kOfxStatOK);
    ASSERT_EQ(instance.set_value("inputFormatId", "cam-a"), kOfxStatOK);
}

Strings errors(const Instance& instance)
{
    Strings texts;
    for (const auto& message : of_type(instance.messages(), kOfxMessageError))
        texts.push_back(message.text);
    return texts;
}

std::string unreadable(const std::string& path, const std::string& reason)
{
    return "Profile database " + path + " could not be read: " + reason;
}

TEST_F(StorageFailure, ACameraDatabaseThatCannotBeReadIsNamedOnceAndTheFramesRender)
{
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* reason;
        bool locked = false;
    } cases[] = {
        {"random bytes",
         [] {
             std::mt19937 random(7);
             std::string bytes(8192, '\0');
             for (char& c : bytes)
                 c = static_cast<char>(random());
             std::ofstream(camera_db, std::ios::binary) << bytes;
         },
         "file is not a database"},
        {"damaged page",
         [] {
             write_camera_db();
             const std::string bytes = test::file_bytes(camera_db);
             const std::size_t page_size = SQLite::Database(camera_db).execAndGet("PRAGMA page_size").getInt();
             const std::size_t page = bytes.find("Marker cam-a") / page_size * page_size;
             std::fstream(camera_db, std::ios::in | std::ios::out | std::ios::binary)
                 .seekp(static_cast<std::streamoff>(page))
                 .write(std::string(page_size, '\xff').data(), static_cast<std::streamsize>(page_size));
         },
         "database disk image is malformed"},
        {"locked by another program", write_camera_db, "database is locked", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_storages();
        c.spoil();
        std::unique_ptr<test::LockHolder> holder = c.locked ? std::make_unique<test::LockHolder>(camera_db) : nullptr;
        SceneRender scene;
        choose_camera(*scene.instance);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(scene.instance->render(), kOfxStatOK) << frame;
            EXPECT_TRUE(scene.finite()) << frame;
        }
        EXPECT_EQ(errors(*scene.instance), Strings{unreadable(camera_db, c.reason)});
        if (holder) {
            // Once the lock is gone the camera is found again, with nothing more to say.
            holder.reset();
            scene.instance->clear_messages();
            EXPECT_EQ(scene.instance->render(), kOfxStatOK);
            EXPECT_TRUE(errors(*scene.instance).empty());
        }
    }
    remove_storages();
}

TEST_F(StorageFailure, DatabasesLockedTogetherCostOneWaitPerInstanceAndOneMessageEach)
{
    remove_storages();
    for (const std::string& path : {film_db, print_db})
        SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");
    write_camera_db();
    std::vector<std::unique_ptr<test::LockHolder>> holders;
    for (const std::string& path : {film_db, print_db, camera_db})
        holders.push_back(std::make_unique<test::LockHolder>(path));

    const auto start = Clock::now();
    SceneRender scene(small_width, small_height);
    const auto created = Clock::now();
    choose_camera(*scene.instance);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(scene.instance->render(), kOfxStatOK) << frame;
    const auto rendered = Clock::now();
    // The film list finds its database held and waits; the print list and the camera then answer at once,
    // and frames without a film profile never ask the film database.
    EXPECT_GE(created - start, lock_wait * 3 / 4);
    EXPECT_LT(created - start, lock_wait * 2) << "one wait at creation";
    EXPECT_LT(rendered - created, lock_wait) << "no wait in the frames";
    std::set<std::string> seen;
    for (const std::string& text : errors(*scene.instance))
        EXPECT_TRUE(seen.insert(text).second) << "told twice: " << text;
    EXPECT_EQ(seen, (std::set<std::string>{unreadable(film_db, "database is locked"),
                                           unreadable(print_db, "database is locked"),
                                           unreadable(camera_db, "database is locked")}));

    const auto second_start = Clock::now();
    const auto second = scene.effect.plugin().create_instance();
    EXPECT_LT(Clock::now() - second_start, lock_wait) << "a database known held is not waited for again";
    holders.clear();
    remove_storages();
}

// An instance whose film list is empty chooses no film: its frames never ask the film database, so one
// that another program locks after the instance was made costs them nothing.
TEST_F(StorageFailure, FramesWithoutAFilmProfileNeverAskTheFilmDatabase)
{
    remove_storages();
    test::create_film_db(film_db);
    {
        SceneRender scene(small_width, small_height);
        EXPECT_TRUE(errors(*scene.instance).empty());
        test::LockHolder holder(film_db);
        const auto start = Clock::now();
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(scene.instance->render(), kOfxStatOK) << frame;
        EXPECT_LT(Clock::now() - start, lock_wait);
        EXPECT_TRUE(errors(*scene.instance).empty());
        holder.release();
    }
    remove_storages();
}

/// The film database with one profile, "stock-a", whose file holds `contents`; the file's path.
std::string store_film_profile(const std::string& contents)
{
    const ProfileRecord record = test::film_record("stock-a", 1);
    const std::string file = fs::path(film_db).parent_path().string() + record.local_path;
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << contents;
    SQLite::Database db = test::create_film_db(film_db);
    test::insert(db, test::FilmRow(record));
    return file;
}

std::string film_packet(const std::string& lut_text)
{
    test::XmpFixture fixture;
    fixture.attributes = {{"nsid", "stock-a"}};
    fixture.luts = {lut_text};
    return fixture.packet();
}

void choose_film(Instance& instance)
{
    ASSERT_EQ(instance.set_value("profileList", "stock-a"), kOfxStatOK);
    ASSERT_EQ(instance.set_value("profileEnabled", true), kOfxStatOK);
}

// A chosen profile file that cannot be used is refused, the user told why once, and the frames render
// without the film stock.
TEST_F(StorageFailure, AChosenProfileFileThatCannotBeUsedIsRefusedWithAMessage)
{
    const std::string good = film_packet(test::base64_encode({1, 2, 3, 4, 5, 6}));
    const struct {
        const char* what;
        std::string contents;
        const char* reason;
    } cases[] = {
        {"cut in half", good.substr(0, good.size() / 2), "could not be parsed"},
        {"damaged", good.substr(0, 200) + std::string(64, '\x01') + good.substr(264), "could not be parsed"},
        {"a table that is not base64", film_packet("%%%%"), "a table could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_storages();
        const std::string path = store_film_profile(c.contents);
        SceneRender scene;
        choose_film(*scene.instance);
        scene.instance->clear_messages();
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(scene.instance->render(), kOfxStatOK) << frame;
            EXPECT_TRUE(scene.finite()) << frame;
        }
        const Strings texts = errors(*scene.instance);
        ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
        EXPECT_NE(texts[0].find(path), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.reason), std::string::npos) << texts[0];
    }
    remove_storages();
}

std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A chosen film profile rewritten before every render (each version of the same size) in a host that
// hands no stream: each version replaces the last on the device, so device and resident memory stay flat.
TEST_F(StorageFailure, AProfileRewrittenBeforeEveryRenderKeepsOneVersion)
{
    remove_storages();
    const std::string table = test::base64_encode(test::table_png(8));  // 64 points a side, as shipped stocks
    const auto version = [&](int v) {
        test::XmpFixture fixture;
        fixture.attributes = {{"nsid", "stock-a"}, {"nscaption", "Version " + std::to_string(100 + v)}};
        fixture.luts = {table, table, table};
        return fixture.packet();
    };
    const std::string path = store_film_profile(version(0));
    SceneRender scene;
    choose_film(*scene.instance);
    constexpr int renders = 50, settled = 10;
    std::size_t device = 0, resident = 0;
    for (int render = 1; render <= renders; ++render) {
        std::ofstream(path, std::ios::binary) << version(render);
        scene.instance->clear_messages();
        ASSERT_EQ(scene.instance->render(), kOfxStatOK) << render;
        ASSERT_TRUE(errors(*scene.instance).empty()) << errors(*scene.instance).front();
        if (render == settled) {
            device = cudacpu::counters().device_bytes_in_use;
            resident = resident_bytes();
        }
    }
    const std::size_t device_end = cudacpu::counters().device_bytes_in_use, resident_end = resident_bytes();
    std::printf("device %zu -> %zu bytes, resident %zu -> %zu MiB (render %d -> %d)\n", device, device_end,
                resident >> 20, resident_end >> 20, settled, renders);
    EXPECT_EQ(device_end, device);
    EXPECT_LT(resident_end, resident + (32u << 20)) << "12 MiB a version would show";
    remove_storages();
}

// The host uses the system's XMP library for its own namespace before, while and after the plug-in reads
// profile files with it: unloading the plug-in leaves the namespace registered.
TEST_F(StorageFailure, TheHostsXmpNamespaceOutlivesThePlugin)
{
    remove_storages();
    Exiv2::XmpProperties::registerNs("http://host.example/ns/1.0/", "hostns");
    store_film_profile(film_packet(test::base64_encode({1, 2, 3, 4})));
    {
        SceneRender scene;
        choose_film(*scene.instance);
        EXPECT_EQ(scene.instance->render(), kOfxStatOK);
    }  // unloaded
    Exiv2::XmpData data;
    ASSERT_NO_THROW(data["Xmp.hostns.Title"] = "kept");
    EXPECT_EQ(data["Xmp.hostns.Title"].toString(), "kept");
    remove_storages();
}

}  // namespace
}  // namespace vantelor::ofx::testing
