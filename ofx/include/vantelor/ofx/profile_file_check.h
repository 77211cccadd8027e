#pragma once
// Whether the profile file a tool has chosen can be used, so that a damaged or cut file is refused with a
// message to the user instead of a frame rendered without its profile in silence. The file is read only
// when its identity changed since the last check, so a render pays one status call for it.

#include <vantelor/platform/error.h>
#include <vantelor/profiles/file_identity.h>
#include <vantelor/states/profile_reference.h>

#include <mutex>
#include <optional>
#include <string>

namespace vantelor::ofx {

class ProfileFileCheck {
public:
    enum class Kind { single_lut, multi_lut };

    explicit ProfileFileCheck(Kind kind) : kind_(kind) {}

    /// The error of the file the reference names (as the profile cache's load gives it, and 604 for a
    /// table that could not be decoded), or none; none as well for a reference without an existing file,
    /// which the stage leaves out anyway. The load writes the file's disk cache, which the render's own
    /// load then reads.
    Error check(const ProfileReference& reference);

private:
    Kind kind_;
    std::mutex mutex_;  // renders of one instance may check while the user's edits do
    std::string path_;
    std::optional<FileIdentity> identity_;
    Error result_;
};

}  // namespace vantelor::ofx
