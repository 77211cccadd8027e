#pragma once
// Settings of the halation tool; also the record of each halation catalogue entry, so its serialise
// operation reads as well as writes, selecting keys by the stored class version.

#include <vantelor/states/mask_view.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct Halation {
    struct Exposure {
        RangedValue threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
        RangedValue low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
        RangedValue high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};

        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("threshold", threshold), cereal::make_nvp("low", low), cereal::make_nvp("high", high));
        }
    };

    bool present = true;
    bool enabled = false;
    float basic_size = 1080.0f;
    MaskView mask_view;
    Exposure exposure;
    RangedValue local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
    RangedValue hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
    RangedValue smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
    RangedValue opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("basic_size", basic_size),
           cereal::make_nvp("mask_view", mask_view), cereal::make_nvp("exposure", exposure),
           cereal::make_nvp("local_diffusion", local_diffusion), cereal::make_nvp("hue", hue),
           cereal::make_nvp("power", power), cereal::make_nvp("blue_compensation", blue_compensation),
           cereal::make_nvp("global_diffusion", global_diffusion), cereal::make_nvp("opacity", opacity));
        // Added in version 2, so it follows the older keys.
        if (version >= 2)
            ar(cereal::make_nvp("smoothness", smoothness));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::Halation, 3)
