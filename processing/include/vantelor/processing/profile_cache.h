#pragma once
// The GPU objects of LUT profiles and the process-wide caches that keep them. A camera profile holds one
// cube table, a film profile up to four, each converted from a square table image of the profile file
// on the command queue the stage runs on. Building one reads the file (or its disk cache), decodes an
// image and converts it on the GPU, so the film chain, rebuilt every frame, asks the caches instead.

#include <vantelor/gpu/clut.h>
#include <vantelor/gpu/cuda/queue_cache.h>
#include <vantelor/platform/error.h>
#include <vantelor/profiles/clut_profile.h>
#include <vantelor/profiles/file_identity.h>
#include <vantelor/profiles/multilut_profile.h>
#include <vantelor/states/color_space.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

namespace vantelor {

class CameraProfile : public Command {
public:
    CameraProfile(const void* command_queue, const ColorSpace& space, std::int32_t option, bool wait_until_completed);
    ~CameraProfile() override;

    /// Converts the payload, a square table image, into the cube table. The image's error (602, 604) is
    /// returned unchanged, and 604 when it is not a square table; the table then stays empty.
    Error load(const ClutProfileData& data);
    /// The cube table; empty until a load succeeds.
    const std::shared_ptr<CLutTransform>& get_transform() const { return transform_; }

private:
    ColorSpace space_;
    std::int32_t option_;
    std::shared_ptr<CLutTransform> transform_;
};

class FilmProfile : public Command {
public:
    static constexpr std::size_t max_luts = 4;

    FilmProfile(const void* command_queue, CLut::Type lut_type, const ColorSpace& space, std::int32_t option,
                bool wait_until_completed);
    ~FilmProfile() override;

    /// Converts payloads 0 to 3 (later ones are ignored) into tables of the profile's type, in order. The
    /// first payload that fails stops the load with its error; tables made before it stay.
    Error load(const MultilutProfileData& data);
    /// The table of slot `index` (0 to 3), possibly empty; an index beyond 3 gives an empty table.
    std::shared_ptr<CLut> get_lut(std::size_t index) const;

private:
    ColorSpace space_;
    std::int32_t option_;
    std::array<std::shared_ptr<CLut>, max_luts> luts_;
    CLut::Type lut_type_;
};

/// What tells two profiles of one queue apart: the profile file, the colour space's id and type, and the
/// option. The version of the file on disk is not in it: a key has one slot, and a new version of the
/// file replaces the old one there.
using ProfileKey = std::tuple<std::string, std::string, std::int32_t, std::int32_t>;

/// Built profiles by queue (with its context) and key. A key is built once: concurrent requests for it wait
/// for the one build, while requests for other profiles go on, file reading and parsing included. A
/// profile is served while its file keeps the identity it had when the build began (and, while that
/// identity is not settled, the text the build read); a file rewritten, touched or given other attributes
/// since is built again into the key's slot. Only successful builds are kept: a failed request is tried again next
/// time. Entries live until their queue's state is released (cuda::release_command_queue_state) or clear(); a stage
/// keeps its profile alive after that until it lets it go.
template <class Profile>
class ProfileCache {
public:
    /// The profile of the file at `path` (its disk cache in `cache_dir`) as the file is now, built on first
    /// request. Empty when the path is empty, the file is missing (checked before the lookup) or the build
    /// fails (logged).
    /// Exceptions of the GPU layer pass out; nothing is stored then.
    std::shared_ptr<Profile> get(const void* command_queue, const std::string& path, const std::string& cache_dir,
                                 const ColorSpace& space, std::int32_t option);
    void clear();

private:
    /// A build, and the identity and text's hash of the file it was built from.
    struct Version {
        FileIdentity identity;
        std::uint64_t text_hash = 0;
        std::shared_ptr<Profile> profile;
    };
    cuda::QueueCache<ProfileKey, std::shared_ptr<const Version>> profiles_;
};

ProfileCache<CameraProfile>& camera_profile_cache();
ProfileCache<FilmProfile>& film_profile_cache();

extern template class ProfileCache<CameraProfile>;
extern template class ProfileCache<FilmProfile>;

}  // namespace vantelor
