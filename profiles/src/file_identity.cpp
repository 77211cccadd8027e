#include "vantelor/profiles/file_identity.h"

#include "lut_file.h"

#include <vantelor/platform/paths.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace vantelor {

namespace {

// The coarsest step of the file systems a profile may live on (vfat's two seconds); 0: times not cut.
constexpr std::int64_t settle_ns = 2'000'000'000;
std::atomic<std::int64_t> time_step_ns = 0;

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path)
{
    // The moment comes first: a write after it gives times after it, which the step rule then covers.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat status {};
    if (::stat(platform::native_path(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    FileIdentity identity{static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                          nanoseconds(status.st_ctim), static_cast<std::uint64_t>(status.st_ino),
                          static_cast<std::uint64_t>(status.st_dev)};
    const std::int64_t step = time_step_ns.load();
    if (step > 0) {
        identity.modified_ns -= identity.modified_ns % step;
        identity.changed_ns -= identity.changed_ns % step;
    }
    identity.settled =
        nanoseconds(now) - std::max(identity.modified_ns, identity.changed_ns) > (step > 0 ? step : settle_ns);
    return identity;
}

std::optional<std::uint64_t> profile_text_hash(const std::string& path)
{
    const std::optional<std::string> text = detail::read_regular_file(path);
    return text ? std::optional(detail::text_hash(*text)) : std::nullopt;
}

namespace detail {

void set_file_time_step(std::chrono::nanoseconds step)
{
    time_step_ns = step.count();
}

}  // namespace detail

}  // namespace vantelor
