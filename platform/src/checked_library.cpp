#include "vantelor/platform/checked_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vantelor::platform {

namespace {

/// A private copy of an image: its descriptor and the name the loader opens it under. `folder` is the
/// private temporary folder that holds it, or empty for a memory file.
struct ImageCopy {
    int fd = -1;
    std::string name, folder;
};

/// The names the images opened are known to the loader by, by content: (image hash, size). Memory files
/// stay open for the process, as a descriptor number reused for another image would be taken by the loader
/// for the library still loaded under that name; temporary files are removed once mapped, and their names
/// never repeat within the process.
struct Copies {
    std::mutex mutex;
    std::map<std::pair<std::uint64_t, std::uint64_t>, ImageCopy> by_content;
};

Copies& copies()
{
    static Copies instance;
    return instance;
}

std::string with_errno(const std::string& what)
{
    return what + " (" + std::strerror(errno) + ")";
}

void discard(ImageCopy& copy)
{
    if (copy.fd >= 0)
        close(copy.fd);
    copy.fd = -1;
    if (!copy.folder.empty()) {
        unlink(copy.name.c_str());
        rmdir(copy.folder.c_str());
    }
}

/// An empty copy: a memory file, where /proc names it; else a file of a new private folder (mode 0700)
/// under TMPDIR or /tmp.
bool new_copy(ImageCopy& copy, std::string& problem)
{
    copy.fd = memfd_create("vantelor-checked", MFD_CLOEXEC);
    if (copy.fd >= 0) {
        copy.name = "/proc/self/fd/" + std::to_string(copy.fd);
        if (access(copy.name.c_str(), R_OK) == 0)
            return true;
        close(copy.fd);
    }
    static std::atomic<unsigned long> serial{0};
    const char* const temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/vantelor-XXXXXX";
    if (!mkdtemp(folder.data())) {
        problem = with_errno("no private copy can be made in " + folder.substr(0, folder.rfind('/')));
        return false;
    }
    copy.folder = folder;
    copy.name = folder + "/image-" + std::to_string(++serial) + ".so";
    copy.fd = open(copy.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (copy.fd < 0) {
        problem = with_errno("no private copy can be made in " + folder);
        discard(copy);
        return false;
    }
    return true;
}

/// Writes the `size` bytes that `read` gives into the copy; sets `fault` and `problem` when it cannot.
bool fill_copy(const ImageRead& read, std::uint64_t size, int fd, CheckedLibrary& result)
{
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::size_t{1} << 18)));
    for (std::uint64_t offset = 0; offset < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        if (!read(offset, length, buffer.data())) {
            result = {nullptr, LibraryFault::damaged, "it ended while it was read (cut short)"};
            return false;
        }
        for (std::size_t done = 0; done < length;) {
            const ssize_t n = pwrite(fd, buffer.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) {
                result = {nullptr, LibraryFault::system, with_errno("its private copy cannot be written")};
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        offset += length;
    }
    return true;
}

/// True when the temporary copy's name still leads to the file that was written and checked.
bool still_the_copy(const ImageCopy& copy)
{
    struct stat written {
    }, named{};
    return fstat(copy.fd, &written) == 0 && stat(copy.name.c_str(), &named) == 0 && written.st_dev == named.st_dev &&
           written.st_ino == named.st_ino;
}

CheckedLibrary loader_failure()
{
    const char* const text = dlerror();
    return {nullptr, LibraryFault::loader, text ? text : "the dynamic loader refused it"};
}

CheckedLibrary open_copy(const ImageRead& read, std::uint64_t size, bool sealed, int flags,
                         const std::function<void()>& checked)
{
    CheckedLibrary result;
    ImageCopy copy;
    if (!new_copy(copy, result.problem))
        return {nullptr, LibraryFault::system, result.problem};
    if (!fill_copy(read, size, copy.fd, result)) {
        discard(copy);
        return result;
    }
    const ImageRead copied = file_image(copy.fd);
    if (std::string problem = elf_image_problem(copied, size, sealed); !problem.empty()) {
        discard(copy);
        return {nullptr, LibraryFault::damaged, std::move(problem)};
    }
    if (checked)
        checked();
    // A sealed image's recorded hash has just been checked against its bytes: it names the content
    // without a second pass over them.
    std::uint64_t hash = 0;
    if (!sealed || !copied(size - sizeof hash, sizeof hash, &hash))
        hash = image_hash(copied, size);

    Copies& known = copies();
    const std::lock_guard lock(known.mutex);
    const std::pair key{hash, size};
    if (const auto at = known.by_content.find(key); at != known.by_content.end()) {
        // A memory file maps again; a removed temporary file is found only while its library is loaded.
        const bool kept = at->second.folder.empty();
        if (void* const handle = dlopen(at->second.name.c_str(), flags | (kept ? 0 : RTLD_NOLOAD))) {
            discard(copy);
            return {handle, LibraryFault::none, {}};
        }
        if (kept) {
            discard(copy);
            return loader_failure();
        }
        known.by_content.erase(at);
    }
    // The private folder is the process's own; a name that leads elsewhere now is not opened.
    if (!copy.folder.empty() && !still_the_copy(copy)) {
        discard(copy);
        return {nullptr, LibraryFault::system, "its private copy was replaced before it was mapped"};
    }
    result.handle = dlopen(copy.name.c_str(), flags);
    if (!result.handle) {
        result = loader_failure();
        discard(copy);
        return result;
    }
    if (!copy.folder.empty()) {
        discard(copy);  // mapped: the file is no longer needed
    }
    known.by_content.emplace(key, std::move(copy));
    return result;
}

/// Where no private copy can be made (a file size limit, and no memory file or temporary folder to spare):
/// the file itself, checked through `fd` and opened by its path only while the path still leads to the
/// file checked, of the size checked.
CheckedLibrary open_in_place(int fd, const std::string& path, std::uint64_t size, bool sealed, int flags,
                             const std::function<void()>& checked)
{
    if (std::string problem = elf_image_problem(file_image(fd), size, sealed); !problem.empty())
        return {nullptr, LibraryFault::damaged, std::move(problem)};
    if (checked)
        checked();
    struct stat read {
    }, named{};
    if (fstat(fd, &read) != 0 || stat(path.c_str(), &named) != 0 || read.st_dev != named.st_dev ||
        read.st_ino != named.st_ino || static_cast<std::uint64_t>(named.st_size) != size)
        return {nullptr, LibraryFault::damaged, "it was changed or replaced while it was checked"};
    void* const handle = dlopen(path.c_str(), flags);
    return handle ? CheckedLibrary{handle, LibraryFault::none, {}} : loader_failure();
}

}  // namespace

CheckedLibrary open_checked_library(const std::string& path, bool sealed, int flags,
                                    const std::function<void()>& checked)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, LibraryFault::unreadable, with_errno("cannot be opened")};
    struct stat info {};
    CheckedLibrary result;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = {nullptr, LibraryFault::unreadable, "not a regular file"};
    } else {
        // The headers alone first: a file that is no shared object at all is never copied, however large.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (std::string problem = elf_layout_problem(file_image(fd), size, sealed); !problem.empty())
            result = {nullptr, LibraryFault::damaged, std::move(problem)};
        else if (result = open_copy(file_image(fd), size, sealed, flags, checked); result.fault == LibraryFault::system)
            result = open_in_place(fd, path, size, sealed, flags, checked);
    }
    close(fd);
    return result;
}

CheckedLibrary open_checked_image(const ImageRead& read, std::uint64_t size, bool sealed, int flags)
{
    return open_copy(read, size, sealed, flags, {});
}

}  // namespace vantelor::platform
