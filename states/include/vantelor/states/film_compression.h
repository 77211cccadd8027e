/*
 * Keeps the film compression amounts and the white point, and stores all of them except the
 * presence flag under a key list that does not depend on the version.
 */
#pragma once
// Film compression settings.

#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct FilmCompression {
    bool present = true;
    bool enabled = false;
    RangedValue impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Cut white_point{100.0f, 50.0f, 120.0f};
    // Full slider travel maps onto 0.9, so this output stops short of one, unlike the other two
    // ranges.
    RangedValue range{30.0f, 0.0f, 100.0f, 0.0f, 0.9f};
    RangedValue color_density{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("impact", impact),
           cereal::make_nvp("white_point", white_point), cereal::make_nvp("range", range),
           cereal::make_nvp("color_density", color_density));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::FilmCompression, 1)
