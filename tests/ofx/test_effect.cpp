// A build of the effect for tests: the factory of another tool mask, catalogue folder or parameter set,
// whose render reports the assembled settings to the host as a log message instead of rendering (or, in
// a build that renders, before rendering), as does every parameter change. A build may take its tool mask
// and catalogue folder from VANTELOR_TEST_MASK and VANTELOR_TEST_PROFILES when the library registers (each
// copy of the binary that a process loads registers once). test_effect_config.h says which build this is.
#include "test_effect_config.h"
#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/halation/factory.h"
#include "vantelor/ofx/halation/plugin.h"
#include "vantelor/ofx/host_settings.h"
#include "vantelor/ofx/param_definitions.h"

#include <vantelor/platform/paths.h>
#include <vantelor/states/state_file.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

using namespace vantelor;
using ofx::VantelorHalationCuda_x86_64::v7::Factory;

// The presence bytes and host settings: what the effect-state document leaves out.
nlohmann::json presence(const State& s)
{
    return {{"input", s.input.present},
            {"input.enabled", s.input.enabled},
            {"input.camera", s.input.camera.present},
            {"input.ca_reduction", s.input.ca_reduction.present},
            {"input.developer", s.input.developer.present},
            {"film", s.film.present},
            {"film_compression", s.film_compression.present},
            {"expand", s.expand.present},
            {"print_options", s.print_options.present},
            {"print_options.enabled", s.print_options.enabled},
            {"print_options.color_head", s.print_options.color_head.present},
            {"print_options.print_media", s.print_options.print_media.present},
            {"output.false_colors", s.output.false_colors.present},
            {"grain_options", s.grain_options.present},
            {"halation_options", s.halation_options.present},
            {"bloom_options", s.bloom_options.present},
            {"vignette_options", s.vignette_options.present},
            {"film_breath", s.film_breath.present},
            {"gate_weave", s.gate_weave.present},
            {"film_damage", s.film_damage.present},
            {"overscan", s.overscan.present},
            {"output", s.output.present},
            {"blur", s.blur.present},
            {"color_checker", s.color_checker.present},
            {"input.precision_half", s.input.precision_half},
            {"camera_input_enabled", ofx::host_settings().camera_input_enabled.load()},
            {"host_option2", ofx::host_settings().host_option2.load()}};
}

nlohmann::json ranged(const RangedValue& v)
{
    return {{"value", v.value}, {"min", v.min}, {"max", v.max}};
}

// The tool records: the effect-state document's, and those it leaves out.
nlohmann::json records(const State& s)
{
    nlohmann::json records = nlohmann::json::parse(states::detail::json_document("state", s)).at("state");
    records["blur"] = {{"enabled", s.blur.enabled},
                       {"legacy", s.blur.legacy},
                       {"gang", s.blur.gang},
                       {"red_radius", ranged(s.blur.red_radius)},
                       {"green_radius", ranged(s.blur.green_radius)},
                       {"blue_radius", ranged(s.blur.blue_radius)}};
    records["color_checker"] = {{"enabled", s.color_checker.enabled}, {"chart", s.color_checker.chart}};
    return records;
}

template <class Record>
nlohmann::json own_document(const Record& record)
{
    return nlohmann::json::parse(states::detail::json_document("record", record)).at("record");
}

// The default record of each profiled tool as a catalogue item holds it: in a document of its own, so that
// it carries the class version of every record it nests.
nlohmann::json catalogue_records(const State& s)
{
    return {{"halation_options", own_document(s.halation_options)},
            {"bloom_options", own_document(s.bloom_options)},
            {"grain_options", own_document(s.grain_options)},
            {"film_breath", own_document(s.film_breath)},
            {"gate_weave", own_document(s.gate_weave)}};
}

std::uint32_t tool_mask()
{
    const char* text = test_effect::mask_from_environment ? std::getenv("VANTELOR_TEST_MASK") : nullptr;
    return text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : test_effect::mask;
}

std::string test_profiles()
{
    const char* folder = test_effect::mask_from_environment ? std::getenv("VANTELOR_TEST_PROFILES") : nullptr;
    return folder ? folder : test_effect::profiles;
}

class TestPlugin : public ofx::VantelorHalationCuda_x86_64::v7::Plugin {
public:
    using Plugin::Plugin;

    void render(const OFX::RenderArguments& args) override
    {
        collect_state(args);
        const State state = live();
        sendMessage(OFX::Message::eMessageLog, "state", records(state).dump());
        sendMessage(OFX::Message::eMessageLog, "presence", presence(state).dump());
        // The default State never changes in a process: its documents are made once.
        static const std::string defaults = records(ofx::EffectContext::defaults()).dump();
        static const std::string catalogue = catalogue_records(ofx::EffectContext::defaults()).dump();
        sendMessage(OFX::Message::eMessageLog, "defaults", defaults);
        sendMessage(OFX::Message::eMessageLog, "catalogue records", catalogue);
        if (test_effect::renders)
            Plugin::render(args);
    }

    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override
    {
        Plugin::changedParam(args, name);
        sendMessage(OFX::Message::eMessageLog, "changed", records(live()).dump());
    }
};

class TestFactory : public Factory {
public:
    using Factory::Factory;

    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override
    {
        return new TestPlugin(handle, user, feature_mask, primary_tool_bits, profiles_folder);
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids)
{
    static TestFactory factory(test_effect::identifier, "Vantelor Halation", "A test build of the halation effect.",
                               tool_mask(), test_effect::primary, test_profiles(), platform::installed_bundle_folder());
    ids.push_back(&factory);
}
