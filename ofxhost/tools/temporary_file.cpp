#include "temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <vantelor/platform/string_hash.h>

#include "image_file.h"

namespace vantelor::ofxrender {

namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = ".ofxrender-";

// ".ofxrender-PID-N-HASH-NAME": the `n`th try of process `pid` to write `filename`. The hash of the whole
// name (the same in every run, which std::hash does not promise) tells apart outputs whose names are cut
// to the same beginning to fit `name_max` bytes.
std::string temporary_name(const std::string& filename, long pid, int n, std::size_t name_max)
{
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(string_hash(filename)));
    const std::string head = kPrefix + std::to_string(pid) + "-" + std::to_string(n) + "-" + hash + "-";
    return head + filename.substr(0, name_max > head.size() ? name_max - head.size() : 0);
}

std::size_t name_max_of(const fs::path& folder)
{
    const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return name_max > 0 ? std::size_t(name_max) : 255;
}

// Whether process `pid` exists (a process of another user counts).
bool alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes the temporary files for `filename` whose writers no longer exist: runs ended by a signal that
// cannot be caught. Another live run's file and files for other outputs stay. Nothing is reported: a
// leftover that cannot be removed does not stop this run.
void remove_leftovers(const fs::path& folder, const std::string& filename, std::size_t name_max)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    constexpr std::size_t prefix_size = sizeof kPrefix - 1;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix_size, kPrefix) != 0)
            continue;
        const char* const end = name.data() + name.size();
        pid_t pid = 0;
        int n = 0;
        const auto [pid_end, pid_error] = std::from_chars(name.data() + prefix_size, end, pid);
        if (pid_error != std::errc() || pid_end == end || *pid_end != '-' ||
            std::from_chars(pid_end + 1, end, n).ec != std::errc())
            continue;
        if (pid <= 0 || pid == getpid() || name != temporary_name(filename, pid, n, name_max) || alive(pid))
            continue;
        unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

// The temporary file being written, which a signal that ends the run removes first: its name is made
// before the file is created, and read by the handler with async-signal-safe calls only.
std::atomic<const char*> pending{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// `name` becomes the file a signal removes, unless another temporary file is pending; withdrawn before
// `name` changes, as the handler reads its characters.
void publish(const std::string& name)
{
    const char* none = nullptr;
    pending.compare_exchange_strong(none, name.c_str());
}

void withdraw(const std::string& name)
{
    const char* mine = name.c_str();
    pending.compare_exchange_strong(mine, nullptr);
}

// The thread that writes temporary files: the only one that creates them by name. A signal is handled
// there, where nothing can create the file again between its removal and the end of the process; on
// another thread the writer would go on meanwhile.
pthread_t writer;

extern "C" void remove_pending_and_raise(int signal)
{
    if (!pthread_equal(pthread_self(), writer)) {
        pthread_kill(writer, signal);
        return;
    }
    if (const char* name = pending.load())
        unlink(name);
    // Raised again with the default action (and unblocked, as it is while its handler runs), the signal
    // ends the process as it would have without the handler, and its parent sees that signal.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

// Signals sent to end the process, or by the kernel at a limit (SIGXFSZ: a write past the file size limit,
// SIGXCPU: the CPU time limit), whose default action ends it. One that is ignored or handled already is left
// so. Faults (SIGSEGV, SIGBUS, ...) are not handled: the process's state is not to be trusted then.
void handle_ending_signals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        writer = pthread_self();
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGVTALRM,
                                 SIGPROF, SIGUSR1, SIGUSR2}) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = remove_pending_and_raise;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

}  // namespace

TemporaryFile::TemporaryFile(const fs::path& target) : target_(target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string filename = target.filename().string();
    const std::size_t name_max = name_max_of(folder);
    remove_leftovers(folder, filename, name_max);
    handle_ending_signals();
    for (int n = 0; fd_ < 0; ++n) {
        // The name is handed to the handler before the file exists, so that no signal finds the file made
        // and not yet known; unlinking a name that was never made does no harm.
        withdraw(name_);
        name_ = (folder / temporary_name(filename, getpid(), n, name_max)).string();
        publish(name_);
        fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || n == 100)) {
            const int error = errno;
            withdraw(name_);
            throw ImageFileError("cannot write " + target.string() + ": " + std::strerror(error));
        }
    }
    struct stat old {};
    if (stat(target.c_str(), &old) == 0)
        fchmod(fd_, old.st_mode & 07777);
}

TemporaryFile::~TemporaryFile()
{
    if (fd_ >= 0)
        close(fd_);
    if (!name_.empty())
        unlink(name_.c_str());
    withdraw(name_);
}

void TemporaryFile::write(const std::vector<unsigned char>& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            throw ImageFileError("cannot write " + target_.string() + ": " + std::strerror(errno));
        done += n > 0 ? std::size_t(n) : 0;
    }
}

void TemporaryFile::commit()
{
    if (fsync(fd_) != 0 || rename(name_.c_str(), target_.c_str()) != 0)
        throw ImageFileError("cannot write " + target_.string() + ": " + std::strerror(errno));
    withdraw(name_);
    name_.clear();
}

}  // namespace vantelor::ofxrender
