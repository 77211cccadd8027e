/*
 * Loads camera and film profiles from disk, turns their table images into GPU lookup transforms
 * and keeps the results for reuse. ProfileCache::get identifies the file, then either reuses a
 * kept Version or calls the build overload for the profile type, which reads the data and runs the
 * profile's load. Failures are logged and come back as null. One static cache per profile type
 * serves the whole process.
 */
#include "vantelor/processing/profile_cache.h"

#include <vantelor/gpu/texture_holder.h>
#include <vantelor/platform/log.h>

#include <stdexcept>

namespace vantelor {

namespace {

/// The cube table of one square table image: the input's own size, on the queue, in the profile's space.
expected<std::shared_ptr<CLutTransform>> convert(const void* command_queue, const std::vector<std::uint8_t>& payload,
                                                 CLut::Type type, const ColorSpace& space, std::int32_t option)
{
    // An Error that tests true means failure, here as in the other loads below.
    CLutSquareInput input(command_queue);
    if (Error error = input.load_from_data(payload))
        return unexpected(error);
    // Just the invalid_argument exception becomes an Error; anything else thrown while the
    // transform is built passes through to the caller.
    try {
        return std::make_shared<CLutTransform>(command_queue, input, type, 0, space, option, gpu_default_wait_completed,
                                               std::string());
    } catch (const std::invalid_argument& e) {
        // An image that is not a square table (sides not a cube number) is a broken profile, not a GPU fault.
        return unexpected(Error(ErrorCode::profile_unusable, e.what()));
    }
}

// What differs between the two caches: the log's name and how a profile is read and built. `text_hash`
// is set to the hash of the file's text the build read.
std::shared_ptr<CameraProfile> build(const CameraProfile*, const void* command_queue, const std::string& path,
                                     const std::string& cache_dir, const ColorSpace& space, std::int32_t option,
                                     std::uint64_t& text_hash)
{
    const auto data = load_clut_profile(path, cache_dir);
    if (!data) {
        platform::log(platform::LogLevel::error, " **********  Camera Profile Cache error: %s",
                      data.error().message().c_str());
        return nullptr;
    }
    // Taken from the data that was read, not by reading the file again, so the hash describes
    // exactly the text this profile came from.
    text_hash = data->text_hash;
    auto profile = std::make_shared<CameraProfile>(command_queue, space, option, gpu_default_wait_completed);
    if (Error error = profile->load(*data)) {
        platform::log(platform::LogLevel::error, " **********  Camera Profile Cache error: %s",
                      error.message().c_str());
        return nullptr;
    }
    return profile;
}

std::shared_ptr<FilmProfile> build(const FilmProfile*, const void* command_queue, const std::string& path,
                                   const std::string& cache_dir, const ColorSpace& space, std::int32_t option,
                                   std::uint64_t& text_hash)
{
    const auto data = load_multilut_profile(path, cache_dir, true);
    if (!data) {
        platform::log(platform::LogLevel::error, " **********  Film Profile Cache error: %s",
                      data.error().message().c_str());
        return nullptr;
    }
    platform::log(platform::LogLevel::info, " **********  Film Profile Cache load: %s: %s from cache dir: %s",
                  data->get_id().c_str(), path.c_str(), cache_dir.c_str());
    text_hash = data->text_hash;
    auto profile =
        std::make_shared<FilmProfile>(command_queue, CLut::Type::lut_3d, space, option, gpu_default_wait_completed);
    if (Error error = profile->load(*data)) {
        platform::log(platform::LogLevel::error, " **********  Film Profile Cache error: %s", error.message().c_str());
        return nullptr;
    }
    return profile;
}

const char* kind_name(const CameraProfile*)
{
    return "Camera";
}
const char* kind_name(const FilmProfile*)
{
    return "Film";
}

}  // namespace

CameraProfile::CameraProfile(const void* command_queue, const ColorSpace& space, std::int32_t option,
                             bool wait_until_completed)
    : Command(command_queue, wait_until_completed),
      space_(space),
      option_(option)
{}

CameraProfile::~CameraProfile() = default;

// transform_ is replaced only after the conversion succeeds, so a failed load leaves the earlier
// one in place.
Error CameraProfile::load(const ClutProfileData& data)
{
    auto transform = convert(get_command_queue(), data.payload, CLut::Type::lut_3d, space_, option_);
    if (!transform)
        return transform.error();
    transform_ = std::move(*transform);
    return {};
}

FilmProfile::FilmProfile(const void* command_queue, CLut::Type lut_type, const ColorSpace& space, std::int32_t option,
                         bool wait_until_completed)
    : Command(command_queue, wait_until_completed),
      space_(space),
      option_(option),
      lut_type_(lut_type)
{}

FilmProfile::~FilmProfile() = default;

Error FilmProfile::load(const MultilutProfileData& data)
{
    // Payloads past max_luts are ignored. A failure at one table returns at once and leaves
    // earlier slots filled; build then drops the whole profile, so a half-loaded one does not
    // reach the cache.
    for (std::size_t i = 0; i < data.payloads.size() && i < max_luts; ++i) {
        auto lut = convert(get_command_queue(), data.payloads[i], lut_type_, space_, option_);
        if (!lut)
            return lut.error();
        // Shifting by 20 divides bytes by 1048576 and rounds down, so 3500000 bytes are logged as
        // 3.
        platform::log(platform::LogLevel::info, "FilmProfile::load lut size = %zu, length = %zuMb.",
                      (*lut)->get_lut_size(), (*lut)->get_texture()->get_length() >> 20);
        luts_[i] = std::move(*lut);
    }
    return {};
}

// An index at or past max_luts gives null instead of reading outside the array.
std::shared_ptr<CLut> FilmProfile::get_lut(std::size_t index) const
{
    return index < max_luts ? luts_[index] : nullptr;
}

template <class Profile>
std::shared_ptr<Profile> ProfileCache<Profile>::get(const void* command_queue, const std::string& path,
                                                    const std::string& cache_dir, const ColorSpace& space,
                                                    std::int32_t option)
{
    if (path.empty())
        return nullptr;
    // Stays null; its type alone selects the build and kind_name overloads.
    const Profile* kind = nullptr;
    // Read before the build and stored with it. If the file changes while it is being built, the
    // next call sees a different identity and does not accept the kept version.
    const std::optional<FileIdentity> identity = file_identity(path);
    if (!identity) {
        platform::log(platform::LogLevel::error, " **********  %s Profile Cache error: file %s not found",
                      kind_name(kind), path.c_str());
        return nullptr;
    }
    // An identity that is not settled yet proves nothing: the file's text then tells whether a kept build
    // is still the file's.
    const std::optional<std::uint64_t> text = identity->settled ? std::nullopt : profile_text_hash(path);
    // The key separates builds by path, colour space and option. cache_dir is not in it: it
    // affects where a build reads from, not which kept version is matched.
    const auto version = profiles_.get(
        command_queue, ProfileKey{path, space.id, space.type, option},
        [&]() -> std::shared_ptr<const Version> {
            std::uint64_t text_hash = 0;
            auto profile = build(kind, command_queue, path, cache_dir, space, option, text_hash);
            return profile ? std::make_shared<const Version>(Version{*identity, text_hash, std::move(profile)})
                           : nullptr;
        },
        [&](const std::shared_ptr<const Version>& kept) {
            return kept->identity == *identity && (identity->settled || text == kept->text_hash);
        });
    return version ? version->profile : nullptr;
}

template <class Profile>
void ProfileCache<Profile>::clear()
{
    profiles_.clear();
}

// The member templates are defined in this source file, so each profile type used elsewhere needs
// its instantiation here.
template class ProfileCache<CameraProfile>;
template class ProfileCache<FilmProfile>;

ProfileCache<CameraProfile>& camera_profile_cache()
{
    static ProfileCache<CameraProfile> cache;
    return cache;
}

ProfileCache<FilmProfile>& film_profile_cache()
{
    static ProfileCache<FilmProfile> cache;
    return cache;
}

}  // namespace vantelor
