/*
 * Runs the file helpers on real files in a folder of the test's own, and the path rules on
 * environment variables that are set for one scope and then put back. The helpers return an Error
 * that is true on failure, so EXPECT_FALSE on a call means that it succeeded. Cases about missing
 * permissions go through as_unprivileged_user, because root would be let through regardless.
 */
#include "vantelor/platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantelor;
using namespace vantelor::platform;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("vantelor_files_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed may have left a folder under the same process id and test name.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override
    {
        std::error_code ec;
        // A test may have taken the owner's write permission from the folder, and without it the
        // entries inside could not be deleted. The error codes keep the cleanup from throwing.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    std::string touch(const std::string& name)
    {
        const fs::path p = root / name;
        std::ofstream(p) << "x";
        return p.string();
    }
    fs::path root;
};

// Sets or unsets environment variables for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable, while "" sets it to an empty string; the cases below
    // depend on the difference.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied into a string, since the pointer from getenv may no longer hold the old value
        // once the variable is changed.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Runs `check` with ordinary permissions: as is for a normal user; under root in a child process that
// drops to the unprivileged "nobody" ids, since root bypasses permission bits. Returns check's verdict.
template <typename Check>
bool as_unprivileged_user(Check check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. The child reports through its exit status alone, 0 for true, 1 for false and 2
        // for ids not dropped, so a gtest check failing inside `check` would be lost to the
        // parent. It leaves by _exit to skip the exit handlers and buffers copied from the parent.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped ? (check() ? 0 : 1) : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FilesTest, AccessOfExistingAndMissingFiles)
{
    // The literal is split because a hex escape takes all hex digits that follow, and the "f" of
    // "fung" would become part of \xBC.
    const std::string file = touch("Pr\xC3\xBC"
                                   "fung.txt");
    for (int mode : {0, 2, 4, 6})
        EXPECT_FALSE(check_file_access(file, mode)) << mode;
    // A folder passes the check as a file does.
    EXPECT_FALSE(check_file_access(root.string(), 4));

    const std::string missing = (root / "d\xC3\xA9j\xC3\xA0_vu.cube").string();
    const Error e = check_file_access(missing, 4);
    EXPECT_EQ(e.code.value(), 605);
    EXPECT_EQ(e.message(), "Vantelor error: File " + missing + " could not be found or has no certain permissions");
    EXPECT_EQ(check_file_access("", 0).code.value(), 605);
}

TEST_F(FilesTest, AccessWithoutPermission)
{
    const std::string file = touch("locked");
    fs::permissions(file, fs::perms::none);
    fs::permissions(root, fs::perms::all);  // the folder is open; only the file is locked
    EXPECT_TRUE(as_unprivileged_user([&] { return check_file_access(file, 4).code.value() == 605; }));
    // Mode 0 asks only whether the file exists, so it succeeds on a file without a single
    // permission bit, where mode 4 is refused.
    EXPECT_TRUE(as_unprivileged_user([&] { return !check_file_access(file, 0); }));
}

TEST_F(FilesTest, CreateDirectories)
{
    const std::string nested = (root / "a" / "\xC3\xBC" / "c").string();
    EXPECT_FALSE(create_directories(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_FALSE(create_directories(nested));  // existing folders are success

    const std::string file = touch("plain_file");
    const Error onto_file = create_directories(file + "/child");
    EXPECT_EQ(onto_file.code.value(), 400);
    EXPECT_FALSE(onto_file.text.empty());
    // An existing path counts as success only when it is a folder; a plain file there is an error,
    // just like one in the middle of the path.
    EXPECT_EQ(create_directories(file).code.value(), 400);

    const Error empty = create_directories("");
    EXPECT_EQ(empty.code.value(), 400);
    EXPECT_FALSE(empty.text.empty());
}

TEST_F(FilesTest, CreateDirectoriesUnderReadOnlyFolder)
{
    // No one may write. The owner's bits matter when an ordinary user runs the test, the others'
    // bits when root does and the child has become "nobody".
    fs::permissions(root,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string denied = (root / "denied").string();
    EXPECT_TRUE(as_unprivileged_user([&] {
        const Error e = create_directories(denied);
        return e.code.value() == 400 && !e.text.empty();
    }));
}

TEST_F(FilesTest, UniqueFilesNeverShareAName)
{
    const std::string prefix = (root / "org.example_1700000000_").string();
    const expected<std::string> first = create_unique_file(prefix, ".vtpreset");
    const expected<std::string> second = create_unique_file(prefix, ".vtpreset");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const std::string& path : {*first, *second}) {
        EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
        // Six characters make the name unique, and ".vtpreset" has nine.
        EXPECT_EQ(path.size(), prefix.size() + 6 + 9) << path;
        EXPECT_TRUE(fs::is_regular_file(path));
        // Compared exactly: the owner may read and write, and group and others get nothing.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }

    // The folder of the prefix is not created on demand; the system's reason ends up in the error
    // text.
    const expected<std::string> nowhere = create_unique_file((root / "missing" / "x_").string(), ".vtpreset");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code.value(), 605);
    EXPECT_NE(nowhere.error().text.find("No such file or directory"), std::string::npos) << nowhere.error().text;
}

TEST(Environment, GetEnv)
{
    {
        ScopedEnv env("VANTELOR_TEST_VARIABLE", "/home/Bj\xC3\xB6rk/\xF0\x9F\x8E\x9E");
        EXPECT_EQ(get_env("VANTELOR_TEST_VARIABLE"), "/home/Bj\xC3\xB6rk/\xF0\x9F\x8E\x9E");
    }
    EXPECT_EQ(get_env("VANTELOR_TEST_VARIABLE"), "");
    // Set but empty reads the same as unset, so callers cannot tell the two apart.
    ScopedEnv empty("VANTELOR_TEST_VARIABLE", "");
    EXPECT_EQ(get_env("VANTELOR_TEST_VARIABLE"), "");
}

TEST(Environment, LogFilePathRule)
{
    struct Case {
        const char* logfile;
        const char* temp;
        const char* tmpdir;
        std::string expected;
    };
    // VANTELOR_LOGFILE is taken as the whole path; otherwise the fixed file name goes into TEMP,
    // then TMPDIR, then /tmp. An empty value counts as unset, so "" for both of the first two ends
    // at /tmp.
    const Case cases[] = {
        {"/var/log/vantelor.txt", "/ignored", nullptr, "/var/log/vantelor.txt"},
        {nullptr, "/scratch", "/ignored", "/scratch/VantelorPluginLog.txt"},
        {nullptr, nullptr, "/tmpdir", "/tmpdir/VantelorPluginLog.txt"},
        {nullptr, nullptr, nullptr, "/tmp/VantelorPluginLog.txt"},
        {"", "", nullptr, "/tmp/VantelorPluginLog.txt"},
    };
    for (const auto& c : cases) {
        // All three are set or unset in every round, so the values of the machine running the test
        // cannot decide a case.
        ScopedEnv logfile("VANTELOR_LOGFILE", c.logfile);
        ScopedEnv temp("TEMP", c.temp);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(impl::log_file_path_from_environment(), c.expected);
    }
    EXPECT_FALSE(log_file_path().empty());
}

TEST(Environment, LocalDataFolderIsNeverTheRoot)
{
    // Without HOME the user's home comes from the password database; where that names none either, the
    // temporary folder serves.
    const passwd* entry = ::getpwuid(::getuid());
    const std::string registered = entry && entry->pw_dir ? entry->pw_dir : "";
    // A home that is empty or made only of slashes counts as none: "/" gives "/scratch", while
    // "/home/x" gives "/home/x/.local/share".
    const std::string from_database =
        registered.find_first_not_of('/') == std::string::npos ? "/scratch" : registered + "/.local/share";
    struct Case {
        const char* xdg_data_home;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/data", "/home/someone", "/data"},
        {"relative/data", "/home/someone", "/home/someone/.local/share"},  // not a usable XDG value
        {"", "/home/someone", "/home/someone/.local/share"},
        {nullptr, nullptr, from_database},
        {nullptr, "", from_database},
        {nullptr, "/", from_database},
        {"", "//", from_database},
    };
    // Fixes the temporary folder for all cases; this is where the "/scratch" of the expectation
    // above comes from.
    ScopedEnv temp("TEMP", "/scratch");
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(local_data_folder(), c.expected)
            << (c.xdg_data_home ? c.xdg_data_home : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
