#include "temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image_file.h"

namespace vantelor::ofxrender {

namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = ".ofxrender-";

// FNV-1a: the same for a name in every run, which std::hash does not promise.
std::uint64_t name_hash(const std::string& name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// ".ofxrender-PID-N-HASH-NAME": the `n`th try of process `pid` to write `filename`, the name cut to fit
// `name_max` bytes. The hash of the whole name tells apart outputs whose names are cut alike.
std::string temporary_name(const std::string& filename, long pid, int n, std::size_t name_max)
{
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(name_hash(filename)));
    const std::string head = kPrefix + std::to_string(pid) + "-" + std::to_string(n) + "-" + hash + "-";
    return head + filename.substr(0, name_max > head.size() ? name_max - head.size() : 0);
}

std::size_t name_max_of(const fs::path& folder)
{
    const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    return name_max > 0 ? std::size_t(name_max) : 255;
}

}  // namespace

TemporaryFile::TemporaryFile(const fs::path& target) : target_(target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string filename = target.filename().string();
    const std::size_t name_max = name_max_of(folder);
    for (int n = 0; fd_ < 0; ++n) {
        name_ = (folder / temporary_name(filename, getpid(), n, name_max)).string();
        fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || n == 100)) {
            throw ImageFileError("cannot write " + target.string() + ": " + std::strerror(errno));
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
    name_.clear();
}

}  // namespace vantelor::ofxrender
