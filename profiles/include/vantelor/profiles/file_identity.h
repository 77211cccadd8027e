#pragma once
// What tells one version of a profile file from another without reading it: its size, its modification
// and status-change times to the nanosecond, and its inode and device. A file replaced by a rename gets a
// new inode; a rewrite in place changes the status-change time even when the writer sets the
// modification time back, which no writer can do for the status-change time.
//
// File systems keep times in steps (a second on ext4 with small inodes and on many network mounts, two on
// vfat): a rewrite of the same size within the step of the previous write keeps every member. An identity
// taken while its times are within one step of the moment it is taken proves nothing yet; it is settled
// once that step has passed, and only then does an equal identity mean equal content.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace vantelor {

struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    /// The times lay more than one timestamp step before the moment the identity was taken.
    bool settled = false;

    auto operator<=>(const FileIdentity&) const = default;
};

/// The identity of the regular file at the UTF-8 path; nothing for a missing file or one of another kind.
std::optional<FileIdentity> file_identity(const std::string& path);

/// The hash of the whole text of the profile file at the UTF-8 path, as its loaded data records it: what
/// tells versions apart while an identity is not settled. Nothing when the file cannot be read.
std::optional<std::uint64_t> profile_text_hash(const std::string& path);

namespace detail {

/// Test seam: a file system whose times move in steps of `step`: identities see the times cut to it and
/// settle one step after them. Zero restores the system's own times, settled two seconds after them.
void set_file_time_step(std::chrono::nanoseconds step);

}  // namespace detail

}  // namespace vantelor
