/*
 * Records the LUT size choice and one switch per tool, and stores them through a key list that
 * grows with the class version. Writing uses the registered version and so emits every key, while
 * reading follows the version found in the record and requests only the keys that version had.
 */
#pragma once
// Settings of the LUT export: the LUT size and the tools the exported LUT takes into account. Written
// under flat dotted keys ("options.resolution", "enabled.grain"), not as nested objects.

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct Export {
    struct Options {
        std::int32_t resolution = 1;  ///< 0 "Small (17x17x17)", 1 "Normal (33x33x33)"
    };

    struct Enabled {
        bool grain = false;
        bool bloom = false;
        bool halation = false;
        bool vignette = false;
        bool film_damage = false;
        bool auto_expand = false;
        bool film_breath = false;
        bool gate_weave = false;
        bool overscan = false;
        bool camera_profile = true;
        bool film_compression = true;
        bool developer = true;
    };

    Options options;
    Enabled enabled;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("options.resolution", options.resolution), cereal::make_nvp("enabled.grain", enabled.grain),
           cereal::make_nvp("enabled.bloom", enabled.bloom), cereal::make_nvp("enabled.halation", enabled.halation),
           cereal::make_nvp("enabled.vignette", enabled.vignette),
           cereal::make_nvp("enabled.auto_expand", enabled.auto_expand),
           cereal::make_nvp("enabled.film_breath", enabled.film_breath),
           cereal::make_nvp("enabled.gate_weave", enabled.gate_weave),
           cereal::make_nvp("enabled.camera_profile", enabled.camera_profile));
        // A version 2 record skips this block, so the three switches keep what the object held: in
        // a fresh Export, film damage off, compression and developer on.
        if (version >= 3)
            ar(cereal::make_nvp("enabled.film_damage", enabled.film_damage),
               cereal::make_nvp("enabled.film_compression", enabled.film_compression),
               cereal::make_nvp("enabled.developer", enabled.developer));
        // A version 3 record takes the block above but not this one, leaving overscan as it was.
        if (version >= 4)
            ar(cereal::make_nvp("enabled.overscan", enabled.overscan));
    }
};

}  // namespace vantelor::states

// This number drives the tests above when writing; at 3 the overscan switch would no longer be
// stored.
CEREAL_CLASS_VERSION(vantelor::states::Export, 4)
