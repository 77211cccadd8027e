// The user's container folder and the paths below it, under a temporary VANTELOR_USER_LOCAL.

#include "scratch_folder.h"

#include <vantelor/profiles/camera/ProfileStorage.h>
#include <vantelor/profiles/film/ProfileStorage.h>
#include <vantelor/profiles/user_holder.h>

#include <vantelor/platform/files.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vantelor;
using vantelor::test::ScopedEnv;
using vantelor::test::ScratchFolder;

namespace fs = std::filesystem;

TEST(UserHolder, MakesTheContainerFolderAndComposesTheLutFolders)
{
    ScratchFolder base;
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    const platform::UserHolder holder("org.example.halation.v7", 12);

    const std::string container = base.str() + "/vantelor/org.example.halation.v7";
    EXPECT_EQ(holder.identifier(), "org.example.halation.v7");
    EXPECT_EQ(holder.container_folder(), container);
    EXPECT_TRUE(fs::is_directory(container));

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
    for (const Case& c : {Case{12, true, true}, Case{8, true, false}, Case{4, false, true}}) {
        const platform::UserHolder holder("id" + std::to_string(c.flags), c.flags);
        EXPECT_EQ(holder.camera_storage().read_only(), c.camera) << c.flags;
        EXPECT_EQ(holder.film_storage().read_only(), c.film) << c.flags;
        EXPECT_EQ(holder.print_storage().read_only(), c.film) << c.flags;
        EXPECT_EQ(holder.film_storage().db_path(), holder.container_folder() + "/film_profiles_1_4.db");
        EXPECT_EQ(holder.print_storage().db_path(), holder.container_folder() + "/print_profiles_1_4.db");
        EXPECT_EQ(holder.camera_storage().db_path(), holder.container_folder() + "/camera_profile_1_4.db");
    }
}

TEST(UserHolder, EmptyVariableBehavesAsUnset)
{
    ScratchFolder data;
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
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(platform::user_container_base(), "/home/someone/.local/share");
    }
    // Without HOME: the home of the user's entry in the password database (else the temporary folder).
    ScopedEnv home("HOME", nullptr);
    const std::string base = platform::user_container_base();
    EXPECT_NE(base.find_first_not_of('/'), std::string::npos) << base;
    EXPECT_EQ(base, platform::local_data_folder());
}

TEST(UserHolder, PathsAreFixedAtConstruction)
{
    ScratchFolder base, other;
    ScopedEnv local("VANTELOR_USER_LOCAL", base.str().c_str());
    const platform::UserHolder holder("plugin", 12);
    ::setenv("VANTELOR_USER_LOCAL", other.str().c_str(), 1);
    EXPECT_EQ(holder.container_folder(), base.str() + "/vantelor/plugin");
    EXPECT_EQ(holder.film_lut_cache_folder(), base.str() + "/vantelor/plugin/LUTs/film/cache");
}

TEST(UserHolder, AContainerThatCannotBeMadeStillGivesStorages)
{
    ScratchFolder base;
    const std::string blocker = base / "file";
    {
        std::ofstream(blocker) << "x";
    }
    ScopedEnv local("VANTELOR_USER_LOCAL", blocker.c_str());  // a file where a folder must go
    const platform::UserHolder holder("plugin", 12);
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
    for (platform::film::ProfileStorage* storage :
         {&holder.film_storage(), static_cast<platform::film::ProfileStorage*>(&holder.print_storage())}) {
        const Listing<std::string> listing = storage->get_profiles(-1);
        EXPECT_TRUE(listing.items.empty()) << storage->db_name();
        EXPECT_FALSE(listing.error) << listing.error.message();
        EXPECT_EQ(storage->find_profile("p", -1).error().code.value(), 602) << storage->db_name();
    }
    platform::camera::ProfileStorage& camera = holder.camera_storage();
    for (const Error& error :
         {camera.get_vendors().error, camera.get_models("v").error, camera.get_profiles("v", "m", -1).error})
        EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(camera.find_profile("p", -1).error().code.value(), 602);
    EXPECT_TRUE(fs::is_empty(holder.container_folder()));
}
