// The sibling-tool commands against fake applications at the bundle's application paths: shell scripts
// that record their arguments, their environment and the effect-state file they were given.

#include "vantelor/ofx/sibling_commands.h"

#include "profiles/scratch_folder.h"
#ifdef VANTELOR_CPU_LAYER
#include "processing/table_fixture.h"

#include <vantelor/processing/profile_cache.h>

#include <cuda.h>
#include <cuda_runtime.h>
#endif

#include <vantelor/platform/paths.h>
#include <vantelor/profiles/user_holder.h>
#include <vantelor/states/state_file.h>

#include "ofxsImageEffect.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/resource.h>

// This test links the support layer, which asks every binary for its effects: it has none.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace vantelor::ofx {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScratchFolder;

// Handed to both applications as the container's name, and the beginning of the state file's name.
constexpr const char* identifier = "org.vantelor.test.sibling";

// Each test gets a fresh scratch folder and context. It installs the fake applications it wants,
// calls a command, and reads back what the script recorded and what was reported.
class SiblingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blanks show that paths reach the application as single arguments, not split by a
        // shell.
        context.bundle_folder = folder / "bundle with blanks";
        // Ends in a slash because the state file's name is appended to it directly.
        context.temp_folder = folder / "temp" + "/";
        context.user = std::make_shared<platform::UserHolder>(identifier, 0);
        context.feature_mask = 0x605;
        context.title = "Vantelor Halation 7.3.11";
        // Collects the reports in order; a command that succeeds leaves the list empty.
        context.report = [this](const std::string& text) { reports.push_back(text); };
    }

    /// Places the recording application at `path`: it writes its arguments (NUL-separated) and
    /// environment and copies the effect-state file it is given, then exits with FAKE_EXIT (else 0).
    void install(const std::string& path)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\nout='" << folder.str() << "'\n"
                            << R"(
for a in "$@"; do printf '%s\0' "$a"; done > "$out/args"
env > "$out/env"
previous=
for a in "$@"; do
    if [ "$previous" = --profile-state-file ]; then cp "$a" "$out/state"; fi
    previous=$a
done
exit ${FAKE_EXIT:-0}
)";
        // The stream above is a temporary and closes at the end of its statement, so the script is
        // complete on disk before it is made executable and run.
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string generator() const { return platform::lut_generator_path(context.bundle_folder); }
    std::string fetcher() const { return platform::profile_fetcher_path(context.bundle_folder); }

    // A file that does not exist reads as an empty string, so tests check separately whether the
    // application ran.
    std::string read(const std::string& name) const
    {
        std::ifstream file(folder / name);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The script writes this file before anything else, so its presence means the application was
    // started.
    bool ran() const { return fs::exists(folder / "args"); }
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> list;
        std::istringstream text(read("args"));
        // Splitting at NUL keeps blanks and line breaks inside an argument. The NUL after the last
        // argument adds no empty entry.
        for (std::string argument; std::getline(text, argument, '\0');)
            list.push_back(argument);
        return list;
    }
    /// The files left in the temporary folder.
    std::vector<std::string> temp_files() const
    {
        std::vector<std::string> names;
        // A folder that was never made counts as empty.
        if (fs::exists(context.temp_folder))
            for (const auto& entry : fs::directory_iterator(context.temp_folder))
                names.push_back(entry.path().filename().string());
        return names;
    }
    std::string report_for(const char* prefix, const std::string& error, const std::string& executable) const
    {
        // The full text of a report: the tool's prefix, the error, then the path of the
        // application, with its blanks and line breaks.
        return prefix + error + " \n\nVantelor installation path: " + executable + " \n\n";
    }

    // Must stay the first member: the environment setting below is built from its path, and on the
    // way out the setting is undone before the folder goes.
    ScratchFolder folder;
    // Points the user's local folder into the scratch folder, so the tests do not touch the real
    // one.
    ScopedEnv local{"VANTELOR_USER_LOCAL", (folder / "user").c_str()};
    SiblingCommandContext context;
    std::vector<std::string> reports;
    State state;
};

TEST_F(SiblingCommands, LutGeneratorReadsTheSettingsFromAStateFileThatLivesAsLongAsTheRun)
{
    install(generator());
    state.halation_options.present = true;
    // Removes the variable for this test, so the value found in the script's environment at the
    // end can only come from the command.
    ScopedEnv scale("QT_SCALE_FACTOR", nullptr);
    open_lut_generator(context, state);
    ASSERT_EQ(reports, std::vector<std::string>{});

    const std::vector<std::string> list = arguments();
    // Guards the index below: the eleven arguments end with the state file at index 9 and the
    // scale flag at 10.
    ASSERT_EQ(list.size(), 11u);
    const std::string state_file = list[9];
    // The state file's name differs from run to run, so it is taken from the list itself here; its
    // form is checked next.
    EXPECT_EQ(list, (std::vector<std::string>{"-c", identifier, "--title", "Vantelor LUT Generator", "--gpu-lib-path",
                                              platform::fatbin_path(context.bundle_folder), "--installation-path",
                                              context.bundle_folder, "--profile-state-file", state_file,
                                              "--scale-mode-off"}));
    // The dots in the folder's path are escaped so that they match only dots. The name is the
    // identifier, ten digits and six word characters.
    EXPECT_TRUE(
        std::regex_match(state_file, std::regex(std::regex_replace(context.temp_folder, std::regex(R"([.])"), R"(\.)") +
                                                R"(org\.vantelor\.test\.sibling_[0-9]{10}_\w{6}\.vtpreset)")))
        << state_file;
    std::ostringstream expected;
    ASSERT_FALSE(states::write_state_file(state, expected, context.user));
    // The script made its copy while it ran, which is why the content can still be read after the
    // original is gone.
    EXPECT_EQ(read("state"), expected.str()) << "the file was complete while the generator ran";
    EXPECT_EQ(temp_files(), std::vector<std::string>{}) << "and is gone after";
    // The line breaks on both sides make the whole line match, not a longer name or value that
    // contains it.
    EXPECT_NE(read("env").find("\nQT_SCALE_FACTOR=1\n"), std::string::npos);
}

TEST_F(SiblingCommands, TwoExportsInOneSecondUseTwoFiles)
{
    install(generator());
    open_lut_generator(context, state);
    // Has to be read before the second run, which overwrites the recorded arguments.
    const std::string first = arguments().at(9);
    open_lut_generator(context, state);
    const std::string second = arguments().at(9);
    EXPECT_EQ(reports, std::vector<std::string>{});
    // The first file has been removed by the time the second name is chosen, so the names must
    // differ by themselves and not because one was found taken.
    EXPECT_NE(first, second);
}

TEST_F(SiblingCommands, MissingApplicationsAreReportedByName)
{
    const std::string missing = "the application is missing or cannot be run";
    // Nothing is installed, so both commands must find that out before they start anything.
    open_lut_generator(context, state);
    open_profile_fetcher(context);
    EXPECT_EQ(reports, (std::vector<std::string>{report_for("LUT Generator: ", missing, generator()),
                                                 report_for("Profile fetcher: ", missing, fetcher())}));
    // The generator looks for its application before it makes the folder or the state file.
    EXPECT_FALSE(fs::exists(context.temp_folder)) << "nothing is written";
}

TEST_F(SiblingCommands, WithoutUserHolderTheGeneratorReportsAndTheFetcherIsSilent)
{
    install(generator());
    install(fetcher());
    // Both applications are in place, so the missing user holder is all that can stop the
    // commands.
    context.user.reset();
    open_lut_generator(context, state);
    open_profile_fetcher(context);
    EXPECT_EQ(reports, std::vector<std::string>{report_for("LUT Generator: ", "user container error", generator())});
    EXPECT_FALSE(ran());
}

TEST_F(SiblingCommands, AStateFileThatCannotBeWrittenStopsTheExport)
{
    install(generator());
    {
        SCOPED_TRACE("a file where the temporary folder should be");
        context.temp_folder = folder / "blocked" + "/";
        // A plain file at the folder's path makes its creation fail with "File exists".
        std::ofstream(folder / "blocked") << "x";
        open_lut_generator(context, state);
        ASSERT_EQ(reports.size(), 1u);
        // Searching backwards from position 0 can match only there, so the check means "begins
        // with" and leaves the rest of the text open.
        EXPECT_EQ(reports[0].rfind("LUT Generator: Temporary folder " + context.temp_folder +
                                       " could not be made: File exists \n\nVantelor installation path: ",
                                   0),
                  0u)
            << reports[0];
        EXPECT_FALSE(ran());
    }
    {
        SCOPED_TRACE("a full disk: at most 16 bytes may be written");
        context.temp_folder = folder / "temp" + "/";
        reports.clear();
        struct sigaction ignore {
        }, previous_action{};
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write fail with an error that the command can report.
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous_action), 0);
        rlimit previous_limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
        rlimit small = previous_limit;
        // Only the soft limit is lowered; the hard one stays, so the old value can be restored
        // without special rights.
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for every file this process writes, so it is lifted right after the
        // call, before the checks can print anything.
        open_lut_generator(context, state);
        ::setrlimit(RLIMIT_FSIZE, &previous_limit);
        ::sigaction(SIGXFSZ, &previous_action, nullptr);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("LUT Generator: ", 0), 0u);
        EXPECT_NE(reports[0].find("could not be written"), std::string::npos) << reports[0];
        EXPECT_FALSE(ran()) << "no application is started on a partial file";
        EXPECT_EQ(temp_files(), std::vector<std::string>{}) << "the partial file is removed";
    }
}

TEST_F(SiblingCommands, AnApplicationThatFailsIsReportedAndTheStateFileStillRemoved)
{
    install(generator());
    // The script inherits this variable and uses it as its exit code.
    ScopedEnv fail("FAKE_EXIT", "3");
    open_lut_generator(context, state);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("LUT Generator: The application ended with exit code 3: " + generator(), 0), 0u)
        << reports[0];
    EXPECT_NE(reports[0].find(" \n\nVantelor installation path: " + generator() + " \n\n"), std::string::npos);
    // The copy proves that the application had received the state file before it failed, so the
    // removal below is of a file that was really in use.
    EXPECT_TRUE(fs::exists(folder / "state"));
    EXPECT_EQ(temp_files(), std::vector<std::string>{});
}

TEST_F(SiblingCommands, ProfileFetcherArguments)
{
    install(fetcher());
    struct Case {
        const char* test_mode;  // VANTELOR_TEST_MODE_PROFILES, null: unset
        std::uint32_t mask;
        std::vector<std::string> flags;
    };
    // 0x645 is 0x605 + 0x40, and it is the bit 0x40 that drops the print-media flag. The
    // published-mode flag depends on whether the variable is set at all: an empty value and "0"
    // add it too.
    const Case cases[] = {
        {nullptr, 0x605, {"--disable-print-media"}},
        {"", 0x605, {"--published-mode", "--disable-print-media"}},
        {"0", 0x605, {"--published-mode", "--disable-print-media"}},
        {nullptr, 0x645, {}},
        {"1", 0x40, {"--published-mode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.test_mode ? c.test_mode : "unset") + " " + std::to_string(c.mask));
        ScopedEnv test_mode("VANTELOR_TEST_MODE_PROFILES", c.test_mode);
        ScopedEnv scale("QT_SCALE_FACTOR", nullptr);
        context.feature_mask = c.mask;
        // Deletes the last round's record, so a round in which nothing starts cannot pass on old
        // arguments.
        fs::remove(folder / "args");
        open_profile_fetcher(context);
        std::vector<std::string> expected = {"--container", identifier, "--title", "Vantelor Halation 7.3.11",
                                             "--scale-mode-off"};
        // The optional flags follow the fixed arguments, the published mode first.
        expected.insert(expected.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(arguments(), expected);
        EXPECT_NE(read("env").find("\nQT_SCALE_FACTOR=1\n"), std::string::npos);
    }
    EXPECT_EQ(reports, std::vector<std::string>{});
}

#ifdef VANTELOR_CPU_LAYER
TEST_F(SiblingCommands, ProfilesBuiltBeforeTheFetcherAreBuiltAnewAfterIt)
{
    install(fetcher());
    CUcontext gpu = nullptr;
    cudaStream_t stream = nullptr;
    // The profiles are built on a stream, so a context and then a stream have to exist before the
    // caches are asked.
    ASSERT_EQ(cuCtxCreate(&gpu, 0, 0), CUDA_SUCCESS);
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    const std::string camera = folder / "camera.xmp", film = folder / "film.xmp", cache = folder / "cache";
    const auto table = test::table_png(2);
    // The two packets differ in kind: the camera profile holds the table once, the film profile
    // three times.
    test::write_file(camera, test::profile_packet({table}, true));
    test::write_file(film, test::profile_packet({table, table, table}, false));
    const ColorSpace space;
    {
        const auto camera_before = camera_profile_cache().get(stream, camera, cache, space, 2);
        const auto film_before = film_profile_cache().get(stream, film, cache, space, 2);
        ASSERT_TRUE(camera_before && film_before);
        // Asking again with the same arguments must return the same object. Without this, the
        // inequality after the fetcher would prove nothing about the fetcher.
        ASSERT_EQ(camera_profile_cache().get(stream, camera, cache, space, 2), camera_before);
        ASSERT_EQ(film_profile_cache().get(stream, film, cache, space, 2), film_before);

        open_profile_fetcher(context);
        EXPECT_TRUE(ran());
        EXPECT_EQ(reports, std::vector<std::string>{});
        // The files have not changed, so a new object can only mean that running the fetcher
        // emptied the cache.
        EXPECT_NE(camera_profile_cache().get(stream, camera, cache, space, 2), camera_before);
        EXPECT_NE(film_profile_cache().get(stream, film, cache, space, 2), film_before);
    }
    // The profiles live on this stream, whose address a later stream may get again.
    camera_profile_cache().clear();
    // Both caches are emptied while the stream and the context still exist; these are then
    // destroyed in the reverse order of their creation.
    film_profile_cache().clear();
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cuCtxDestroy(gpu), CUDA_SUCCESS);
}
#endif

}  // namespace
}  // namespace vantelor::ofx
