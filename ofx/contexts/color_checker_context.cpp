/*
 * Offers a chart type and a switch for the color checker and copies both into the state's color
 * checker record. The options are appended from the same label table whose size is used when the
 * chosen index is read back, so the list and the lookup stay in step.
 */
#include "vantelor/ofx/contexts/color_checker_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/states/constants.h>

namespace vantelor::ofx {

namespace {

constexpr const char* chart_name = "cc_Selector";
constexpr const char* checker_enabled_name = "cc_Enabled";

}  // namespace

ColorCheckerContext::ColorCheckerContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                         std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    // Either pointer may be null afterwards, so update_state tests both.
    chart = fetch_if_exists(&OFX::ImageEffect::fetchChoiceParam, chart_name);
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, checker_enabled_name);
}

void ColorCheckerContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    auto* group = define_group_param(desc, "cc_Group", "Color Checker Generator", "Color Checker Generator",
                                     "Color Checker Group");
    group->setOpen(true);
    auto* selector = define_choice_param(desc, chart_name, "CC Type", "CC Type", page, group);
    // The chart cannot be keyframed: one choice holds for the whole clip.
    selector->setAnimates(false);
    // The order of the labels is the order of the options, and the option's position is what the
    // record stores, so reordering them changes the meaning of saved choices.
    for (std::string_view label : states::color_chart_labels)
        selector->appendOption(std::string(label));
    // Off by default whatever the primary-tool word says.
    define_boolean_param(desc, checker_enabled_name, "Enabled", page, group, defaults().color_checker.enabled);
}

State ColorCheckerContext::update_state(State state, const OFX::RenderArguments& args)
{
    // Stays 0 without a selector, which picks the first chart.
    int index = 0;
    if (chart)
        chart->getValueAtTime(args.time, index);
    // Chart type i is the i-th option.
    state.color_checker.chart = option_index(index, states::color_chart_labels.size());
    // Without its switch the record keeps the flag it came with.
    if (enabled)
        state.color_checker.enabled = enabled->getValue();
    return state;
}

}  // namespace vantelor::ofx
