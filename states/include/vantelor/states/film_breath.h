/*
 * Keeps three time curves with a shared period, length and overall impact, and stores them as one
 * versioned record. The key list is the same for every version.
 */
#pragma once
// Settings of the film-breath tool: random curves over time for exposure, contrast and colour.

#include <vantelor/states/time_curve.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct FilmBreath {
    bool present = false;
    bool enabled = false;
    std::int32_t period = 3;
    std::int32_t length = 24;
    // The last number is the output at slider 100, and it sets each curve's reach: 0.2 for
    // exposure, 4 for contrast and 5 for colour.
    TimeCurve exposure{{10.0f, 0.0f, 100.0f, 0.0f, 0.2f}};
    TimeCurve contrast{{10.0f, 0.0f, 100.0f, 0.0f, 4.0f}};
    TimeCurve color{{10.0f, 0.0f, 100.0f, 0.0f, 5.0f}};
    RangedValue impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("period", period), cereal::make_nvp("length", length),
           cereal::make_nvp("exposure", exposure), cereal::make_nvp("contrast", contrast),
           cereal::make_nvp("color", color), cereal::make_nvp("impact", impact));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::FilmBreath, 2)
