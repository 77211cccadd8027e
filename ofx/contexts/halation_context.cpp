#include "vantelor/ofx/contexts/halation_context.h"

#include "vantelor/ofx/param_definitions.h"
#include "vantelor/ofx/profile_repository.h"

#include <vantelor/platform/log.h>

namespace vantelor::ofx {

namespace {

using platform::log;
using platform::LogLevel;
using states::Halation;

constexpr const char* group_name = "halationGroup";
constexpr const char* selector_name = "halationProfileSelector";
constexpr const char* low_name = "halationExposureThresholdLow";
constexpr const char* high_name = "halationExposureThresholdHigh";
constexpr const char* power_name = "halationPower";
constexpr const char* blue_name = "halationDefringe";
constexpr const char* mask_mode_name = "halationMaskMode";
constexpr const char* enabled_name = "halationEnabled";
constexpr std::uint32_t halation_bit = 0x200;

constexpr DoubleRow<Halation> rows[] = {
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

// The sliders a catalogue item controls, in the order their keys are cleared; "Amplify" stays the user's.
constexpr const char* profile_controlled_names[] = {
    low_name,          high_name, "halationDiffusion", "halationHue", "halationEdgeBlending", "halationSaveLights",
    "halationOpacity", blue_name};

}  // namespace

void apply_profile(Halation& record, const Halation& profile)
{
    const bool present = record.present;
    record = profile;
    record.present = present;
}

HalationContext::HalationContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                 std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                                 bool hide_blue_compensation_, std::string profiles_folder_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_),
      hide_blue_compensation(hide_blue_compensation_),
      profiles_folder(std::move(profiles_folder_))
{
    if (!effect)
        return;
    if (effect->paramExists(selector_name))
        selector = effect->fetchStrChoiceParam(selector_name);
    sliders = DoubleRowParams<Halation>(*effect, rows);
    if (hide_blue_compensation)
        sliders.erase(blue_name);
    for (const char* name : profile_controlled_names)
        if (OFX::DoubleParam* slider = sliders.find(name))
            profile_controlled.push_back(slider);
    if (effect->paramExists(mask_mode_name))
        mask_mode = effect->fetchBooleanParam(mask_mode_name);
    if (effect->paramExists(enabled_name))
        enabled = effect->fetchBooleanParam(enabled_name);

    if (selector)
        update_selectors();
    if (mask_mode && enabled)
        mask_mode->setEnabled(enabled->getValue());
    update_visibility();
}

void HalationContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Halation& defaults_ = defaults().halation_options;
    auto* group =
        define_group_param(desc, group_name, "Halation", "Processing Halation From Red Wave Components", "Halation");
    define_str_choice_param(desc, selector_name, "Profile", "Choose Halation Profile", page, group);
    const auto sliders_ = define_double_rows<Halation>(desc, rows, defaults_, page, group);
    if (hide_blue_compensation) {
        for (OFX::DoubleParamDescriptor* slider : sliders_)
            if (slider->getName() == blue_name) {
                slider->setIsSecret(true);
                slider->setDefault(0.0);
            }
    }
    define_boolean_param(desc, mask_mode_name, "Mask Mode", page, group, defaults_.mask_view.mode);
    define_boolean_param(desc, enabled_name, "Enabled", page, group,
                         (primary_tool_bits & halation_bit) != 0 || defaults_.enabled);
}

void HalationContext::update_selectors()
{
    delete_all_keys(*selector);
    // Read before the catalogue's defaults become the sliders' defaults: see below.
    const bool sliders_untouched = sliders.at_defaults();
    if (selector->getNOptions() > 0)
        selector->resetOptions();
    selector->appendOption(custom_profile_id, custom_profile_label);

    std::string default_id = custom_profile_id;
    const auto list = get_profile_list<ProfileList>(profiles_folder);
    if (!list) {
        log(LogLevel::error, "Halation::update_selectors: No profile repo found: %s", list.error().message().c_str());
    } else {
        // The catalogue's default when it names an offered item, else its first offered item.
        const auto offered = [](const Profile& item) { return !item.id.empty() && !item.name.empty(); };
        std::string first;
        bool named_default = false;
        for (const Profile& item : list->profiles) {
            if (!offered(item))
                continue;
            if (first.empty())
                first = item.id;
            named_default = named_default || item.id == list->default_id;
        }
        if (named_default)
            default_id = list->default_id;
        else if (!first.empty())
            default_id = first;
        for (const Profile& item : list->profiles) {
            if (!offered(item))
                continue;
            if (item.id == default_id)
                sliders.set_defaults(item.profile);
            selector->appendOption(item.id, item.name);
        }
    }
    selector->setDefault(default_id);
    // A new instance (a restored one has a value) starts with its sliders where the preset puts them, so
    // that choosing "Custom" continues from what was rendered. A host without string choices shows the
    // selector as a plain choice, which always holds an option: there a new instance reads "Custom" with
    // every slider still at its declared default (a restored "Custom" carries the user's slider values).
    const std::string value = selector->getValue();
    const bool is_new = value.empty() || (selector->isPlainChoice() && value == custom_profile_id && sliders_untouched);
    if (is_new) {
        selector->setValue(default_id);
        if (const auto profile = chosen_profile(default_id, "update_selectors"))
            sliders.set_values(profile->profile);
    }
}

void HalationContext::update_visibility()
{
    if (!selector)
        return;
    const bool preset = chosen_profile(selector->getValue(), "update_visibility").has_value();
    for (OFX::DoubleParam* slider : profile_controlled)
        slider->setIsSecret(preset);
}

std::optional<HalationContext::Profile> HalationContext::chosen_profile(const std::string& choice,
                                                                        const char* caller) const
{
    if (choice.empty() || choice == custom_profile_id)
        return std::nullopt;
    const auto list = get_profile_list<ProfileList>(profiles_folder);
    if (!list) {
        log(LogLevel::error, "Halation::%s: No profile repo found: %s", caller, list.error().message().c_str());
        return std::nullopt;
    }
    auto item = list->find(choice);
    if (!item) {
        log(LogLevel::warning, "Halation::%s: No profile found with id: %s", caller, choice.c_str());
        return std::nullopt;
    }
    return std::move(*item);
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args)
{
    Halation& record = state.halation_options;
    const auto profile = selector ? chosen_profile(selector->getValue(), "update_state") : std::nullopt;
    if (profile) {
        apply_profile(record, profile->profile);
        if (OFX::DoubleParam* power = sliders.find(power_name))
            record.power.value = static_cast<float>(slider_value(*power, args.time));
    } else {
        sliders.write_values(record, args.time);
    }
    record.mask_view.mode = mask_mode && mask_mode->getValueAtTime(args.time);
    record.enabled = enabled && enabled->getValueAtTime(args.time);
    return state;
}

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // The source limiter never stays above the background gain: the slider the user moves drags the other.
    OFX::DoubleParam* low = sliders.find(low_name);
    OFX::DoubleParam* high = sliders.find(high_name);
    if (low && high) {
        const double low_value = slider_value(*low, args.time);
        const double high_value = slider_value(*high, args.time);
        if (low_value > high_value) {
            if (name == low_name)
                high->setValue(low_value);
            else if (name == high_name)
                low->setValue(high_value);
        }
    }
    if (mask_mode && name == enabled_name) {
        const bool on = enabled && enabled->getValueAtTime(args.time);
        state.halation_options.enabled = on;
        mask_mode->setEnabled(on);
    }
    if (args.reason == OFX::eChangeUserEdit && selector) {
        update_visibility();
        if (name == selector_name) {
            if (const auto profile = chosen_profile(selector->getValue(), "changed_param")) {
                for (OFX::DoubleParam* slider : profile_controlled)
                    delete_all_keys(*slider);
                sliders.set_values(profile->profile);
            }
        }
    }
    return state;
}

State HalationContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.halation_options.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
