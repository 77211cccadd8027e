/*
 * Offers the halation controls of an OFX effect and fills state.halation_options from a chosen
 * profile or from the sliders. One table of rows drives the declaration in describe, the link to
 * the profile selector and the writing of the record. Besides handling profiles, changed_param
 * keeps two exposure sliders in order and lets the mask mode checkbox be used only while the tool
 * is enabled. The blue compensation slider can be withheld by a constructor flag, which both
 * describe and the constructor honour.
 */
#include "vantelor/ofx/contexts/halation_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

using states::Halation;

constexpr const char* halation_group_name = "halationGroup";
constexpr const char* halation_selector_name = "halationProfileSelector";
constexpr const char* low_name = "halationExposureThresholdLow";
constexpr const char* high_name = "halationExposureThresholdHigh";
constexpr const char* power_name = "halationPower";
constexpr const char* blue_name = "halationDefringe";
constexpr const char* halation_mask_mode_name = "halationMaskMode";
constexpr const char* halation_enabled_name = "halationEnabled";
constexpr std::uint32_t halation_bit = 0x200;

// The names held in constants are those that code below singles out: the two exposure limits, the
// power slider that stays live under a profile, and the blue compensation that may be hidden. The
// other rows are handled purely by looping.
constexpr DoubleRow<Halation> halation_rows[] = {
    {low_name, "Source Limiter", "Set Source Brightness Limiter",
     [](Halation& h) -> RangedValue& { return h.exposure.low; }},
    {high_name, "Background Gain", "Set Background Gain Level",
     [](Halation& h) -> RangedValue& { return h.exposure.high; }},
    {"halationEdgeBlending", "Smoothness", "Set Halation Smoothness",
     [](Halation& h) -> RangedValue& { return h.smoothness; }},
    {"halationDiffusion", "Local Diffusion", "Apply Local Halation Diffusion",
     [](Halation& h) -> RangedValue& { return h.local_diffusion; }},
    {"halationSaveLights", "Global Diffusion", "Apply Global Halation and Scattering",
     [](Halation& h) -> RangedValue& { return h.global_diffusion; }},
    {power_name, "Amplify", "Apply Halation Amplify", [](Halation& h) -> RangedValue& { return h.power; }},
    {"halationHue", "Hue", "Apply Halation Hue", [](Halation& h) -> RangedValue& { return h.hue; }},
    {blue_name, "Blue Comp.", "Set Blue Compensation under Halation",
     [](Halation& h) -> RangedValue& { return h.blue_compensation; }},
    {"halationOpacity", "Impact", "Apply Halation Impact", [](Halation& h) -> RangedValue& { return h.opacity; }},
};

}  // namespace

HalationContext::HalationContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                 std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                                 bool hide_blue_compensation_, std::string profiles_folder_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_),
      hide_blue_compensation(hide_blue_compensation_)
{
    if (!effect)
        return;
    OFX::StrChoiceParam* selector =
        effect->paramExists(halation_selector_name) ? effect->fetchStrChoiceParam(halation_selector_name) : nullptr;
    sliders = DoubleRowParams<Halation>(*effect, halation_rows);
    // Dropped before the selector is wired up below, so the slider that describe hides is neither
    // driven by a profile nor written by write_values. Without a profile the record then keeps the
    // blue compensation it came in with.
    if (hide_blue_compensation)
        sliders.erase(blue_name);
    if (effect->paramExists(halation_mask_mode_name))
        mask_mode = effect->fetchBooleanParam(halation_mask_mode_name);
    if (effect->paramExists(halation_enabled_name))
        enabled = effect->fetchBooleanParam(halation_enabled_name);

    // Every row is offered to the selector with a callback that reads the profile's value for it.
    // The power row passes false as the last argument and so stays visible when a profile is
    // chosen.
    profiles = ProfileSelector<states::HalationProfileList>(selector, std::move(profiles_folder_), "Halation");
    for (const DoubleRow<Halation>& row : halation_rows)
        profiles.drive(
            sliders.find(row.name), [&row](const Halation& h) -> double { return row.of(h).value; },
            row.name != std::string_view(power_name));
    profiles.fill();
    // Sets the starting condition when the effect is opened; from then on changed_param repeats it
    // whenever the enabled checkbox changes.
    if (mask_mode && enabled)
        mask_mode->setEnabled(enabled->getValue());
    profiles.update_visibility();
}

void HalationContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Halation& defaults_ = defaults().halation_options;
    auto* group = define_group_param(desc, halation_group_name, "Halation",
                                     "Processing Halation From Red Wave Components", "Halation");
    define_str_choice_param(desc, halation_selector_name, "Profile", "Choose Halation Profile", page, group);
    const auto sliders_ = define_double_rows<Halation>(desc, halation_rows, defaults_, page, group);
    // The parameter is still declared, so its name stays known to the host, but it is hidden and
    // defaults to 0 in place of the record's value.
    if (hide_blue_compensation) {
        for (OFX::DoubleParamDescriptor* slider : sliders_)
            if (slider->getName() == blue_name) {
                slider->setIsSecret(true);
                slider->setDefault(0.0);
            }
    }
    define_boolean_param(desc, halation_mask_mode_name, "Mask Mode", page, group, defaults_.mask_view.mode);
    // Bit 0x200 in primary_tool_bits turns the checkbox on by default even where the record has it
    // off.
    define_boolean_param(desc, halation_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & halation_bit) != 0 || defaults_.enabled);
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args)
{
    Halation& record = state.halation_options;
    if (const auto profile = profiles.current()) {
        apply_profile(record, profile->profile);
        // The slider is read after the profile is applied, so the user's power replaces the one
        // from the profile.
        if (OFX::DoubleParam* power = sliders.find(power_name))
            record.power.value = static_cast<float>(slider_value(*power, args.time));
    } else {
        sliders.write_values(record, args.time);
    }
    // Mask mode and the enabled flag follow their checkboxes in both branches, and a missing
    // checkbox gives false. Mask mode is copied even while the tool is off, since greying out a
    // checkbox does not clear its value.
    record.mask_view.mode = mask_mode && mask_mode->getValueAtTime(args.time);
    record.enabled = enabled && enabled->getValueAtTime(args.time);
    return state;
}

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // The source limiter never stays above the background gain: the slider the user moves drags the other.
    OFX::DoubleParam* low = sliders.find(low_name);
    OFX::DoubleParam* high = sliders.find(high_name);
    // Runs for every change reason, not just user edits, but needs both sliders to be present.
    if (low && high) {
        const double low_value = slider_value(*low, args.time);
        const double high_value = slider_value(*high, args.time);
        // Equal values are allowed. If low is moved to 0.8 while high is 0.5, high becomes 0.8; if
        // high is moved to 0.3 while low is 0.5, low becomes 0.3. The write makes the two equal,
        // so a change notice caused by it finds nothing to correct and the exchange ends. A change
        // to another parameter moves neither slider.
        if (low_value > high_value) {
            if (name == low_name)
                high->setValue(low_value);
            else if (name == high_name)
                low->setValue(high_value);
        }
    }
    // The flag is copied into the state here as well, so the returned state matches the checkbox
    // without waiting for update_state.
    if (mask_mode && name == halation_enabled_name) {
        const bool on = enabled && enabled->getValueAtTime(args.time);
        state.halation_options.enabled = on;
        mask_mode->setEnabled(on);
    }
    // Restricted to user edits so that slider values set by the plug-in do not lead to another
    // profile selection.
    if (args.reason == OFX::eChangeUserEdit) {
        profiles.update_visibility();
        if (name == halation_selector_name)
            profiles.select();
    }
    return state;
}

// Turns off the checkbox and the state flag in one step; mask mode, profile and sliders keep their
// values.
State HalationContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.halation_options.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
