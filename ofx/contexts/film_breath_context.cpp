/*
 * Carries the film breath controls between the host's parameters and the film breath record in the
 * state. Describing defines a profile selector, a period, four sliders and a switch from the
 * default record; constructing on an instance fetches them again by the same names and hands the
 * period and sliders to the profile selector. For a render, the chosen profile supplies the record
 * if there is one, and otherwise the controls do. A user edit refreshes the visibility of the
 * controls, and a new choice in the selector also applies its profile.
 */
#include "vantelor/ofx/contexts/film_breath_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <algorithm>

namespace vantelor::ofx {

namespace {

using states::FilmBreath;

constexpr const char* breath_group_name = "filmBreath";
constexpr const char* breath_selector_name = "filmBreathProfileSelector";
constexpr const char* breath_period_name = "filmBreathPeriod";
constexpr const char* breath_impact_name = "filmBreathImpact";
constexpr const char* breath_enabled_name = "filmBreathEnabled";
constexpr std::uint32_t film_breath_bit = 0x4000;
// The period in frames; the random curves need at least one.
constexpr int breath_period_min = 1;
constexpr int breath_period_max = 120;

// Each row ties a parameter name, label and hint to one field of the record. The same table
// defines the sliders, fetches them and reads them, so a row added here reaches all three.
constexpr DoubleRow<FilmBreath> breath_rows[] = {
    {"filmBreathExposure", "Exposure", "Exposure Breath",
     [](FilmBreath& b) -> RangedValue& { return b.exposure.impact; }},
    {"filmBreathContrast", "Tonal Contrast", "Tonal Contrast Breath",
     [](FilmBreath& b) -> RangedValue& { return b.contrast.impact; }},
    {"filmBreathColor", "Color", "Color Breath", [](FilmBreath& b) -> RangedValue& { return b.color.impact; }},
    {breath_impact_name, "Impact", "Total Impact Breath", [](FilmBreath& b) -> RangedValue& { return b.impact; }},
};

}  // namespace

FilmBreathContext::FilmBreathContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                     std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                                     std::string profiles_folder)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    // The support library throws when an undefined name is fetched, so existence is tested first.
    if (effect->paramExists(breath_enabled_name))
        enabled = effect->fetchBooleanParam(breath_enabled_name);
    if (effect->paramExists(breath_period_name))
        period = effect->fetchIntParam(breath_period_name);
    sliders = DoubleRowParams<FilmBreath>(*effect, breath_rows);

    OFX::StrChoiceParam* selector =
        effect->paramExists(breath_selector_name) ? effect->fetchStrChoiceParam(breath_selector_name) : nullptr;
    profiles = ProfileSelector<states::FilmBreathProfileList>(selector, std::move(profiles_folder), "FilmBreath");
    profiles.drive(
        period, [](const FilmBreath& b) -> double { return b.period; }, true);
    // The lambda keeps a reference to its row after the loop ends; this holds because breath_rows
    // has static storage. The last argument is false for the impact row alone, matching
    // update_state, which reads that slider even under a profile. Going through string_view
    // compares the text of the names and not their addresses.
    for (const DoubleRow<FilmBreath>& row : breath_rows)
        profiles.drive(
            sliders.find(row.name), [&row](const FilmBreath& b) -> double { return row.of(b).value; },
            row.name != std::string_view(breath_impact_name));
    profiles.fill();
    profiles.update_visibility();
}

void FilmBreathContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const FilmBreath& defaults_ = defaults().film_breath;
    auto* group = define_group_param(desc, breath_group_name, "Film Breath", "Film Breath", "Film Breath");
    define_str_choice_param(desc, breath_selector_name, "Profile", "Choose Film Breath profile", page, group);
    define_int_param(desc, breath_period_name, "Period", "Breath Duration In Frames", page, group, defaults_.period,
                     breath_period_min, breath_period_max, true);
    define_double_rows<FilmBreath>(desc, breath_rows, defaults_, page, group);
    // On by default if either source says so: with primary_tool_bits 0x4010, the mask 0x4000
    // leaves 0x4000, so the switch starts on even if the default record has it off.
    define_boolean_param(desc, breath_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & film_breath_bit) != 0 || defaults_.enabled);
}

State FilmBreathContext::update_state(State state, const OFX::RenderArguments& args)
{
    FilmBreath& record = state.film_breath;
    if (const auto profile = profiles.current()) {
        apply_profile(record, profile->profile);
        // Read after the profile is applied, so the user's impact at the render time stands
        // whatever impact the profile carries.
        if (OFX::DoubleParam* impact = sliders.find(breath_impact_name))
            record.impact.value = static_cast<float>(slider_value(*impact, args.time));
    } else {
        // The clamp repeats the range given in describe: 0 becomes 1 and 500 becomes 120.
        if (period)
            record.period = std::clamp(period->getValueAtTime(args.time), breath_period_min, breath_period_max);
        sliders.write_values(record, args.time);
    }
    record.enabled = enabled && enabled->getValue();
    return state;
}

State FilmBreathContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // Values set by the plug-in itself arrive with another reason, so they do not start a second
    // selection.
    if (args.reason == OFX::eChangeUserEdit) {
        profiles.update_visibility();
        if (name == breath_selector_name)
            profiles.select();
    }
    return state;
}

State FilmBreathContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    // The parameter and the returned state are both switched off, so they agree before the next
    // update_state.
    if (enabled)
        enabled->setValue(false);
    state.film_breath.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
