/*
 * Keeps the grain settings and stores them through one operation that behaves differently per
 * direction. Writing emits the keys and leaves the record untouched. Reading first resets the
 * record, then fills in the keys its version has, and puts the built-in ranges back on two sliders
 * right after each is read.
 */
#pragma once
// Film-grain settings; also the record of each grain catalogue entry. A grain preset sets the values
// of the record but never the slider ranges of `scale` and `resolution_factor`.

#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct Grain {
    struct CanvasSize {
        float width = 5200.0f;
        float height = 3100.0f;

        template <class Archive>
        void serialize(Archive& ar)
        {
            ar(cereal::make_nvp("width", width), cereal::make_nvp("height", height));
        }
    };

    bool present = true;
    bool enabled = true;
    CanvasSize canvas_size;
    RangedValue scale{1.0f, 1.0f, 48.0f, 1.0f, 2.5f};
    BoundedValue amount{20.0f, 0.0f, 100.0f};
    BoundedValue shadows{50.0f, 0.0f, 100.0f};
    BoundedValue midtones{75.0f, 0.0f, 100.0f};
    BoundedValue highlights{50.0f, 0.0f, 100.0f};
    BoundedValue color{50.0f, 0.0f, 100.0f};
    /// The range runs downwards: 100 maps onto 0.1 and 0 onto 16.
    RangedValue resolution_factor{75.0f, 100.0f, 0.0f, 0.1f, 16.0f};
    float cluster_size = 1.6f;
    float rotation = 1.0f;
    bool is_colored = true;
    bool is_clustered = true;
    std::int32_t resolution_type = 0;  ///< 0 "Negative", 1 "Positive"
    std::int32_t type = 0;             ///< 0 "Analogue Grain", 1 "Noise Grain"

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        constexpr bool loading = Archive::is_loading::value;
        // The reset gives keys missing from older records their defaults instead of leftovers: a
        // version 1 record read over a Grain of type 1 ends with type 0. It also sets `present`
        // back to true, and if a later read throws, the previous settings are already gone.
        if constexpr (loading)
            *this = Grain{};
        ar(cereal::make_nvp("scale", scale));
        // Must follow the read, which overwrites the whole range along with the value.
        if constexpr (loading)
            keep_value_only(scale, Grain{}.scale);
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("canvas_size", canvas_size),
           cereal::make_nvp("amount", amount), cereal::make_nvp("shadows", shadows),
           cereal::make_nvp("midtones", midtones), cereal::make_nvp("highlights", highlights),
           cereal::make_nvp("color", color), cereal::make_nvp("cluster_size", cluster_size),
           cereal::make_nvp("rotation", rotation), cereal::make_nvp("is_colored", is_colored),
           cereal::make_nvp("is_clustered", is_clustered));
        if (version >= 2) {
            ar(cereal::make_nvp("resolution_factor", resolution_factor),
               cereal::make_nvp("resolution_type", resolution_type));
            // A stored value of 60 with limits 0 and 100 becomes 60 with limits 100 and 0 and
            // outputs 0.1 and 16, which keeps the downward direction.
            if constexpr (loading)
                keep_value_only(resolution_factor, Grain{}.resolution_factor);
        }
        if (version >= 3)
            ar(cereal::make_nvp("type", type));
    }

private:
    // Takes only the value from what was read and the four limits from the defaults. The value is
    // passed on without a check against those limits.
    static void keep_value_only(RangedValue& read, const RangedValue& defaults)
    {
        read = RangedValue{read.value, defaults.min, defaults.max, defaults.out_min, defaults.out_max};
    }
};

}  // namespace vantelor::states

// Versions 4 and 5 add no test above, so their records are read with the same keys as version 3.
CEREAL_CLASS_VERSION(vantelor::states::Grain, 5)
