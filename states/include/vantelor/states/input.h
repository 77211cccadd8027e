#pragma once
// Settings of how the source enters the effect: colour spaces, camera profile and exposure, white
// balance, purple-fringe reduction, developer, and the effect's half-precision switch.

#include <vantelor/states/color_space.h>
#include <vantelor/states/profile_reference.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>

namespace vantelor::states {

struct Camera {
    struct Exposure {
        bool enabled = true;
        float compensation = 0.0f;
        float min = -3.0f;
        float max = 3.0f;
        float delim = 4.0f;

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t /*version*/)
        {
            ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("compensation", compensation),
               cereal::make_nvp("min", min), cereal::make_nvp("max", max), cereal::make_nvp("delim", delim));
        }
    };

    bool present = true;
    bool enabled = true;
    ProfileReference profile;
    Exposure exposure;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("profile", profile),
           cereal::make_nvp("exposure", exposure));
    }
};

struct WhiteBalance {
    RangedValue temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
    RangedValue tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("temperature", temperature), cereal::make_nvp("tint", tint));
    }
};

/// Chromatic-aberration (purple fringe) reduction.
struct CAReduction {
    bool present = true;
    bool enabled = false;
    float basic_size = 720.0f;
    RangedValue amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("basic_size", basic_size),
           cereal::make_nvp("amount", amount), cereal::make_nvp("details", details));
    }
};

struct Developer {
    bool present = true;
    bool enabled = false;
    RangedValue contrast{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
    RangedValue midtone_point{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
    RangedValue color_contrast{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue color_boost{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if (version < 2)
            ar(cereal::make_nvp("include", present));
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("contrast", contrast),
           cereal::make_nvp("midtone_point", midtone_point), cereal::make_nvp("color_contrast", color_contrast),
           cereal::make_nvp("color_boost", color_boost));
    }
};

/// Copy keeps the camera reference's stored hash; assignment recomputes it (ProfileReference). A move
/// assignment moves the colour spaces' id and name strings and copies the rest.
struct Input {
    bool present = true;
    bool enabled = false;
    bool precision_half = true;
    bool space_active = true;
    ColorSpace space;
    ColorSpace default_space;
    Camera camera;
    WhiteBalance wb;
    CAReduction ca_reduction;
    Developer developer;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("space.type", space.type),
           cereal::make_nvp("space.id", space.id), cereal::make_nvp("space.name", space.name),
           cereal::make_nvp("space.expandable", space.expandable),
           cereal::make_nvp("space.transform_func.is_identity", space.transform_func.is_identity),
           cereal::make_nvp("space.transform_lut.is_identity", space.transform_lut.is_identity),
           cereal::make_nvp("camera", camera), cereal::make_nvp("ca_reduction", ca_reduction));
        if (version >= 2)
            ar(cereal::make_nvp("wb", wb));
        if (version >= 3)
            ar(cereal::make_nvp("precision_half", precision_half));
        if (version >= 4)
            ar(cereal::make_nvp("space_active", space_active));
        if (version >= 8)
            ar(cereal::make_nvp("developer", developer));
    }
};

}  // namespace vantelor::states

// Exposure is versioned without a registered version: it is written with version 0. Registering the
// 0 here keeps the output and spares the writer an insertion into the shared table.
CEREAL_CLASS_VERSION(vantelor::states::Camera::Exposure, 0)
CEREAL_CLASS_VERSION(vantelor::states::Camera, 2)
CEREAL_CLASS_VERSION(vantelor::states::WhiteBalance, 1)
CEREAL_CLASS_VERSION(vantelor::states::CAReduction, 1)
CEREAL_CLASS_VERSION(vantelor::states::Developer, 2)
CEREAL_CLASS_VERSION(vantelor::states::Input, 8)
