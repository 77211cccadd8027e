/*
 * Checks that resource paths are built from the bundle folder in use, that naming another folder
 * redirects them, and that backslashes become slashes.
 */
#include "vantelor/platform/paths.h"
#include "vantelor/platform/string_hash.h"

#include <gtest/gtest.h>

using namespace vantelor::platform;

TEST(Paths, KernelModuleLiesInTheBundleResources)
{
    // Starts non-empty, so that appending to the argument instead of overwriting it would show.
    std::string path = "previous";
    EXPECT_EQ(&default_fatbin_path(path), &path);
    EXPECT_EQ(path, bundle_folder() + "/Contents/Resources/default.fatbin");
    EXPECT_NE(bundle_folder().find("VantelorHalationCuda_x86_64_v7.ofx.bundle"), std::string::npos);
}

TEST(Paths, TheBundleInUseIsTheInstalledOneUntilAnotherIsNamed)
{
    EXPECT_EQ(bundle_folder(), installed_bundle_folder());
    use_bundle_folder("/elsewhere/Copy.ofx.bundle");
    std::string path;
    EXPECT_EQ(default_fatbin_path(path), "/elsewhere/Copy.ofx.bundle/Contents/Resources/default.fatbin");
    EXPECT_EQ(installed_bundle_folder().find("/elsewhere"), std::string::npos);
    // The named folder outlives this test, so it is put back; otherwise later tests in the same
    // process would get paths under /elsewhere.
    use_bundle_folder(installed_bundle_folder());
}

TEST(Paths, LibrarySourceIsEmptyInThisBuild)
{
    std::string source = "stale";
    EXPECT_EQ(default_library_source(source), vantelor::string_hash(""));
    EXPECT_TRUE(source.empty());
}

TEST(Paths, NativePathTurnsBackslashes)
{
    EXPECT_EQ(native_path("Contents\\Resources\\multilut"), "Contents/Resources/multilut");
    EXPECT_EQ(native_path(""), "");
}
