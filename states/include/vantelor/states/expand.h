/*
 * Holds the settings of the tonal expand and stores them as one versioned record. Writing and
 * reading share a single key list, in which the mode and impact are flat keys while the clipping
 * pair is an object of its own.
 */
#pragma once
// The automatic tonal expand settings.

#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct Expand {
    /// Written flattened into the expand object ("value.mode", "value.impact").
    struct Value {
        std::int32_t mode = 0;  ///< 0 "Normal", 1 "Luma"
        float impact = 1.0f;
    };

    struct Clipping {
        float low = 0.001f;
        float high = 0.001f;

        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("low", low), cereal::make_nvp("high", high));
        }
    };

    // Not stored, so reading a record keeps the current flag.
    bool present = true;
    bool enabled = true;
    bool auto_enabled = false;
    Cut blacks{0.0f, -20.0f, 30.0f};
    Cut whites{100.0f, 30.0f, 120.0f};
    Value value;
    Clipping clipping;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        // The dots are plain characters of the key names to cereal, so renaming either key breaks
        // stored records. Reading assigns the mode unchecked: a stored 7 would stay 7.
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("auto_enabled", auto_enabled),
           cereal::make_nvp("blacks", blacks), cereal::make_nvp("whites", whites),
           cereal::make_nvp("value.mode", value.mode), cereal::make_nvp("value.impact", value.impact),
           cereal::make_nvp("clipping", clipping));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::Expand, 2)
