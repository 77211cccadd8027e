// The user's container folder and the paths below it, under a temporary VANTELOR_USER_LOCAL.

#include "database_fixture.h"
#include "scratch_folder.h"

#include <vantelor/profiles/camera/ProfileStorage.h>
#include <vantelor/profiles/film/ProfileStorage.h>
#include <vantelor/profiles/user_holder.h>

#include <vantelor/platform/files.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace vantelor;
using vantelor::test::ScopedEnv;
using vantelor::test::ScratchFolder;

namespace fs = std::filesystem;

TEST(UserHolder, MakesTheContainerFolderAndComposesTheLutFolders)
{
    ScratchFolder base;
    // Has to be in place before the holder is constructed, since the holder takes its folder from
    // the variable at that moment.
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    // 12 is 8 + 4, which makes all the storages read-only; the flags test below shows each bit
    // alone.
    const platform::UserHolder holder("org.example.halation.v7", 12);

    const std::string container = base.str() + "/vantelor/org.example.halation.v7";
    EXPECT_EQ(holder.identifier(), "org.example.halation.v7");
    EXPECT_EQ(holder.container_folder(), container);
    EXPECT_TRUE(fs::is_directory(container));

    // With true the folder is relative to the container, the same form as a record's local_path;
    // with false the container is put in front.
    EXPECT_EQ(holder.camera_lut_folder(true), "/LUTs/camera");
    EXPECT_EQ(holder.film_lut_folder(true), "/LUTs/film");
    EXPECT_EQ(holder.print_lut_folder(true), "/LUTs/print");
    EXPECT_EQ(holder.camera_lut_folder(false), container + "/LUTs/camera");
    EXPECT_EQ(holder.film_lut_folder(false), container + "/LUTs/film");
    EXPECT_EQ(holder.print_lut_folder(false), container + "/LUTs/print");
    EXPECT_EQ(holder.camera_lut_cache_folder(), container + "/LUTs/camera/cache");
    EXPECT_EQ(holder.film_lut_cache_folder(), container + "/LUTs/film/cache");
    EXPECT_EQ(holder.print_lut_cache_folder(), container + "/LUTs/print/cache");

    // The LUT folders are only names, and read-only storages create no database file.
    EXPECT_FALSE(fs::exists(container + "/LUTs"));
    // Stronger than the check above: constructing the holder has left nothing at all in the
    // container, database files included.
    EXPECT_TRUE(fs::is_empty(container));
}

TEST(UserHolder, StorageFlagsChooseWhichStoragesAreReadOnly)
{
    ScratchFolder base;
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    struct Case {
        std::uint32_t flags;
        bool camera, film;
    };
    // Bit 8 makes the camera storage read-only and bit 4 the film storage; 12 sets both.
    for (const Case& c : {Case{12, true, true}, Case{8, true, false}, Case{4, false, true}}) {
        // The flags are part of the identifier, so "id12", "id8" and "id4" get separate containers
        // and a writable storage of one case cannot affect another.
        const platform::UserHolder holder("id" + std::to_string(c.flags), c.flags);
        EXPECT_EQ(holder.camera_storage().read_only(), c.camera) << c.flags;
        EXPECT_EQ(holder.film_storage().read_only(), c.film) << c.flags;
        // The print storage has no bit of its own and follows the film one, hence the comparison
        // with c.film.
        EXPECT_EQ(holder.print_storage().read_only(), c.film) << c.flags;
        EXPECT_EQ(holder.film_storage().db_path(), holder.container_folder() + "/film_profiles_1_4.db");
        EXPECT_EQ(holder.print_storage().db_path(), holder.container_folder() + "/print_profiles_1_4.db");
        EXPECT_EQ(holder.camera_storage().db_path(), holder.container_folder() + "/camera_profile_1_4.db");
    }
}

TEST(UserHolder, EmptyVariableBehavesAsUnset)
{
    ScratchFolder data;
    // An empty string sets the variable to "", whereas nullptr would remove it. getenv then
    // returns a non-null pointer, so a test for null alone would take "" as the base folder.
    ScopedEnv local("VANTELOR_USER_LOCAL", "");
    ScopedEnv xdg("XDG_DATA_HOME", data.str().c_str());
    EXPECT_EQ(platform::user_container_base(), data.str());
    const platform::UserHolder holder("plugin", 12);
    EXPECT_EQ(holder.container_folder(), data.str() + "/vantelor/plugin");
    EXPECT_TRUE(fs::is_directory(holder.container_folder()));
}

TEST(UserHolder, WithoutAnyVariableTheFolderIsTheUsersNeverTheRoot)
{
    ScopedEnv local("VANTELOR_USER_LOCAL", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    {
        // Only the base path is composed here and no holder is built, so nothing is created below
        // this made-up home.
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(platform::user_container_base(), "/home/someone/.local/share");
    }
    // Without HOME: the home of the user's entry in the password database (else the temporary folder).
    ScopedEnv home("HOME", nullptr);
    const std::string base = platform::user_container_base();
    // Requires at least one character other than a slash, which rules out an empty result as well
    // as "/" and "//".
    EXPECT_NE(base.find_first_not_of('/'), std::string::npos) << base;
    EXPECT_EQ(base, platform::local_data_folder());
}

TEST(UserHolder, PathsAreFixedAtConstruction)
{
    ScratchFolder base, other;
    // Also undoes the plain setenv below: the destructor puts back the value remembered from
    // before the test, whatever the variable holds by then.
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    const platform::UserHolder holder("plugin", 12);
    ::setenv("VANTELOR_USER_LOCAL", other.str().c_str(), 1);
    EXPECT_EQ(holder.container_folder(), base.str() + "/vantelor/plugin");
    // The cache path is checked too, because composing it from the environment on each call would
    // give the other folder here.
    EXPECT_EQ(holder.film_lut_cache_folder(), base.str() + "/vantelor/plugin/LUTs/film/cache");
}

TEST(UserHolder, AContainerThatCannotBeMadeStillGivesStorages)
{
    ScratchFolder base;
    const std::string blocker = base / "file";
    {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(blocker) << "x";
    }
    ScopedEnv local("VANTELOR_USER_LOCAL", blocker.c_str());  // a file where a folder must go
    const platform::UserHolder holder("plugin", 12);
    // The path is composed even though no folder can be created below a regular file, so callers
    // still get a name to work with.
    EXPECT_EQ(holder.container_folder(), blocker + "/vantelor/plugin");
    EXPECT_FALSE(fs::exists(holder.container_folder()));
    EXPECT_TRUE(holder.film_storage().read_only());
}

// Before the first download no database exists: every storage reads as empty, without an error, and
// reading makes no file.
TEST(UserHolder, DatabasesNotMadeYetAreEmptyStorages)
{
    ScratchFolder base;
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    const platform::UserHolder holder("plugin", 12);
    // The cast gives both list elements the same pointer type, which the braced list needs; the
    // print storage is then read through the film storage's interface.
    for (platform::film::ProfileStorage* storage :
         {&holder.film_storage(), static_cast<platform::film::ProfileStorage*>(&holder.print_storage())}) {
        const Listing<std::string> listing = storage->get_profiles(-1);
        EXPECT_TRUE(listing.items.empty()) << storage->db_name();
        EXPECT_FALSE(listing.error) << listing.error.message();
        // Listing a database that does not exist is simply empty, but asking for one profile must
        // still answer 602, as for an id without a row.
        EXPECT_EQ(storage->find_profile("p", -1).error().code.value(), 602) << storage->db_name();
    }
    platform::camera::ProfileStorage& camera = holder.camera_storage();
    for (const Error& error :
         {camera.get_vendors().error, camera.get_models("v").error, camera.get_profiles("v", "m", -1).error})
        EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(camera.find_profile("p", -1).error().code.value(), 602);
    // Opening a database in a mode that creates it would leave a file here even though every read
    // came back empty.
    EXPECT_TRUE(fs::is_empty(holder.container_folder()));
}

// Another program holds the user's databases locked: the first read waits out its lock wait, and every
// later read of a held database, from any of the three storages, answers busy at once, naming its file.
// A database read again makes the storages wait once more for the next lock they meet.
TEST(UserHolder, DatabasesHeldByAnotherProgramCostOneWaitInAll)
{
    // Long enough to tell the two outcomes apart: a read that waits must take at least 750 ms, one
    // that does not must stay under 500 ms.
    const std::chrono::milliseconds wait(1000);
    ScratchFolder base;
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    ScopedEnv lock_wait("VANTELOR_PROFILE_LOCK_WAIT_MS", std::to_string(wait.count()).c_str());
    const std::string container = base.str() + "/vantelor/plugin";
    // The databases are created before the holder exists, so their folder has to be made by hand.
    fs::create_directories(container);
    std::vector<std::string> paths;
    for (const char* name : {"film_profiles_1_4.db", "print_profiles_1_4.db", "camera_profile_1_4.db"}) {
        paths.push_back(container + "/" + name);
        // The connection is a temporary and closes at the end of the statement, leaving a real
        // database file with no lock of its own on it.
        SQLite::Database(paths.back(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");
    }
    const platform::UserHolder holder("plugin", 12);
    // Returns the read's error together with its duration. The steady clock keeps changes of the
    // system time out of the measurement.
    const auto timed = [](const std::function<Error()>& read) {
        const auto start = std::chrono::steady_clock::now();
        const Error error = read();
        return std::pair{error, std::chrono::steady_clock::now() - start};
    };
    const auto film = [&] { return holder.film_storage().get_profiles(-1).error; };
    const auto film_find = [&] { return holder.film_storage().find_profile("p", -1).error(); };
    const auto print = [&] { return holder.print_storage().get_profiles(-1).error; };
    const auto camera = [&] { return holder.camera_storage().find_profile("p", -1).error(); };
    const auto locked = [](const std::string& path) {
        return "Profile database " + path + " could not be read: database is locked";
    };

    // Kept behind pointers so that clear() can release all three locks at one point in the middle
    // of the test.
    std::vector<std::unique_ptr<test::LockHolder>> holders;
    for (const std::string& path : paths)
        holders.push_back(std::make_unique<test::LockHolder>(path));
    const auto [first, first_took] = timed(film);
    EXPECT_EQ(first.message(), locked(paths[0]));
    // Three quarters of the wait, not all of it, so that a wait ending slightly early does not
    // fail the test.
    EXPECT_GE(first_took, wait * 3 / 4);
    // Each lambda has a type of its own; wrapping them in std::function gives the pairs one common
    // type, as the braced list requires. The last pair reads the film database again, to show that
    // repeated reads do not wait either.
    for (const auto& [read, path] :
         {std::pair{std::function<Error()>(film_find), paths[0]}, std::pair{std::function<Error()>(print), paths[1]},
          std::pair{std::function<Error()>(camera), paths[2]}, std::pair{std::function<Error()>(film), paths[0]}}) {
        const auto [error, took] = timed(read);
        EXPECT_EQ(error.message(), locked(path));
        // A second full wait would take about 1000 ms, twice this limit.
        EXPECT_LT(took, wait / 2) << path;
    }
    holders.clear();
    // Only the lock message is ruled out. The files hold nothing but the table t, so a read may
    // still report another error. These reads also matter for the next step, because they end the
    // state in which a lock is answered at once.
    for (const auto& read :
         {std::function<Error()>(film), std::function<Error()>(print), std::function<Error()>(camera)})
        EXPECT_EQ(read().message().find("locked"), std::string::npos);

    // Locks the camera database alone, after all three have been read without a lock, so the full
    // wait must apply again.
    test::LockHolder again(paths[2]);
    const auto [error, took] = timed(camera);
    EXPECT_EQ(error.message(), locked(paths[2]));
    EXPECT_GE(took, wait * 3 / 4) << "a lock met after the databases were read again is waited for";
}
