/*
 * Holds the vignette settings and persists them with cereal, nesting the mask preview and the
 * position as records of their own. Neither of those two carries a version, while Vignette does.
 * The presence flag is not written.
 */
#pragma once
// Settings of the vignette tool.

#include <vantelor/states/mask_view.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>
#include <cereal/types/array.hpp>

#include <array>
#include <cstdint>

namespace vantelor::states {

struct Vignette {
    struct Position {
        std::array<float, 2> coord{0.0f, 0.0f};  ///< x, y; written as "value0", "value1"
        bool in_progress = false;

        // Without a version parameter cereal stores no class version here; adding one would make
        // documents already written fail to load.
        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("coord", coord), cereal::make_nvp("in_progress", in_progress));
        }
    };

    bool present = true;
    bool enabled = false;
    MaskView mask_view;
    std::array<RangedValue, 2> gradient{RangedValue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f},
                                        RangedValue{100.0f, 0.0f, 100.0f, 0.0f, 1.0f}};
    RangedValue exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
    Position position;
    // The bottom of this signed range, -100, maps to output 0 rather than to a negative value.
    RangedValue ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
    RangedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("mask_view", mask_view),
           cereal::make_nvp("gradient", gradient), cereal::make_nvp("exposure", exposure),
           cereal::make_nvp("position", position), cereal::make_nvp("ratio", ratio),
           cereal::make_nvp("opacity", opacity));
    }
};

}  // namespace vantelor::states

// The number is stored, but serialize ignores it and expects the same keys from every version.
CEREAL_CLASS_VERSION(vantelor::states::Vignette, 2)
