/*
 * Ties the host's Bloom controls to the bloom record of the render state. The descriptor step
 * declares the parameters, the constructor fetches those that an instance really has, and each
 * state update writes their values, or those of a chosen profile, into the record. The sliders
 * other than Highlights come from one table, which declares them, fetches them, links them to the
 * profiles and writes them back, so a new slider needs only a new row. Change handling keeps the
 * mask switch and the profile selector in step with the panel.
 */
#include "vantelor/ofx/contexts/bloom_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

using states::Bloom;

constexpr const char* bloom_group_name = "bloomGroup";
constexpr const char* bloom_selector_name = "bloomProfileSelector";
constexpr const char* threshold_name = "bloomHighlightsThreshold";
// Named apart from its row because Amplify is the exception among the sliders: update_state reads
// it even while a profile is active.
constexpr const char* amplify_name = "bloomAmplifyBrightness";
constexpr const char* bloom_mask_mode_name = "bloomMaskMode";
constexpr const char* bloom_enabled_name = "bloomCorrectionEnabled";
// Bit 11 of the primary-tool word. describe tests it with a mask, so 0x800 and 0xC00 both start
// the tool enabled.
constexpr std::uint32_t bloom_bit = 0x800;

// The sliders after "Highlights", whose field is no ranged value.
constexpr DoubleRow<Bloom> bloom_rows[] = {
    {"bloomFalloff", "Source Limiter", "Apply Source Limiter Level",
     [](Bloom& b) -> RangedValue& { return b.falloff; }},
    {"bloomDetails", "Details", "Apply Details Filter",
     [](Bloom& b) -> RangedValue& { return b.edges_mask.details_radius; }},
    {"bloomDiffusionDepth", "Diffusion", "Apply Diffusion Depth",
     [](Bloom& b) -> RangedValue& { return b.bloom.diffusion_amount; }},
    {amplify_name, "Amplify", "Apply Amplify Emitter Brightness",
     [](Bloom& b) -> RangedValue& { return b.bloom.brightness_amplify; }},
    {"bloomLightsMaskLevel", "Save Lights", "Apply Save Lights Level",
     [](Bloom& b) -> RangedValue& { return b.lights_mask_level; }},
    {"bloomSaturation", "Saturation", "Apply Bloom Saturation Level",
     [](Bloom& b) -> RangedValue& { return b.saturation; }},
    {"bloomImpact", "Impact", "Apply Bloom Impact", [](Bloom& b) -> RangedValue& { return b.impact; }},
};

}  // namespace

BloomContext::BloomContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                           std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                           std::string profiles_folder)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    // Without an instance there are no parameters to fetch. describe still works then, as it uses
    // only the descriptor, the defaults and the primary-tool bits.
    if (!effect)
        return;
    // The support library throws when asked for a parameter that was not defined, hence the test
    // before each fetch; the later code checks these pointers for null.
    if (effect->paramExists(threshold_name))
        threshold = effect->fetchDoubleParam(threshold_name);
    sliders = DoubleRowParams<Bloom>(*effect, bloom_rows);
    if (effect->paramExists(bloom_mask_mode_name))
        mask_mode = effect->fetchBooleanParam(bloom_mask_mode_name);
    if (effect->paramExists(bloom_enabled_name))
        enabled = effect->fetchBooleanParam(bloom_enabled_name);
    // Sets the initial greying, since changed_param runs only once something changes.
    if (mask_mode && enabled)
        mask_mode->setEnabled(enabled->getValue());

    OFX::StrChoiceParam* selector =
        effect->paramExists(bloom_selector_name) ? effect->fetchStrChoiceParam(bloom_selector_name) : nullptr;
    profiles = ProfileSelector<states::BloomProfileList>(selector, std::move(profiles_folder), "Bloom");
    profiles.drive(
        threshold, [](const Bloom& b) -> double { return b.bloom.thresholds.upper_value; }, true);
    // The getter captures the row by reference; this is sound after the constructor returns
    // because bloom_rows has static storage. The last argument is false for Amplify alone.
    for (const DoubleRow<Bloom>& row : bloom_rows)
        profiles.drive(
            sliders.find(row.name), [&row](const Bloom& b) -> double { return row.of(b).value; },
            row.name != std::string_view(amplify_name));
    // Comes after every drive call, so the selector already knows its sliders when it is filled.
    profiles.fill();
    profiles.update_visibility();
}

void BloomContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Bloom& defaults_ = defaults().bloom_options;
    auto* group = define_group_param(desc, bloom_group_name, "Bloom", "Bloom", "Bloom");
    define_str_choice_param(desc, bloom_selector_name, "Profile", "Choose Bloom Profile", page, group);
    const auto& thresholds = defaults_.bloom.thresholds;
    define_double_param(desc, threshold_name, "Highlights", "Apply Highlights Threshold", page, group,
                        thresholds.upper_value, thresholds.min, thresholds.max, 1.0, true);
    define_double_rows<Bloom>(desc, bloom_rows, defaults_, page, group);
    define_boolean_param(desc, bloom_mask_mode_name, "Mask Mode", page, group, defaults_.mask_view.mode);
    // Either source is enough to start the tool on: the bloom bit or the default record.
    define_boolean_param(desc, bloom_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & bloom_bit) != 0 || defaults_.enabled);
}

State BloomContext::update_state(State state, const OFX::RenderArguments& args)
{
    Bloom& record = state.bloom_options;
    // A current profile replaces the sliders as the source of the record; the threshold and the
    // rows are read only without one.
    if (const auto profile = profiles.current()) {
        apply_profile(record, profile->profile);
        // Must follow apply_profile, so that the Amplify slider has the last word over the
        // profile's value.
        if (OFX::DoubleParam* amplify = sliders.find(amplify_name))
            record.bloom.brightness_amplify.value = static_cast<float>(slider_value(*amplify, args.time));
    } else {
        if (threshold)
            record.bloom.thresholds.upper_value = static_cast<float>(slider_value(*threshold, args.time));
        sliders.write_values(record, args.time);
    }
    // A missing switch turns bloom off here, whereas a missing Mask Mode leaves the record's mode
    // as it came.
    record.enabled = enabled && enabled->getValueAtTime(args.time);
    if (mask_mode)
        record.mask_view.mode = mask_mode->getValueAtTime(args.time);
    return state;
}

State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // "Mask Mode" is greyed out while the tool is off.
    if (mask_mode && name == bloom_enabled_name) {
        const bool on = enabled && enabled->getValueAtTime(args.time);
        state.bloom_options.enabled = on;
        mask_mode->setEnabled(on);
    }
    // Only edits by the user reach the selector. Values set by the plug-in itself arrive with
    // another reason and must not select a profile again. The greying above runs for every reason.
    if (args.reason == OFX::eChangeUserEdit) {
        profiles.update_visibility();
        if (name == bloom_selector_name)
            profiles.select();
    }
    return state;
}

State BloomContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    // Cleared directly as well, so the returned state is off even when the instance has no switch.
    state.bloom_options.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
