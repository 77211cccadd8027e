#pragma once
// The complete settings of one effect instance at one moment: a global switch and one record per tool.
// A plain value: copied for every kernel of every render, built and replaced whole by the plug-in shell.
// It has no lock of its own; only film_damage and overscan lock themselves while copied.

#include <vantelor/platform/error.h>
#include <vantelor/states/bloom.h>
#include <vantelor/states/blur.h>
#include <vantelor/states/color_checker.h>
#include <vantelor/states/expand.h>
#include <vantelor/states/export.h>
#include <vantelor/states/film_breath.h>
#include <vantelor/states/film_compression.h>
#include <vantelor/states/film_damage.h>
#include <vantelor/states/film_profile.h>
#include <vantelor/states/gate_weave.h>
#include <vantelor/states/grain.h>
#include <vantelor/states/halation.h>
#include <vantelor/states/input.h>
#include <vantelor/states/output.h>
#include <vantelor/states/overscan.h>
#include <vantelor/states/print.h>
#include <vantelor/states/vignette.h>

#include <cereal/cereal.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

namespace platform {
class UserHolder;  // the user's profile storages and their folders (profile library)
}
namespace processor {
class StreamInput;  // the input colour-space list (processing chain)
}

struct State {
    bool enabled = true;
    states::Input input;
    states::FilmProfile film;
    states::FilmCompression film_compression;
    states::Expand expand;
    states::Print print_options;
    states::Grain grain_options;
    states::Halation halation_options;
    states::Bloom bloom_options;
    states::Vignette vignette_options;
    states::FilmDamage film_damage;
    states::FilmBreath film_breath;
    states::Overscan overscan;
    states::GateWeave gate_weave;
    states::Blur blur;
    states::ColorChecker color_checker;
    states::Output output;
    states::Export export_options;

    /// Resolves the film, print-medium and camera profile references with the ids they hold: the film
    /// step, then the print step, then the camera step, stopping at the first error (later references
    /// keep their contents). 602 without a user holder; 400 with the text of an exception.
    static Error update_profiles(State& state, const std::shared_ptr<platform::UserHolder>& user,
                                 const std::shared_ptr<processor::StreamInput>& streams);
    /// Looks the id up in the film storage. Not found: the storage's error, and the reference keeps the
    /// id and folders only (no path, not existing). Found: the record's path, and whether it is readable.
    Error update_film_profile(const std::string& id, const std::shared_ptr<platform::UserHolder>& user);
    /// Resolves the id against the print-transform list and copies the chosen entry's switches into the
    /// film and print settings ("linear"'s while the print tool is off). Always succeeds.
    Error update_print_profile(const std::string& id, const std::shared_ptr<platform::UserHolder>& user);
    /// For the camera input space, looks the id up in the camera storage (not found: the storage's
    /// error and a cleared reference); for any other space, with a list, puts the list's entry of the
    /// space's id (its default when it has none) into input.space.
    Error update_camera_profile(const std::string& id, const std::shared_ptr<platform::UserHolder>& user,
                                const std::shared_ptr<processor::StreamInput>& streams);

    /// Keys added in later versions follow the older ones, so an older reader finds its keys in order;
    /// blur and color_checker are never written.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("input", input), cereal::make_nvp("film", film),
           cereal::make_nvp("expand", expand), cereal::make_nvp("print_options", print_options),
           cereal::make_nvp("grain_options", grain_options), cereal::make_nvp("bloom_options", bloom_options),
           cereal::make_nvp("halation_options", halation_options),
           cereal::make_nvp("vignette_options", vignette_options), cereal::make_nvp("film_breath", film_breath),
           cereal::make_nvp("gate_weave", gate_weave), cereal::make_nvp("output", output),
           cereal::make_nvp("export_options", export_options));
        if (version >= 2)
            ar(cereal::make_nvp("film_compression", film_compression));
        if (version >= 6)
            ar(cereal::make_nvp("film_damage", film_damage));
        if (version >= 7)
            ar(cereal::make_nvp("overscan", overscan));
    }
};

}  // namespace vantelor

CEREAL_CLASS_VERSION(vantelor::State, 7)
