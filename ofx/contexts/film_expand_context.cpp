/*
 * Maps the black point, white point and colour mode controls to the expand record. Describing
 * takes the slider ranges from the default record and the menu entries from a shared label table;
 * update_state turns the chosen index into a mode through the matching value table. The
 * constructor fetches by the same names that describe defines.
 */
#include "vantelor/ofx/contexts/film_expand_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/states/constants.h>

namespace vantelor::ofx {

namespace {

using states::Expand;

constexpr const char* expand_enabled_name = "expandEnabled";
constexpr const char* black_point_name = "blackPoint";
constexpr const char* expand_white_point_name = "whitePoint";
constexpr const char* color_mode_name = "colorMode";
constexpr std::uint32_t expand_bit = 0x10;

}  // namespace

FilmExpandContext::FilmExpandContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                     std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, expand_enabled_name);
    black_point = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, black_point_name);
    white_point = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, expand_white_point_name);
    color_mode = fetch_if_exists(&OFX::ImageEffect::fetchChoiceParam, color_mode_name);
}

void FilmExpandContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Expand& d = defaults().expand;
    auto* group = define_group_param(desc, "filmExpandGroup", "Expand", "Expand", "Expand");
    define_double_param(desc, black_point_name, "Black Point", "Apply black point correction", page, group,
                        d.blacks.value, d.blacks.min, d.blacks.max, 1.0, true);
    define_double_param(desc, expand_white_point_name, "White Point", "Apply white point correction", page, group,
                        d.whites.value, d.whites.min, d.whites.max, 1.0, true);
    auto* mode = define_choice_param(desc, color_mode_name, "Color Mode", "Choose Expanding Color Mode", page, group);
    // The mode cannot be keyed, which is why update_state may read it without a time.
    mode->setAnimates(false);
    // The option's position is what update_state receives, so the labels must stay in the same
    // order as expand_color_mode_values: choosing the third label looks up index 2 there.
    for (std::string_view label : states::expand_color_mode_labels)
        mode->appendOption(std::string(label));
    // Bit 0x10 of the primary tools turns the switch on by default, even if the default record has
    // it off.
    define_boolean_param(desc, expand_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & expand_bit) != 0 || d.enabled);
}

State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args)
{
    Expand& record = state.expand;
    read_slider(black_point, args.time, record.blacks.value);
    read_slider(white_point, args.time, record.whites.value);
    // If the instance has no switch, the record keeps the state it came with instead of being
    // turned off.
    if (enabled)
        record.enabled = enabled->getValueAtTime(args.time);
    // Without a mode parameter, index 0 selects the first entry of the table.
    record.value.mode = table_entry(states::expand_color_mode_values, color_mode ? color_mode->getValue() : 0);
    // Expand has no impact control, so full strength is written on each update, replacing whatever
    // the incoming state held.
    record.value.impact = 1.0f;
    return state;
}

State FilmExpandContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.expand.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
