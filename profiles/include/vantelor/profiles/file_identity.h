#pragma once
// What tells one version of a profile file from another without reading it: its size, its modification
// and status-change times to the nanosecond, and its inode and device. A file replaced by a rename gets a
// new inode; a rewrite in place changes the status-change time even when the writer sets the
// modification time back, which no writer can do for the status-change time.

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

    auto operator<=>(const FileIdentity&) const = default;
};

/// The identity of the regular file at the UTF-8 path; nothing for a missing file or one of another kind.
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace vantelor
