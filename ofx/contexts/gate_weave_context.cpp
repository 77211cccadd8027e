/*
 * Offers the gate weave controls of an OFX effect and fills state.gate_weave from them. The values
 * come from one of two sources: a chosen profile, with the impact slider still applied on top, or
 * the individual controls when no profile is current. The constructor fetches the parameters and
 * registers them with the profile selector, which must happen before the selector is filled and
 * its visibility updated. User edits go through changed_param to the selector, while update_state
 * builds the record for a render.
 */
#include "vantelor/ofx/contexts/gate_weave_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <algorithm>

namespace vantelor::ofx {

namespace {

using states::GateWeave;

constexpr const char* weave_group_name = "gateWeave";
constexpr const char* weave_selector_name = "gateWeaveProfileSelector";
constexpr const char* weave_period_name = "gateWeavePeriod";
constexpr const char* weave_impact_name = "gateWeaveImpact";
constexpr const char* keep_size_name = "gateWeaveKeepSize";
constexpr const char* weave_enabled_name = "gateWeaveEnabled";
constexpr std::uint32_t gate_weave_bit = 0x8000;
// The period in frames; the random curves need at least one.
constexpr int weave_period_min = 1;
constexpr int weave_period_max = 120;

// describe declares these sliders, update_state writes them and the constructor hands them to the
// profile selector, all through the same accessors. The impact row uses a named constant because
// it is treated differently from the others.
constexpr DoubleRow<GateWeave> weave_rows[] = {
    {"gateWeaveOffset_x", "Translation X", "Horizontal translation Gate Weave Impact",
     [](GateWeave& w) -> RangedValue& { return w.translate_curve_x.impact; }},
    {"gateWeaveOffset_y", "Translation Y", "Vertical translation Gate Weave Impact",
     [](GateWeave& w) -> RangedValue& { return w.translate_curve_y.impact; }},
    {"gateWeaveRotate", "Rotation", "Rotation Gate Weave Impact",
     [](GateWeave& w) -> RangedValue& { return w.rotate.impact; }},
    {weave_impact_name, "Impact", "Total Impact Gate Weave", [](GateWeave& w) -> RangedValue& { return w.impact; }},
};

}  // namespace

GateWeaveContext::GateWeaveContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                   std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                                   std::string profiles_folder)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    if (effect->paramExists(weave_enabled_name))
        enabled = effect->fetchBooleanParam(weave_enabled_name);
    if (effect->paramExists(keep_size_name))
        keep_size = effect->fetchBooleanParam(keep_size_name);
    if (effect->paramExists(weave_period_name))
        period = effect->fetchIntParam(weave_period_name);
    sliders = DoubleRowParams<GateWeave>(*effect, weave_rows);

    OFX::StrChoiceParam* selector =
        effect->paramExists(weave_selector_name) ? effect->fetchStrChoiceParam(weave_selector_name) : nullptr;
    // A missing selector parameter is passed on as null instead of ending the constructor, so the
    // sliders and checkboxes fetched above remain usable.
    profiles = ProfileSelector<states::GateWeaveProfileList>(selector, std::move(profiles_folder), "GateWeave");
    // Each call pairs a control with the record field that a profile supplies for it. The last
    // argument is true for controls that are hidden while a profile is chosen.
    profiles.drive(
        keep_size, [](const GateWeave& w) -> double { return w.auto_zoom; }, true);
    profiles.drive(
        period, [](const GateWeave& w) -> double { return w.period; }, true);
    // The callbacks keep a reference to the row, which stays valid after the loop because
    // weave_rows has static storage. Names are compared as string_view, by characters and not by
    // pointer; the impact row yields false and stays visible under a profile.
    for (const DoubleRow<GateWeave>& row : weave_rows)
        profiles.drive(
            sliders.find(row.name), [&row](const GateWeave& w) -> double { return row.of(w).value; },
            row.name != std::string_view(weave_impact_name));
    // Both calls depend on the registrations above, so any new control must be driven before this
    // point.
    profiles.fill();
    profiles.update_visibility();
}

void GateWeaveContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const GateWeave& defaults_ = defaults().gate_weave;
    auto* group = define_group_param(desc, weave_group_name, "Gate Weave", "Gate Weave", "Gate Weave");
    define_str_choice_param(desc, weave_selector_name, "Profile", "Choose Gate Weave profile", page, group);
    define_int_param(desc, weave_period_name, "Period", "Gate Weave Duration In Frames", page, group, defaults_.period,
                     weave_period_min, weave_period_max, true);
    define_double_rows<GateWeave>(desc, weave_rows, defaults_, page, group);
    auto* keep = define_boolean_param(desc, keep_size_name, "Auto Zoom", page, group, defaults_.auto_zoom);
    keep->setLabels("Auto Zoom", "Zoom and Keep Source Size", "Zoom and Keep Source Size");
    define_boolean_param(desc, weave_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & gate_weave_bit) != 0 || defaults_.enabled);
}

// Exactly one of the two sources is used per call, and the enabled flag is then read from its
// checkbox in either case.
State GateWeaveContext::update_state(State state, const OFX::RenderArguments& args)
{
    GateWeave& record = state.gate_weave;
    if (const auto profile = profiles.current()) {
        apply_profile(record, profile->profile);
        // Written after apply_profile so that the slider wins over an impact carried by the
        // profile.
        if (OFX::DoubleParam* impact = sliders.find(weave_impact_name))
            record.impact.value = static_cast<float>(slider_value(*impact, args.time));
    } else {
        record.auto_zoom = keep_size && keep_size->getValue();
        // A missing parameter leaves the period as it came in. The clamp holds even where a host
        // lets values past the slider ends: 0 becomes 1 and 500 becomes 120.
        if (period)
            record.period = std::clamp(period->getValueAtTime(args.time), weave_period_min, weave_period_max);
        sliders.write_values(record, args.time);
    }
    // A missing checkbox counts as off here; the incoming flag is not kept.
    record.enabled = enabled && enabled->getValue();
    return state;
}

State GateWeaveContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // Values written by the plug-in itself arrive with another reason and are passed over, so its
    // own writes do not select the profile again.
    if (args.reason == OFX::eChangeUserEdit) {
        profiles.update_visibility();
        if (name == weave_selector_name)
            profiles.select();
    }
    return state;
}

// Just the switch is cleared; profile, period and sliders keep their values.
State GateWeaveContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.gate_weave.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
