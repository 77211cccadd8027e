/*
 * Persists display settings through cereal, with one serialize per record and a separate version
 * number for each. A key added to a nested record is therefore gated by that record's number, not
 * by Output's. The presence flags are left out of the document, so reading one does not change
 * them.
 */
#pragma once
// Output settings with the two monitor-colour aids nested in them.

#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct FalseColors {
    bool present = true;
    bool enabled = false;
    bool scale_enabled = true;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled));
        if (version >= 2)
            ar(cereal::make_nvp("scale_enabled", scale_enabled));
    }
};

struct ClippingColors {
    bool present = true;
    bool enabled = false;
    float low_level = 5.0f / 255.0f;
    float high_level = 250.0f / 255.0f;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        // The two levels are not written: a fresh record read from a document keeps about 0.0196
        // and 0.980.
        ar(cereal::make_nvp("enabled", enabled));
    }
};

/// Has no `enabled`: the member after the presence flag is `space_active`.
struct Output {
    bool present = true;
    bool space_active = true;
    FalseColors false_colors;
    ClippingColors clipping_colors;
    RangedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("false_colors", false_colors), cereal::make_nvp("opacity", opacity));
        // cereal's JSON reader throws on a key the document lacks, so a version 1 record must skip
        // this one and keep its current value.
        if (version >= 2)
            ar(cereal::make_nvp("space_active", space_active));
        if (version >= 3)
            ar(cereal::make_nvp("clipping_colors", clipping_colors));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::FalseColors, 3)
CEREAL_CLASS_VERSION(vantelor::states::ClippingColors, 1)
CEREAL_CLASS_VERSION(vantelor::states::Output, 4)
