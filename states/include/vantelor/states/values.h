#pragma once
// The slider values of the settings records: a ranged value with the output range the processing
// maps it onto, and the two three-float values without an output range.

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor {

namespace detail {
/// The persisted form shared by the three slider types: "value", "min", "max".
template <class Archive, class Value>
void serialize_value_range(Archive& ar, Value& v)
{
    ar(cereal::make_nvp("value", v.value), cereal::make_nvp("min", v.min), cereal::make_nvp("max", v.max));
}
}  // namespace detail

/// One slider: the user's value and range, and the range the processing receives. Only the user part
/// is persisted; out_min and out_max always come from the owning record's constructor.
struct RangedValue {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float out_min = 0.0f;
    float out_max = 1.0f;

    template <class Archive>
    void serialize(Archive& ar)
    {
        vantelor::detail::serialize_value_range(ar, *this);
    }
};

/// Maps the value linearly from min..max onto out_min..out_max (from max..min when `inverse`). The value
/// is not clamped: a value outside its range maps outside the output range.
inline float scale_to_range(const RangedValue& v, bool inverse = false)
{
    const float t = (inverse ? v.max - v.value : v.value - v.min) / (v.max - v.min);
    return v.out_min + (v.out_max - v.out_min) * t;
}

/// A value with its own range and no output range; all three are persisted (grain settings).
struct BoundedValue {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;

    template <class Archive>
    void serialize(Archive& ar)
    {
        vantelor::detail::serialize_value_range(ar, *this);
    }
};

namespace states {

/// A cut point (black or white point) with its range; a versioned record.
struct Cut {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        vantelor::detail::serialize_value_range(ar, *this);
    }
};

}  // namespace states
}  // namespace vantelor

CEREAL_CLASS_VERSION(vantelor::states::Cut, 1)
