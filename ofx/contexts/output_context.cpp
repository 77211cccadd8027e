/*
 * Offers one slider, the total impact, and writes it to the opacity of the output state. The
 * slider takes its default and limits from the default state, while update_state() falls back on
 * the maximum carried by the state it is given.
 */
#include "vantelor/ofx/contexts/output_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

constexpr const char* output_impact_name = "outputImpact";

}  // namespace

OutputContext::OutputContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                             std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (effect)
        impact = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, output_impact_name);
}

void OutputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const RangedValue& opacity = defaults().output.opacity;
    auto* group = define_group_param(desc, "outputGroup", "Output", "Output", "Output Group");
    group->setOpen(false);
    define_double_param(desc, output_impact_name, "Total Impact", "Apply global film impact correction", page, group,
                        opacity.value, opacity.min, opacity.max, 1.0, true);
}

State OutputContext::update_state(State state, const OFX::RenderArguments& args)
{
    RangedValue& opacity = state.output.opacity;
    // Without the slider the film look applies in full.
    opacity.value = opacity.max;
    // Has to follow the assignment of the maximum, which would otherwise overwrite the slider's
    // reading on every update.
    read_slider(impact, args.time, opacity.value);
    return state;
}

}  // namespace vantelor::ofx
