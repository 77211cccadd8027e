#pragma once
// One slider setting: the value in the user's range and the range the processing maps it onto.

#include <cereal/cereal.hpp>

namespace vantelor {

struct RangedValue {
    float value = 0.f;
    float min = 0.f;
    float max = 0.f;
    float out_min = 0.f;
    float out_max = 0.f;

    // Only the user part is stored; the output range always comes from the record's constructor.
    template <class Archive>
    void serialize(Archive& archive)
    {
        archive(cereal::make_nvp("value", value), cereal::make_nvp("min", min), cereal::make_nvp("max", max));
    }
};

/// Maps the value onto out_min..out_max, unclamped; `inverse` runs the user range from max to min.
inline float scale_to_range(const RangedValue& v, bool inverse = false)
{
    const float t = inverse ? (v.max - v.value) / (v.max - v.min) : (v.value - v.min) / (v.max - v.min);
    return v.out_min + (v.out_max - v.out_min) * t;
}

}  // namespace vantelor
