// A build of the effect for tests: the factory of another tool mask, catalogue folder or parameter set,
// whose render reports the assembled settings to the host as a log message instead of rendering (or, in
// a build with TEST_RENDERS, before rendering).
#include "vantelor/ofx/halation/factory.h"
#include "vantelor/ofx/halation/plugin.h"
#include "vantelor/ofx/host_settings.h"
#include "vantelor/ofx/param_definitions.h"

#include <vantelor/platform/paths.h>
#include <vantelor/states/state_file.h>

#include <nlohmann/json.hpp>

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
            {"color_checker.enabled", s.color_checker.enabled},
            {"color_checker.chart", s.color_checker.chart},
            {"input.precision_half", s.input.precision_half},
            {"camera_input_enabled", ofx::host_settings().camera_input_enabled.load()},
            {"host_option2", ofx::host_settings().host_option2.load()}};
}

class TestPlugin : public ofx::VantelorHalationCuda_x86_64::v7::Plugin {
public:
    using Plugin::Plugin;

    void render(const OFX::RenderArguments& args) override
    {
        collect_state(args);
        const State state = live();
        sendMessage(OFX::Message::eMessageLog, "state", states::detail::json_document("state", state));
        sendMessage(OFX::Message::eMessageLog, "presence", presence(state).dump());
#ifdef TEST_RENDERS
        Plugin::render(args);
#endif
    }
};

class TestFactory : public Factory {
public:
    using Factory::Factory;

    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override
    {
        Factory::describeInContext(desc, context);
#if TEST_VIGNETTE
        // The two parameters of the vignette centre, as the vignette tool declares them.
        auto* position = desc.defineDouble2DParam("vignettePosition");
        position->setDefault(0, 0);
        auto* dragging = desc.defineBooleanParam("vignettePositionInteraction");
        dragging->setDefault(false);
        dragging->setIsSecret(true);
#endif
    }

    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override
    {
        return new TestPlugin(handle, user, feature_mask, primary_tool_bits, profiles_folder);
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids)
{
    static TestFactory factory(TEST_IDENTIFIER, "Vantelor Halation", "A test build of the halation effect.", TEST_MASK,
                               TEST_PRIMARY, TEST_PROFILES, platform::installed_bundle_folder());
    ids.push_back(&factory);
}
