/*
 * Loads the profile file that a reference names to learn whether it is usable, and remembers the
 * last result with its path and file identity. One entry is kept, so checking another path
 * replaces it. mutex_ is held during the load, so concurrent checks on one object wait for each
 * other.
 */
#include "vantelor/ofx/profile_file_check.h"

#include <vantelor/profiles/clut_profile.h>
#include <vantelor/profiles/multilut_profile.h>

#include <algorithm>
#include <vector>

namespace vantelor::ofx {

namespace {

using Payload = std::vector<std::uint8_t>;

/// The load's error, or 604 when a table's text did not decode.
Error checked(const std::string& path, const std::vector<Payload>& payloads)
{
    if (payloads.empty() || std::any_of(payloads.begin(), payloads.end(), [](const Payload& p) { return p.empty(); }))
        return Error(ErrorCode::profile_unusable,
                     error_format("Profile file %s is damaged: a table could not be read", path.c_str()));
    return {};
}

}  // namespace

Error ProfileFileCheck::check(const ProfileReference& reference)
{
    if (!reference.is_exist)
        return {};
    const std::string path = reference.get_full_path();
    // Taken before the load: if the file is replaced meanwhile, the stored identity is the old one
    // and the next check loads again.
    const std::optional<FileIdentity> identity = file_identity(path);
    const std::lock_guard lock(mutex_);
    // A file with no identity, or one not yet settled, is loaded afresh each time.
    if (path == path_ && identity && identity->settled && identity == identity_)
        return result_;
    if (kind_ == Kind::single_lut) {
        const auto data = load_clut_profile(path, reference.get_cache_dir());
        result_ = data ? checked(path, {data->payload}) : data.error();
    } else {
        const auto data = load_multilut_profile(path, reference.get_cache_dir(), true);
        result_ = data ? checked(path, data->payloads) : data.error();
    }
    path_ = path;
    identity_ = identity;
    return result_;
}

}  // namespace vantelor::ofx
