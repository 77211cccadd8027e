// The launcher against small shell scripts written here: what reaches the application (arguments,
// environment, descriptors, signal state), how its end is reported, and that nothing is left unreaped.

#include "vantelor/platform/launcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vantelor;
using namespace vantelor::platform;
namespace fs = std::filesystem;

namespace {

// Gives each test a folder that holds both the scripts it launches and what they write there
// through "$out". A test runs a script to its end and then reads those files to see what reached
// the application.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vantelor_launcher_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    /// An executable shell script in the test's folder, "$out" naming that folder.
    std::string script(const std::string& name, const std::string& body)
    {
        const fs::path path = root / name;
        // The stream is a temporary so that the file is closed before it is run: Linux refuses to
        // execute a file that is open for writing. The folder stands between single quotes, so its
        // path must not contain one.
        std::ofstream(path) << "#!/bin/sh\nout='" << root.string() << "'\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    /// A script that records its arguments (NUL-separated), environment and open files.
    std::string recorder()
    {
        // The blanks in the name test the path as well as the arguments. NUL separates the
        // arguments because it is the one character they cannot contain, while a newline is among
        // those tested. Without arguments the loop prints nothing, but the redirection still
        // empties the file.
        return script("tool with blanks", R"(for a in "$@"; do printf '%s\0' "$a"; done > "$out/args"
env > "$out/env"
for f in /proc/$$/fd/*; do readlink "$f"; done > "$out/fds"
exit 0
)");
    }

    // A file that does not exist reads as an empty string.
    std::string read(const std::string& name) const
    {
        std::ifstream file(root / name);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<std::string> recorded_arguments() const
    {
        std::vector<std::string> arguments;
        std::istringstream text(read("args"));
        // Each NUL ends one argument, so an empty argument between two NULs is kept and the last
        // NUL adds none.
        for (std::string argument; std::getline(text, argument, '\0');)
            arguments.push_back(argument);
        return arguments;
    }

    fs::path root;
};

/// True when the process is gone and reaped: no child of this process carries its id.
bool reaped(int pid)
{
    errno = 0;
    // WNOHANG keeps this from hanging on a child still running, for which waitpid returns 0. A
    // zombie would return its own id, so both give false.
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST_F(LauncherTest, ArgumentsReachTheApplicationUnchanged)
{
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(recorder()));
    // Each of these would be split, expanded, dropped or run if the arguments passed through a
    // shell on the way.
    const std::vector<std::string> arguments = {
        "-c", "a b", "\"quoted\"", "it's", "$HOME", "back\\slash\\", "", "*", "two\nlines", "; rm -rf /", "\xC3\xBC",
    };
    launcher.set_arguments(arguments);
    ASSERT_FALSE(launcher.run(true));
    EXPECT_EQ(recorded_arguments(), arguments);

    launcher.set_arguments({});
    ASSERT_FALSE(launcher.run(true));
    EXPECT_TRUE(recorded_arguments().empty()) << "the previous arguments are replaced";
}

TEST_F(LauncherTest, TheApplicationGetsTheEnvironmentOfTheMomentButNoHostDescriptors)
{
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable(recorder()));
    // A descriptor the host left inheritable.
    const fs::path held = root / "held by the host";
    // Opened without O_CLOEXEC, so it would survive exec unless the launcher sees to it.
    const int descriptor = ::open(held.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(descriptor, 0);
    ::setenv("VANTELOR_LAUNCH_PROBE", "set just before", 1);
    // The result is only stored here, because a failing ASSERT leaves the test at once and would
    // skip the two lines that undo the setup. The variable was set after set_executable, so
    // finding it shows that the environment is taken when the run starts.
    const Error result = launcher.run(true);
    ::unsetenv("VANTELOR_LAUNCH_PROBE");
    ::close(descriptor);
    ASSERT_FALSE(result) << result.message();
    EXPECT_NE(read("env").find("VANTELOR_LAUNCH_PROBE=set just before\n"), std::string::npos);
    // The recorder lists the targets of the shell's open descriptors, so the held file's path
    // would show up here.
    EXPECT_EQ(read("fds").find(held.string()), std::string::npos) << read("fds");
}

TEST_F(LauncherTest, TheApplicationStartsWithNoSignalBlockedOrIgnored)
{
    // The host blocks SIGTERM on its thread and ignores SIGPIPE; both would pass through exec. A shell
    // clears its mask itself, so the application here is cp copying its own status.
    Launcher launcher;
    ASSERT_FALSE(launcher.set_executable("/bin/cp"));
    launcher.set_arguments({"/proc/self/status", (root / "status").string()});
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {
    }, previous_pipe{};
    // Ignored signals stay ignored across exec, whereas handlers are reset to the default.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous_pipe), 0);
    // Signal state belongs to the whole test process and its thread, so it is restored before any
    // check can leave the test.
    const Error result = launcher.run(true);
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_FALSE(result) << result.message();

    const std::string status = read("status");
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    const std::size_t ignored = status.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos);
    // The label with its tab has 8 characters, and 16 hex digits follow. Signal n is bit n - 1, so
    // SIGPIPE, 13, is 0x1000.
    const unsigned long long mask = std::stoull(status.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST_F(LauncherTest, TheEndOfTheApplicationIsReportedAndReaped)
{
    struct Case {
        const char* body;
        bool fails;
        int code;  // the completion's second value
        const char* text;
    };
    // A normal end gives its exit code and a signal its negative number, so 3 and -15 cannot be
    // confused. Any code but 0 makes the run an error. In the last two scripts the shell kills
    // itself through $$.
    const Case cases[] = {
        {"exit 0\n", false, 0, ""},
        {"exit 3\n", true, 3, "The application ended with exit code 3: "},
        {"kill -TERM $$\n", true, -SIGTERM, "The application was ended by signal 15 (Terminated): "},
        {"kill -KILL $$\n", true, -SIGKILL, "The application was ended by signal 9 (Killed): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Launcher launcher;
        const std::string path = script("ends", c.body);
        ASSERT_FALSE(launcher.set_executable(path));
        launcher.set_arguments({"x y"});
        std::vector<std::pair<int, int>> calls;
        launcher.set_completion([&](int pid, int code) { calls.emplace_back(pid, code); });
        const Error result = launcher.run(true);
        EXPECT_EQ(static_cast<bool>(result), c.fails);
        if (c.fails) {
            EXPECT_EQ(result.code.value(), 500);
            // The command line follows the reason, with an argument that contains a blank put in
            // quotes.
            EXPECT_EQ(result.text, c.text + path + " \"x y\"");
        }
        // The completion has run exactly once by the time run(true) returns; the ASSERT also
        // guards the indexing below.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_GT(calls[0].first, 0);
        EXPECT_EQ(calls[0].second, c.code);
        EXPECT_TRUE(reaped(calls[0].first)) << "no zombie is left";
        // Once the application has ended, the launcher has no process to report on.
        EXPECT_EQ(launcher.status(), -1);
    }
}

TEST_F(LauncherTest, MissingOrUnrunnableApplicationsAreRefused)
{
    Launcher launcher;
    const std::string good = recorder();
    ASSERT_FALSE(launcher.set_executable(good));
    const std::string not_executable = (root / "plain").string();
    std::ofstream(not_executable) << "data";
    // In turn: nothing there, a folder, a file without execute permission, and an empty path.
    for (const std::string& path : {(root / "missing").string(), root.string(), not_executable, std::string()}) {
        const Error e = launcher.set_executable(path);
        EXPECT_EQ(e.code.value(), 602) << path;
        EXPECT_EQ(e.message(), "the application is missing or cannot be run");
    }
    // A refused path leaves the earlier choice in place. The recorder's "args" file proves that it
    // was this one that ran.
    ASSERT_FALSE(launcher.run(true)) << "the last accepted application runs";
    EXPECT_TRUE(fs::exists(root / "args"));
}

TEST_F(LauncherTest, AStartThatFailsCallsTheCompletionWithMinusOne)
{
    for (const bool vanished : {true, false}) {
        SCOPED_TRACE(vanished ? "removed after the check" : "not a program");
        Launcher launcher;
        const std::string path = script("gone", "exit 0\n");
        ASSERT_FALSE(launcher.set_executable(path));
        // Both changes come after set_executable has accepted the path. Overwriting keeps the
        // execute permission, so the second file still looks runnable and fails only when the
        // system finds no program format in it.
        if (vanished)
            fs::remove(path);
        else
            std::ofstream(path) << "neither a script nor a binary\n";
        std::vector<std::pair<int, int>> calls;
        launcher.set_completion([&](int pid, int code) { calls.emplace_back(pid, code); });
        const Error result = launcher.run(true);
        EXPECT_EQ(result.code.value(), 500);
        // rfind from position 0 tests whether the text starts this way; the system's reason in the
        // brackets is left open.
        EXPECT_EQ(result.text.rfind("Starting the application failed (", 0), 0u) << result.text;
        EXPECT_NE(result.text.find(") for " + path), std::string::npos) << result.text;
        // The completion is called on this path too, once, with -1 in place of both the process id
        // and the code.
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{-1, -1}}));
    }
}

TEST_F(LauncherTest, WaitsWhenTheHostIgnoresItsChildren)
{
    // With SIGCHLD ignored the system reaps the application itself; the run must still wait for its end.
    Launcher launcher;
    // The pause gives a run that does not wait the time to return before "done" is written, so the
    // check at the end would fail.
    ASSERT_FALSE(launcher.set_executable(script("slow", "sleep 0.2\necho done > \"$out/done\"\nexit 4\n")));
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const Error result = launcher.run(true);
    ::sigaction(SIGCHLD, &previous, nullptr);
    // The script exits with 4, which would otherwise be an error, but the system has already
    // discarded the status, and the run reports success.
    EXPECT_FALSE(result) << "the exit code is unknown then";
    EXPECT_EQ(read("done"), "done\n");
}

}  // namespace
