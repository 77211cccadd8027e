/*
 * Keeps the gate-weave controls together with the frame transform derived from them, and stores
 * both in one versioned record. The curves, period, length and impact are inputs, while the four
 * plain floats are working values that share the struct.
 */
#pragma once
// Settings of the gate-weave tool. `scale`, `translate_x`, `translate_y` and `angle` are per-frame
// results that the random time curves write before each render.

#include <vantelor/states/time_curve.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct GateWeave {
    bool present = false;
    bool enabled = false;
    bool auto_zoom = true;
    std::int32_t period = 3;
    std::int32_t length = 24;
    // These four defaults form the identity transform: unit scale, no shift and no rotation.
    float scale = 1.0f;
    float translate_x = 0.0f;
    float translate_y = 0.0f;
    float angle = 0.0f;
    // Both shift curves reach only 0.0025 at slider 100, and the rotation curve 0.01, so the
    // outputs stay small.
    TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
    TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
    TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
    RangedValue impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        // The per-frame results are stored too, so a record carries the values of the last frame
        // computed before writing. They hold after reading only until the curves overwrite them.
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("auto_zoom", auto_zoom),
           cereal::make_nvp("period", period), cereal::make_nvp("length", length), cereal::make_nvp("scale", scale),
           cereal::make_nvp("translate_x", translate_x), cereal::make_nvp("translate_y", translate_y),
           cereal::make_nvp("angle", angle), cereal::make_nvp("translate_curve_x", translate_curve_x),
           cereal::make_nvp("translate_curve_y", translate_curve_y), cereal::make_nvp("rotate", rotate),
           cereal::make_nvp("impact", impact));
    }
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::GateWeave, 2)
