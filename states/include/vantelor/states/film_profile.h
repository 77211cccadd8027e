#pragma once
// The film-stock settings; also the print medium of the print stage.

#include <vantelor/states/profile_reference.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

/// Copy keeps the profile reference's stored hash; assignment recomputes it (ProfileReference).
struct FilmProfile {
    bool present = true;
    bool enabled = true;
    bool compensate_paper = false;
    float iso_index = 0.0f;
    RangedValue profile_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    bool compression_enabled = true;
    RangedValue compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    ProfileReference profile;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("iso_index", iso_index),
           cereal::make_nvp("compression_impact", compression_impact),
           cereal::make_nvp("compression_enabled", compression_enabled), cereal::make_nvp("profile", profile));
        if (version >= 2)
            ar(cereal::make_nvp("compensate_paper", compensate_paper));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::FilmProfile, 3)
