#pragma once
// The slider values of the settings records: the ranged value with the output range the processing
// maps it onto (shared with the resources library, whose damage presets hold them), and the two
// three-float values without an output range.

#include <vantelor/resources/ranged_value.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor {

namespace detail {
/// The persisted form of the three-float values: "value", "min", "max".
template <class Archive, class Value>
void serialize_value_range(Archive& ar, Value& v)
{
    ar(cereal::make_nvp("value", v.value), cereal::make_nvp("min", v.min), cereal::make_nvp("max", v.max));
}
}  // namespace detail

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
