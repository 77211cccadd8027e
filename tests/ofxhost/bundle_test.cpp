/*
 * Checks how the host library finds, opens and refuses effect binaries, using real bundles on
 * disk. Here load_plugins is given a bundle folder or a binary inside one, and either returns the
 * plug-ins or throws a HostError whose text the tests examine. The refusal tests build broken
 * bundles in a temporary folder named after the process id, so test processes running side by side
 * do not collide, and remove it at the end. One test changes the working folder of the whole
 * process and puts it back before its assertions.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gain_fixture.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {
namespace {

namespace fs = std::filesystem;

TEST(Bundle, ListsTheEffectsOfABundleFolderOrBinary)
{
    Host host;
    const fs::path binary = fs::path(testing::kGainBundle) / "Contents" / "Linux-x86-64" / "TestGain.ofx";
    for (const fs::path& path : {fs::path(testing::kGainBundle), binary}) {
        auto plugins = load_plugins(host, path);
        // An assertion rather than an expectation, because plugins[0] below would read past the
        // end of an empty vector.
        ASSERT_EQ(plugins.size(), 1u) << path;
        EXPECT_EQ(plugins[0]->identifier(), "org.vantelor.test.gain");
        EXPECT_EQ(plugins[0]->version_major(), 1u);
        EXPECT_EQ(plugins[0]->version_minor(), 2u);
    }
}

// A binary named relative to the working folder, even without a slash, loads, and the effect learns its
// bundle's real folder.
TEST(Bundle, ABinaryNamedRelativeToTheWorkingFolder)
{
    Host host;
    const fs::path binaries = fs::path(testing::kGainBundle) / "Contents" / "Linux-x86-64";
    const fs::path before = fs::current_path();
    fs::current_path(binaries);
    std::vector<std::unique_ptr<Plugin>> plugins;
    // EXPECT_NO_THROW catches a failed load, so the restore on the next line still runs; otherwise
    // later tests would start in the wrong folder.
    EXPECT_NO_THROW(plugins = load_plugins(host, "TestGain.ofx"));
    fs::current_path(before);
    ASSERT_EQ(plugins.size(), 1u);
    // fs::absolute resolves a relative path against the working folder, so this comparison must
    // come after the restore.
    EXPECT_EQ(fs::path(plugins[0]->describe().props().get_string(kOfxPluginPropFilePath)),
              fs::absolute(testing::kGainBundle));
}

// A binary that exports OfxSetHost gets the host first, before it is asked for its plug-ins.
TEST(Bundle, HandsTheHostToOfxSetHostFirst)
{
    Host host;
    auto plugins = load_plugins(host, TEST_C_BUNDLE);
    ASSERT_FALSE(plugins.empty());
    // The same bytes opened again are the library the plug-ins were loaded from.
    const auto bundle = Bundle::open(TEST_C_BUNDLE);
    const auto set_host = reinterpret_cast<const OfxHost* (*)(int*)>(dlsym(bundle->library(), "ctest_set_host"));
    ASSERT_NE(set_host, nullptr);
    int before = 0;
    EXPECT_EQ(set_host(&before), host.ofx_host());
    EXPECT_TRUE(before) << "OfxSetHost came after OfxGetNumberOfPlugins";
}

TEST(Bundle, RefusesWhatIsNoBundleWithAClearMessage)
{
    const fs::path folder = fs::temp_directory_path() / ("ofxhost_bundle_test_" + std::to_string(::getpid()));
    fs::create_directories(folder / "Empty.ofx.bundle");
    // The layout is right, so the search finds a binary and the failure comes from loading it,
    // unlike Empty, which has no Contents folder at all.
    fs::create_directories(folder / "Text.ofx.bundle" / "Contents" / "Linux-x86-64");
    std::ofstream(folder / "Text.ofx.bundle" / "Contents" / "Linux-x86-64" / "Text.ofx") << "not a library";

    const struct {
        fs::path path;
        const char* message;
    } cases[] = {
        {folder / "Missing.ofx.bundle", "no OFX bundle at"},
        {folder / "Empty.ofx.bundle", "no OFX binary in"},
        {folder / "Text.ofx.bundle", "cannot load"},
    };
    Host host;
    for (const auto& c : cases) {
        try {
            load_plugins(host, c.path);
            // Does not throw, so the remaining cases still run.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    fs::remove_all(folder);
}

// A binary cut short is refused before the loader maps it: mapped, its missing pages fault the host.
TEST(Bundle, RefusesABinaryCutShortWithoutFaulting)
{
    const fs::path folder = fs::temp_directory_path() / ("ofxhost_cut_test_" + std::to_string(::getpid()));
    const fs::path binary = fs::path(testing::kGainBundle) / "Contents" / "Linux-x86-64" / "TestGain.ofx";
    const auto size = fs::file_size(binary);
    Host host;
    // A binary of 8000 bytes is cut to 100, 1000, 2000, 4000, 6000 and 7999 bytes; the last shows
    // that even one missing byte is enough for a refusal.
    for (const std::uintmax_t length : {std::uintmax_t{100}, size / 8, size / 4, size / 2, size * 3 / 4, size - 1}) {
        const fs::path bundle = folder / ("Cut" + std::to_string(length) + ".ofx.bundle");
        const fs::path cut = bundle / "Contents" / "Linux-x86-64" / ("Cut" + std::to_string(length) + ".ofx");
        fs::create_directories(cut.parent_path());
        fs::copy_file(binary, cut);
        // Only the copy is shortened, as the other tests load the original.
        fs::resize_file(cut, length);
        try {
            load_plugins(host, bundle);
            ADD_FAILURE() << length << " of " << size << " loaded";
        } catch (const HostError& e) {
            // The message must name the cut binary itself, not just its bundle.
            EXPECT_NE(std::string(e.what()).find("cannot load " + cut.string() + ": "), std::string::npos) << e.what();
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vantelor::ofxhost
