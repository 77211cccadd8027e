/*
 * Holds the bloom settings in nested groups and passes them through one serialize operation, which
 * cereal uses for both writing and reading. The top-level call hands each group to cereal, which
 * then enters that group's own serialize, so the stored record nests the same way as the structs.
 * Only the outer record carries a class version; the groups have none.
 */
#pragma once
// Settings of the bloom tool; also the record of each bloom catalogue entry.

#include <vantelor/states/mask_view.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct Bloom {
    struct EdgesMask {
        float edge_radius = 5.0f;
        float edge_width = 4.0f;
        float edge_strength = 2.0f;
        RangedValue details_radius{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};

        template <class Archive>
        void serialize(Archive& ar)
        {
            // Without a version parameter this group cannot tell an older record from a newer one,
            // so a key added here would be requested from every stored record.
            ar(cereal::make_nvp("edge_radius", edge_radius), cereal::make_nvp("edge_width", edge_width),
               cereal::make_nvp("edge_strength", edge_strength), cereal::make_nvp("details_radius", details_radius));
        }
    };

    struct Thresholds {
        float upper_value = 80.0f;
        float min = 0.0f;
        float max = 100.0f;

        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("upper_value", upper_value), cereal::make_nvp("min", min),
               cereal::make_nvp("max", max));
        }
    };

    struct InverseMask {
        float edge_radius = 32.0f;

        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("edge_radius", edge_radius));
        }
    };

    struct Emitter {
        Thresholds thresholds;
        RangedValue diffusion_amount{70.0f, 0.0f, 100.0f, 0.0f, 1.0f};
        // The output range ends at 1.1 instead of 1, so the slider's 100 maps onto a factor
        // slightly above one.
        RangedValue brightness_amplify{50.0f, 0.0f, 100.0f, 0.0f, 1.1f};
        InverseMask inverse_mask;

        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("thresholds", thresholds), cereal::make_nvp("diffusion_amount", diffusion_amount),
               cereal::make_nvp("brightness_amplify", brightness_amplify),
               cereal::make_nvp("inverse_mask", inverse_mask));
        }
    };

    // Not part of the archive: reading a record leaves this flag as the object already had it.
    bool present = true;
    bool enabled = false;
    float basic_size = 1080.0f;
    MaskView mask_view;
    RangedValue lights_mask_level{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    EdgesMask edges_mask;
    Emitter bloom;
    RangedValue falloff{30.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        // The version is ignored, so records of versions 1 and 2 must hold the same keys. A later
        // key needs a version test, because cereal's JSON input throws when a requested name is
        // missing.
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("mask_view", mask_view),
           cereal::make_nvp("basic_size", basic_size), cereal::make_nvp("lights_mask_level", lights_mask_level),
           cereal::make_nvp("edges_mask", edges_mask), cereal::make_nvp("bloom", bloom),
           cereal::make_nvp("falloff", falloff), cereal::make_nvp("saturation", saturation),
           cereal::make_nvp("impact", impact));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::Bloom, 2)
