/*
 * Groups the print settings as nested records that cereal persists with the Print record that owns
 * them. Writing uses the registered versions, so every gate in Print passes and the full set is
 * written; reading uses the number stored in the document, and fields behind a failed gate keep
 * what they held. The presence flags are not persisted, and SplitToning has only its own enabled
 * switch.
 */
#pragma once
// The print stage: its print medium, the colour head with its blending, and the split toning.

#include <vantelor/states/film_profile.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct ColorHead {
    struct Blending {
        std::int32_t mode = 0;
        RangedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

        template <class Archive>
        void serialize(Archive& ar, std::uint32_t /*version*/)
        {
            ar(cereal::make_nvp("mode", mode), cereal::make_nvp("opacity", opacity));
        }
    };

    bool present = true;
    bool enabled = false;
    RangedValue yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    RangedValue magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    RangedValue cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    RangedValue preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Blending blending;
    bool preserve_density = false;
    bool colors_gang = false;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("yellow", yellow),
           cereal::make_nvp("magenta", magenta), cereal::make_nvp("cyan", cyan),
           cereal::make_nvp("preserve_exposure", preserve_exposure), cereal::make_nvp("blending", blending),
           cereal::make_nvp("preserve_density", preserve_density), cereal::make_nvp("colors_gang", colors_gang));
    }
};

struct SplitToning {
    bool enabled = false;
    // The last two numbers are the output range: at the slider ends shadows and highlights reach
    // 0.8 either way, midtones only 0.65.
    RangedValue shadows{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
    RangedValue midtones{0.0f, -100.0f, 100.0f, -0.65f, 0.65f};
    RangedValue highlights{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("shadows", shadows),
           cereal::make_nvp("midtones", midtones), cereal::make_nvp("highlights", highlights));
    }
};

struct Print {
    // Set here because the switch belongs to the nested FilmProfile. A fresh Print read from a
    // version 1 or 2 document gets no print_media key and so keeps compression off.
    Print() { print_media.compression_enabled = false; }

    bool present = true;
    bool enabled = true;
    bool cineon_print_space = false;
    FilmProfile print_media;
    float print_density = 4.0f;
    float exposure = 0.0f;
    RangedValue tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
    RangedValue color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
    RangedValue saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    bool print_film_emulation = false;
    std::int32_t print_model = 200;
    ColorHead color_head;
    SplitToning toning;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("print_density", print_density),
           cereal::make_nvp("exposure", exposure), cereal::make_nvp("tonal_contrast", tonal_contrast),
           cereal::make_nvp("color_density", color_density), cereal::make_nvp("saturation", saturation),
           cereal::make_nvp("print_film_emulation", print_film_emulation), cereal::make_nvp("print_model", print_model),
           cereal::make_nvp("color_head", color_head));
        // The gates are cumulative and follow the order in which keys were added: a version 3
        // document supplies cineon_print_space and print_media but leaves toning alone. A new key
        // needs a higher registered version and its own gate at the end, or older documents fail
        // to load.
        if (version >= 2)
            ar(cereal::make_nvp("cineon_print_space", cineon_print_space));
        if (version >= 3)
            ar(cereal::make_nvp("print_media", print_media));
        if (version >= 4)
            ar(cereal::make_nvp("toning", toning));
    }
};

}  // namespace vantelor::states

// Version 0 is also cereal's default for an unregistered type; registering it puts the entry in
// the shared version table at start-up instead of during the first write.
CEREAL_CLASS_VERSION(vantelor::states::ColorHead::Blending, 0)
CEREAL_CLASS_VERSION(vantelor::states::ColorHead, 2)
CEREAL_CLASS_VERSION(vantelor::states::SplitToning, 2)
CEREAL_CLASS_VERSION(vantelor::states::Print, 5)
