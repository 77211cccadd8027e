#pragma once
// Starts a sibling application of the bundle, waits for it to end and calls a completion. On POSIX the
// application is started with posix_spawn and an argument vector (no shell ever reads the arguments) in
// the caller's environment, and reaped with waitpid.

#include "vantelor/platform/error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantelor::platform {

/// Called once a run ends: (process id, exit code) after the application ran (the exit code is the
/// negated signal number when a signal ended it), (-1, -1) when it could not be started.
using LaunchCompletion = std::function<void(int, int)>;

class LauncherProtocol {
public:
    /// Stores the application path when the file exists and may be read and run; otherwise keeps the
    /// previous one and fails with 602.
    virtual Error set_executable(const std::string& path) = 0;
    /// The arguments after the application path, each passed as it stands (blanks and quotes included).
    virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
    /// Starts the application and waits for it to end (always, whatever `wait`), then calls the
    /// completion. Fails with 500 when it cannot be started, exits with a code other than 0 or is ended by
    /// a signal.
    virtual Error run(bool wait) = 0;
    /// Replaces the completion; a run in progress keeps the one it started with.
    virtual void set_completion(LaunchCompletion completion) = 0;
    /// Always -1: no operation changes it.
    virtual int status() const = 0;
    virtual ~LauncherProtocol() = default;
};

/// The launcher callers use: forwards to the platform's implementation.
class Launcher final : public LauncherProtocol {
public:
    Launcher();
    ~Launcher() override;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    Error set_executable(const std::string& path) override;
    void set_arguments(const std::vector<std::string>& arguments) override;
    Error run(bool wait) override;
    void set_completion(LaunchCompletion completion) override;
    int status() const override;

private:
    std::unique_ptr<LauncherProtocol> impl_;
};

}  // namespace vantelor::platform
