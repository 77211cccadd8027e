#pragma once
// Settings of one film-damage kind, or of one gate shape or perforation entry of the gate catalogue.

#include "vantelor/resources/ranged_value.h"

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>
#include <string>

namespace vantelor::states {

struct PatchState {
    /// Per-patch random variations of the damage kernel; not persisted.
    struct Variations {
        std::uint8_t random_scale_y = 1;
        std::uint8_t random_scale_x = 1;
        std::uint8_t random_perspective = 1;
        std::uint8_t random_rotation = 1;
    };

    bool enabled = true;
    std::string name;
    std::string id;
    float amount_scale = 1.0f;             // per-frame multiplier of the patch count; not persisted
    std::uint64_t reference_width = 3840;  // frame width the patch images are sized for; not persisted
    Variations variations;
    RangedValue amount{4, 0, 128, 0, 128};
    RangedValue negative_balance{0, 0, 100, 0, 1};
    RangedValue size_balance{50, 0, 100, 0, 1};
    RangedValue opacity{100, 0, 100, 0, 1};
    RangedValue scale{50, 0, 100, 0, 2};
    RangedValue chromaticity{100, 0, 100, 0, 1};

    // Class version 2 adds no key to version 1; "id" is written before "name".
    template <class Archive>
    void serialize(Archive& archive, std::uint32_t /*version*/)
    {
        archive(cereal::make_nvp("enabled", enabled), cereal::make_nvp("id", id), cereal::make_nvp("name", name),
                cereal::make_nvp("amount", amount), cereal::make_nvp("opacity", opacity),
                cereal::make_nvp("scale", scale), cereal::make_nvp("size_balance", size_balance),
                cereal::make_nvp("negative_balance", negative_balance), cereal::make_nvp("chromaticity", chromaticity));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::PatchState, 2);
