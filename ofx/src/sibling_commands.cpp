/*
 * Starts the LUT generator and the profile fetcher as separate applications and blocks until each
 * ends. run_application holds the shared path: it sets the executable, lets a prepare callback
 * fill in the arguments and the completion handler, runs the launcher, and turns errors and
 * exceptions into reports. The LUT generator receives the effect's State through a temporary file
 * that StateFile owns; the fetcher needs only arguments, and its completion empties the profile
 * caches.
 */
#include "vantelor/ofx/sibling_commands.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/launcher.h>
#include <vantelor/platform/paths.h>
#include <vantelor/processing/profile_cache.h>
#include <vantelor/profiles/user_holder.h>
#include <vantelor/states/state_file.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>

namespace vantelor::ofx {

namespace {

constexpr std::uint32_t print_media_bit = 0x40;

/// The report of a failed command: the tool's prefix, the error and the application it concerns.
std::string failure_report(const char* prefix, const std::string& error, const std::string& executable)
{
    return prefix + error + " \n\nVantelor installation path: " + executable + " \n\n";
}

/// An effect-state file, removed when the command that wrote it ends, however it ends.
class StateFile {
public:
    // Takes over a file that already exists. Copying is deleted because the copy's destructor
    // would remove the file while the other object still refers to it.
    explicit StateFile(std::string path) : path_(std::move(path)) {}
    ~StateFile() { remove(); }
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    const std::string& path() const { return path_; }
    void remove()
    {
        // Removing a file that is already gone is no error, so the completion handler and the
        // destructor may both call this. The error_code overload also keeps the destructor from
        // throwing.
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(path_), ignored);
    }

private:
    std::string path_;
};

/// Writes the state into a new file of the temporary folder. A file that is not complete is removed and
/// its error returned.
expected<std::unique_ptr<StateFile>> write_effect_state(const SiblingCommandContext& context, const State& state)
{
    if (Error made = platform::create_directories(context.temp_folder))
        return unexpected(
            Error(made.code, "Temporary folder " + context.temp_folder + " could not be made: " + made.message()));
    // temp_folder is joined without a separator, so it must end in one for the file to lie inside
    // it. context.user must not be null; open_lut_generator checks that first.
    const std::string prefix =
        context.temp_folder + context.user->identifier() + "_" + std::to_string(std::time(nullptr)) + "_";
    expected<std::string> path = platform::create_unique_file(prefix, ".vtpreset");
    if (!path)
        return unexpected(path.error());
    // Ownership starts before the first byte is written, so both error returns below delete the
    // partial file.
    auto state_file = std::make_unique<StateFile>(*path);
    std::ofstream stream(*path, std::ios::binary | std::ios::trunc);
    if (Error failed = states::write_state_file(state, stream, context.user))
        return unexpected(failed);
    // Closing flushes the buffer, and a full disk may show only then, so the stream is tested
    // after the close rather than before.
    stream.close();
    if (!stream)
        return unexpected(Error(ErrorCode::exception, "Effect-state file " + *path + " could not be written"));
    return state_file;
}

/// Runs the application at `executable` as `prepare` sets it up and waits for it; every failure is
/// reported under `prefix`. `prepare` (launcher, fail) returns false to stop, having reported what it must
/// through `fail`.
template <class Prepare>
void run_application(const SiblingCommandContext& context, const char* prefix, const std::string& executable,
                     Prepare&& prepare)
{
    // Errors reported through fail name the executable's path; those that arrive as exceptions
    // carry only the prefix and their text.
    const auto fail = [&](const std::string& error) { context.report(failure_report(prefix, error, executable)); };
    try {
        platform::Launcher launcher;
        if (Error missing = launcher.set_executable(executable))
            return fail(missing.message());
        // A false result ends the run without a further report, so prepare must have called fail
        // itself if the user is to hear of it.
        if (!prepare(launcher, fail))
            return;
        // The application inherits the host's environment; the variable stays set in the host.
        ::setenv("QT_SCALE_FACTOR", "1", 1);
        if (Error failed = launcher.run(true))
            fail(failed.message());
    } catch (const std::exception& e) {
        context.report(prefix + std::string(e.what()));
    } catch (...) {
        context.report(prefix + std::string("unknown error"));
    }
}

}  // namespace

void open_lut_generator(const SiblingCommandContext& context, const State& state)
{
    // Declared outside the callback so that the file lives until run_application has returned. A
    // StateFile local to the callback would delete it before the application starts.
    std::unique_ptr<StateFile> state_file;
    run_application(context, "LUT Generator: ", platform::lut_generator_path(context.bundle_folder),
                    [&](platform::Launcher& launcher, const auto& fail) {
                        if (!context.user) {
                            fail("user container error");
                            return false;
                        }
                        expected<std::unique_ptr<StateFile>> written = write_effect_state(context, state);
                        if (!written) {
                            fail(written.error().message());
                            return false;
                        }
                        state_file = std::move(*written);
                        launcher.set_arguments({"-c", context.user->identifier(), "--title", "Vantelor LUT Generator",
                                                "--gpu-lib-path", platform::fatbin_path(context.bundle_folder),
                                                "--installation-path", context.bundle_folder, "--profile-state-file",
                                                state_file->path(), "--scale-mode-off"});
                        // Removes the file as soon as the application ends. The raw pointer stays
                        // valid because state_file outlives the launcher, which is local to
                        // run_application.
                        launcher.set_completion([file = state_file.get()](int, int) { file->remove(); });
                        return true;
                    });
}

void open_profile_fetcher(const SiblingCommandContext& context)
{
    run_application(context, "Profile fetcher: ", platform::profile_fetcher_path(context.bundle_folder),
                    [&](platform::Launcher& launcher, const auto&) {
                        // Without a user the fetcher is not started and, unlike in
                        // open_lut_generator, nothing is reported.
                        if (!context.user)
                            return false;
                        std::vector<std::string> arguments = {"--container", context.user->identifier(), "--title",
                                                              context.title, "--scale-mode-off"};
                        // Only the variable's presence counts; an empty value also adds the
                        // argument.
                        if (std::getenv("VANTELOR_TEST_MODE_PROFILES") != nullptr)
                            arguments.emplace_back("--published-mode");
                        // A feature_mask of 0x41 contains 0x40 and adds nothing, while 0x01 lacks
                        // it and adds the argument.
                        if ((context.feature_mask & print_media_bit) == 0)
                            arguments.emplace_back("--disable-print-media");
                        launcher.set_arguments(arguments);
                        // The fetcher may have changed profiles on disk, so entries cached before
                        // the run are dropped and later lookups must load them again.
                        launcher.set_completion([](int, int) {
                            camera_profile_cache().clear();
                            film_profile_cache().clear();
                        });
                        return true;
                    });
}

}  // namespace vantelor::ofx
