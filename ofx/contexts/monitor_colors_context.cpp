/*
 * Drives two monitoring overlays, false colours and clipping indication, each by its own checkbox.
 * update_state() copies each checkbox to the output state independently; that the two exclude each
 * other comes from changed_param(), which unticks one when the user edits the other. That edit
 * changes only the parameter, and the state follows at the next update_state().
 */
#include "vantelor/ofx/contexts/monitor_colors_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

constexpr const char* false_colors_name = "falseColorEnabled";
constexpr const char* clipping_colors_name = "clippingColorsEnabled";
// Compared for equality in describe(), so the group opens only when this is the sole primary bit:
// 0x2000 opens it, 0x2004 does not.
constexpr std::uint32_t monitor_colors_bit = 0x2000;

}  // namespace

MonitorColorsContext::MonitorColorsContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                           std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    false_colors = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, false_colors_name);
    clipping_colors = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, clipping_colors_name);
}

void MonitorColorsContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    auto* group = define_group_param(desc, "falseColorGroup", "Monitor", "Monitor", "Monitor Group");
    // Open in the build made for monitoring.
    group->setOpen(primary_tool_bits == monitor_colors_bit);
    auto* false_colors_ = define_boolean_param(desc, false_colors_name, "Check False Colors", page, group, false);
    false_colors_->setLabels("False Color IRE, 16 zones", "Check False Colors", "Check False Colors");
    define_boolean_param(desc, clipping_colors_name, "Clipping Indication", page, group, false);
}

State MonitorColorsContext::update_state(State state, const OFX::RenderArguments&)
{
    // A missing switch leaves its overlay as the State had it.
    if (false_colors)
        state.output.false_colors.enabled = false_colors->getValue();
    if (clipping_colors)
        state.output.clipping_colors.enabled = clipping_colors->getValue();
    return state;
}

State MonitorColorsContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // Only the user's own edits switch the other overlay off; the plug-in's edit coming back does nothing.
    if (args.reason != OFX::eChangeUserEdit || !false_colors || !clipping_colors)
        return state;
    // Without the reason test above, the setValue(false) on clipping would come back here as a
    // change of clipping and untick the false colour box the user had just ticked.
    if (name == false_colors_name && clipping_colors->getValue())
        clipping_colors->setValue(false);
    else if (name == clipping_colors_name && false_colors->getValue())
        false_colors->setValue(false);
    return state;
}

// The state flags are cleared even where a checkbox is missing, since update_state() would leave
// such a flag as it was.
State MonitorColorsContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (clipping_colors)
        clipping_colors->setValue(false);
    if (false_colors)
        false_colors->setValue(false);
    state.output.clipping_colors.enabled = false;
    state.output.false_colors.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
