/*
 * Starts an application with posix_spawn, waits for it to end and reports how it ended. Launcher
 * forwards its calls to a PosixLauncher, which keeps the executable, the arguments and the
 * completion between runs. set_executable has to succeed before run, since spawn refuses an empty
 * path. The completion, if set, is called before run returns; a failed start, a nonzero exit code
 * or a fatal signal also comes back as an Error.
 */
#include "vantelor/platform/launcher.h"

#include "vantelor/platform/paths.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; spawn passes it on, so the child gets the host's
// environment.
extern char** environ;

namespace vantelor::platform {

namespace {

class PosixLauncher final : public LauncherProtocol {
public:
    Error set_executable(const std::string& path) override
    {
        const std::string native = native_path(path);
        struct stat info {};
        // The S_ISREG test turns away folders, whose execute bit would pass the access test; stat
        // follows links, so a link to a regular file is accepted.
        if (path.empty() || ::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            ::access(native.c_str(), R_OK | X_OK) != 0)
            return {ErrorCode::not_found, "the application is missing or cannot be run"};
        // Stored only after the checks, so a failed call leaves an earlier executable in place.
        executable_ = native;
        return {};
    }

    void set_arguments(const std::vector<std::string>& arguments) override { arguments_ = arguments; }

    // Blocks until the application has ended, whatever the argument.
    Error run(bool /*wait*/) override
    {
        // Works on a copy, so a completion that calls set_completion does not replace the function
        // while it is running.
        const LaunchCompletion completion = completion_;
        pid_t pid = -1;
        if (const int failure = spawn(pid)) {
            if (completion)
                completion(-1, -1);
            return {ErrorCode::process_failed, "Starting the application failed (" +
                                                   std::string(std::strerror(failure)) + ") for " + command_line()};
        }
        int wait_status = 0;
        pid_t waited = -1;
        // A signal handled by the host can interrupt the wait while the child still runs; EINTR
        // therefore means waiting again, not failure.
        do
            waited = ::waitpid(pid, &wait_status, 0);
        while (waited == -1 && errno == EINTR);

        Error result;
        int code = 0;
        // waitpid fails (ECHILD) only when the host lets the system reap its children (SIGCHLD ignored);
        // it has still waited for the end, whose code is then unknown.
        if (waited == pid && WIFEXITED(wait_status)) {
            code = WEXITSTATUS(wait_status);
            if (code != 0)
                result = {ErrorCode::process_failed,
                          "The application ended with exit code " + std::to_string(code) + ": " + command_line()};
        } else if (waited == pid && WIFSIGNALED(wait_status)) {
            const int signal = WTERMSIG(wait_status);
            const char* name = ::sigdescr_np(signal);
            // Negated to keep signals apart from exit codes, which run from 0 to 255: signal 9 is
            // reported as -9. A failed start reports -1 too, but with -1 as the pid.
            code = -signal;
            result = {ErrorCode::process_failed, "The application was ended by signal " + std::to_string(signal) +
                                                     " (" + (name ? name : "unknown") + "): " + command_line()};
        }
        if (completion)
            completion(static_cast<int>(pid), code);
        return result;
    }

    void set_completion(LaunchCompletion completion) override { completion_ = std::move(completion); }

    int status() const override { return status_; }

private:
    /// Starts the application with a clean signal state and none of the host's descriptors beyond the
    /// standard three; returns 0 or the error number.
    int spawn(pid_t& pid) const
    {
        if (executable_.empty())
            return ENOENT;
        std::vector<char*> argv;
        // The casts only fit the C signature; posix_spawn does not change the strings. The
        // pointers borrow from executable_ and arguments_, which must stay unchanged until the
        // spawn returns.
        argv.push_back(const_cast<char*>(executable_.c_str()));
        for (const std::string& argument : arguments_)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (int failure = ::posix_spawn_file_actions_init(&actions))
            return failure;
        // The file actions are already initialised here, so this early return has to destroy them
        // itself.
        if (int failure = ::posix_spawnattr_init(&attributes)) {
            ::posix_spawn_file_actions_destroy(&actions);
            return failure;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // From here the first failure skips the later steps, the start included, yet still reaches
        // both destroy calls below.
        int failure = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (failure == 0)
            failure = ::posix_spawnattr_setsigmask(&attributes, &none);
        if (failure == 0)
            failure = ::posix_spawnattr_setsigdefault(&attributes, &all);
        // The mask and the default set count only with these flags; without them the child would
        // inherit the signals that the host blocks or ignores.
        if (failure == 0)
            failure = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (failure == 0)
            failure = ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        return failure;
    }

    /// The command line as a person reads it in a message: the path, then each argument in quotes.
    std::string command_line() const
    {
        // For messages only: quotes inside an argument are not escaped, and the child receives the
        // argv array, not this text.
        std::string line = executable_;
        for (const std::string& argument : arguments_)
            line += " \"" + argument + "\"";
        return line;
    }

    std::string executable_;
    std::vector<std::string> arguments_;
    const int status_ = -1;
    LaunchCompletion completion_;
};

}  // namespace

Launcher::Launcher() : impl_(std::make_unique<PosixLauncher>()) {}

Launcher::~Launcher() = default;

Error Launcher::set_executable(const std::string& path)
{
    return impl_->set_executable(path);
}

void Launcher::set_arguments(const std::vector<std::string>& arguments)
{
    impl_->set_arguments(arguments);
}

Error Launcher::run(bool wait)
{
    return impl_->run(wait);
}

void Launcher::set_completion(LaunchCompletion completion)
{
    impl_->set_completion(std::move(completion));
}

int Launcher::status() const
{
    return impl_->status();
}

}  // namespace vantelor::platform
