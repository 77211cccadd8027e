/*
 * Offers film damage either as a catalogue profile or as custom settings, with one set of controls
 * for each damage kind in the default record. The constructor fetches the controls, fills the
 * selector from the profile folder and then hides or shows the controls to match the choice.
 * Choosing a profile copies its values into the parameters, so a later switch to custom starts
 * from them. For a render, a profile replaces the damage record, or the kinds are built from their
 * own parameters; the global controls are laid over the result in both cases.
 */
#include "vantelor/ofx/contexts/film_damage_context.h"

#include "vantelor/ofx/param_definitions.h"
#include "vantelor/ofx/profile_repository.h"

#include <vantelor/platform/log.h>
#include <vantelor/resources/patch_cache.h>

#include <algorithm>

namespace vantelor::ofx {

namespace {

using platform::log;
using platform::LogLevel;
using states::FilmDamage;
using states::PatchState;

constexpr std::uint32_t damage_bit = 0x100000;
constexpr const char* damage_selector_name = "filmDamageGlobalPresetSelector";
constexpr const char* total_amount_name = "amountImpactDamageGroup";
constexpr const char* damage_period_name = "filmDamageGlobalPeriod";
constexpr const char* opacity_name = "filmDamageGlobalOpacity";
constexpr const char* chromaticity_name = "filmDamageGlobalChromaticity";
constexpr const char* damage_enabled_name = "filmDamageEnabled";
constexpr const char* jitter_name = "filmDamageAmountJitter";

// The parameter ids of one damage kind: "filmDamageGroup" + kind name + suffix.
std::string kind_param(const std::string& kind, const char* suffix)
{
    // For a kind named "Dust" and the suffix "_scale" this gives "filmDamageGroupDust_scale". The
    // constructor and describe both build their ids here, which keeps the fetched names equal to
    // the defined ones. Renaming a kind therefore renames its parameters.
    return "filmDamageGroup" + kind + suffix;
}

// An item needs an id because an empty choice is taken as custom by chosen_profile, and a name
// because that is the text the selector displays.
bool offered(const states::detail::ProfileItem<FilmDamage>& item)
{
    return !item.id.empty() && !item.name.empty();
}

}  // namespace

FilmDamageContext::FilmDamageContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                     std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                                     std::string profiles_folder_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_),
      profiles_folder(std::move(profiles_folder_))
{
    if (!effect)
        return;
    total_amount = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, total_amount_name);
    period = fetch_if_exists(&OFX::ImageEffect::fetchIntParam, damage_period_name);
    amount_jitter = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, jitter_name);
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, damage_enabled_name);
    opacity = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, opacity_name);
    chromaticity = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, chromaticity_name);
    profile_selector = fetch_if_exists(&OFX::ImageEffect::fetchStrChoiceParam, damage_selector_name);
    // The indexing creates an entry for each kind of the default record, even when the instance
    // has none of its parameters. Later code can find the kind but must still test each pointer
    // for null.
    for (const PatchState& kind : defaults().film_damage.damage_types()) {
        DamageKindParams& params = damage_params[kind.name];
        params.amount = fetch_if_exists(&OFX::ImageEffect::fetchIntParam, kind_param(kind.name, "_amount"));
        params.scale = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, kind_param(kind.name, "_scale"));
        params.negative_balance =
            fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, kind_param(kind.name, "_negative_balance"));
        params.size_balance =
            fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, kind_param(kind.name, "_size_balance"));
        params.enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, kind_param(kind.name, "_enabled"));
    }
    // selector() writes defaults and, on a new instance, values into the parameters fetched above,
    // so it has to follow the loop. The visibility update comes last because it depends on the
    // choice that selector() may have just made.
    if (profile_selector)
        selector();
    update_custom_visibility();
}

void FilmDamageContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const FilmDamage& defaults_ = defaults().film_damage;
    auto* group = define_group_param(desc, "filmDamageGroup", "Film Damage", "Film Damage", "Film Damage");
    define_str_choice_param(desc, damage_selector_name, "Profile", "Choose Film Damage Profile", page, group);

    // The kinds of the catalogue, as the default record lists them.
    for (const PatchState& kind : defaults_.damage_types()) {
        const std::string& n = kind.name;
        // The amount is an integer parameter while the record holds it as a floating-point value,
        // so its default and both limits are truncated. The other sliders of a kind keep their
        // fractions.
        define_int_param(desc, kind_param(n, "_amount"), n + " Amount", n + " Amount", page, group,
                         truncated(kind.amount.value), truncated(kind.amount.min), truncated(kind.amount.max), true);
        define_double_param(desc, kind_param(n, "_scale"), "Scale", n + " Scale", page, group, kind.scale.value,
                            kind.scale.min, kind.scale.max, 0.1, true);
        define_double_param(desc, kind_param(n, "_size_balance"), "Size Balance", n + " Size Balance", page, group,
                            kind.size_balance.value, kind.size_balance.min, kind.size_balance.max, 0.1, true);
        define_double_param(desc, kind_param(n, "_negative_balance"), "White-Black", n + " White-Black", page, group,
                            kind.negative_balance.value, kind.negative_balance.min, kind.negative_balance.max, 0.1,
                            true);
        define_boolean_param(desc, kind_param(n, "_enabled"), n + " Enabled", page, group, kind.enabled);
    }

    const RangedValue& total = defaults_.total_amount;
    define_double_param(desc, total_amount_name, "Total Amount", "Total Amount", page, group, total.value, total.min,
                        total.max, static_cast<double>(0.1f), true);
    // The period runs from one frame to the record's length, the same limits that update_state
    // enforces when it reads the value.
    define_int_param(desc, damage_period_name, "Global Period", "The Frequency of Amount Changing in Frames", page,
                     group, defaults_.period, 1, defaults_.length, true);
    define_double_param(desc, opacity_name, "Global Opacity", "Global Opacity", page, group, defaults_.opacity.value,
                        defaults_.opacity.min, defaults_.opacity.max, 0.1, true);
    define_double_param(desc, chromaticity_name, "Global Chromaticity", "Global Chromaticity", page, group,
                        defaults_.chromaticity.value, defaults_.chromaticity.min, defaults_.chromaticity.max, 0.1,
                        true);

    // One bit decides two defaults: with 0x100000 set, both the jitter and the main switch start
    // on, whatever the default record says. Without it the record decides each of them separately.
    const bool primary = (primary_tool_bits & damage_bit) != 0;
    // Jitter is given its group but no page, unlike the other controls here.
    auto* jitter =
        define_boolean_param(desc, jitter_name, "Amount Jitter", nullptr, group, primary || defaults_.amount_jitter);
    jitter->setLabels("Amount Jitter", "Amount Jitter", "Amount Jitter Enabled");
    auto* all = define_boolean_param(desc, damage_enabled_name, "Enabled", page, group, primary || defaults_.enabled);
    all->setLabels("Enabled", "All Damage Enabled", "All Damage Enabled");
}

// Rebuilds the selector's options, with custom first and then the offered profiles in catalogue
// order, and settles which one is the default. The caller must have checked that profile_selector
// is not null.
void FilmDamageContext::selector()
{
    delete_all_keys(*profile_selector);
    if (profile_selector->getNOptions() > 0)
        profile_selector->resetOptions();
    profile_selector->appendOption(custom_profile_id, custom_profile_label);

    // Custom remains the default when the catalogue cannot be read or offers nothing, so the
    // selector has a valid default in those cases too.
    std::string default_id = custom_profile_id;
    const auto list = get_profile_list<ProfileList>(profiles_folder);
    if (!list) {
        log(LogLevel::error, "FilmDamage::selector: No profile repo found: %s", list.error().message().c_str());
    } else {
        // The catalogue's default when it names an offered item, else its first offered item.
        const auto first = std::find_if(list->profiles.begin(), list->profiles.end(), offered);
        // The catalogue's default must itself be offered. With items A (no name), B and C, a
        // default id of C is taken as it is, while a default id of A fails the test and B, the
        // first offered item, is used.
        const bool named = std::any_of(list->profiles.begin(), list->profiles.end(), [&](const Profile& item) {
            return offered(item) && item.id == list->default_id;
        });
        if (named)
            default_id = list->default_id;
        else if (first != list->profiles.end())
            default_id = first->id;
        for (const Profile& item : list->profiles) {
            if (!offered(item))
                continue;
            profile_selector->appendOption(item.id, item.name);
            // The remaining steps are for the default profile: its kinds supply the parameter
            // defaults, so that resetting a control returns to the profile's value.
            if (item.id != default_id)
                continue;
            for (const PatchState& kind : item.profile.damage_types()) {
                const auto found = damage_params.find(kind.name);
                // A profile may hold a kind that the default record does not list; it has no
                // controls here and is passed over.
                if (found == damage_params.end())
                    continue;
                const DamageKindParams& params = found->second;
                if (params.amount)
                    params.amount->setDefault(truncated(kind.amount.value));
                if (params.scale)
                    params.scale->setDefault(kind.scale.value);
                if (params.negative_balance)
                    params.negative_balance->setDefault(kind.negative_balance.value);
                if (params.size_balance)
                    params.size_balance->setDefault(kind.size_balance.value);
                if (params.enabled)
                    params.enabled->setDefault(kind.enabled);
            }
        }
    }
    profile_selector->setDefault(default_id);
    // A new instance starts with its parameters where the default profile puts them, so that choosing
    // "Custom" continues from what was rendered; a restored instance keeps its choice and values.
    if (profile_selector->getValue().empty()) {
        // Setting the selector from code is not a user edit, so changed_param would not copy the
        // profile's values; select() is called directly for that. When the default is custom,
        // chosen_profile returns nothing and the parameters keep their values.
        profile_selector->setValue(default_id);
        if (const auto profile = chosen_profile(default_id, "selector"))
            select(profile->profile);
    }
}

void FilmDamageContext::update_custom_visibility()
{
    if (!profile_selector)
        return;
    // Hiding depends on the profile being found and not just on the choice. If the chosen id is no
    // longer in the catalogue, the controls are shown, which agrees with update_state reading them
    // in that case. The total amount, the jitter and the main switch are not touched here and
    // remain reachable under a profile.
    const bool hidden = chosen_profile(profile_selector->getValue(), "update_custom_visibility").has_value();
    // The casts bring the different parameter types to their common base, which the braced list
    // needs to have a single element type.
    for (OFX::Param* param :
         {static_cast<OFX::Param*>(period), static_cast<OFX::Param*>(chromaticity), static_cast<OFX::Param*>(opacity)})
        if (param)
            param->setIsSecret(hidden);
    for (const auto& [name, params] : damage_params)
        for (OFX::Param* param :
             {static_cast<OFX::Param*>(params.amount), static_cast<OFX::Param*>(params.scale),
              static_cast<OFX::Param*>(params.negative_balance), static_cast<OFX::Param*>(params.size_balance),
              static_cast<OFX::Param*>(params.enabled)})
            if (param)
                param->setIsSecret(hidden);
}

// Resolves a selector value to its profile. Custom and an empty value return nothing without a log
// line, because they are ordinary choices; an unreadable catalogue or an unknown id is logged
// under the caller's name and also returns nothing. Callers can thus treat every empty result as
// custom.
std::optional<FilmDamageContext::Profile> FilmDamageContext::chosen_profile(const std::string& choice,
                                                                            const char* caller) const
{
    if (choice.empty() || choice == custom_profile_id)
        return std::nullopt;
    const auto list = get_profile_list<ProfileList>(profiles_folder);
    if (!list) {
        log(LogLevel::error, "FilmDamage::%s: No profile repo found: %s", caller, list.error().message().c_str());
        return std::nullopt;
    }
    auto item = list->find(choice);
    if (!item) {
        log(LogLevel::warning, "FilmDamageContext::%s: No profile found with id: %s", caller, choice.c_str());
        return std::nullopt;
    }
    return std::move(*item);
}

// Copies a profile into the parameters and not into the state; the next update_state picks the
// values up from there. The global ones matter even while the profile stays chosen, because
// update_state reads them from the parameters.
void FilmDamageContext::select(const FilmDamage& profile)
{
    // The total amount stays visible and keeps its keys; the hidden controls lose theirs, so that no
    // animation the user cannot see overrides the profile.
    if (total_amount)
        total_amount->setValue(profile.total_amount.value);
    if (period) {
        // Keys are removed before the value is set, so that the one value holds for the whole
        // clip.
        delete_all_keys(*period);
        period->setValue(profile.period);
    }
    if (chromaticity) {
        delete_all_keys(*chromaticity);
        chromaticity->setValue(profile.chromaticity.value);
    }
    if (opacity) {
        delete_all_keys(*opacity);
        opacity->setValue(profile.opacity.value);
    }
    for (const PatchState& kind : profile.damage_types()) {
        const auto found = damage_params.find(kind.name);
        // Kinds without controls are skipped; they still reach the render, since update_state
        // takes the profile's record whole.
        if (found == damage_params.end())
            continue;
        const DamageKindParams& params = found->second;
        if (params.amount) {
            delete_all_keys(*params.amount);
            params.amount->setValue(truncated(kind.amount.value));
        }
        // The three sliders get the same treatment. Each pair must have the same type for the list
        // to be deduced, so a parameter of another type, such as the integer amount, needs its own
        // block.
        for (const auto& [param, value] : {std::pair{params.scale, kind.scale.value},
                                           std::pair{params.negative_balance, kind.negative_balance.value},
                                           std::pair{params.size_balance, kind.size_balance.value}})
            if (param) {
                delete_all_keys(*param);
                param->setValue(value);
            }
        if (params.enabled)
            params.enabled->setValue(kind.enabled);
    }
}

State FilmDamageContext::update_state(State state, const OFX::RenderArguments& args)
{
    FilmDamage& record = state.film_damage;
    // Saved because assigning the profile's record below would overwrite it; the flag belongs to
    // the incoming state and not to the profile.
    const bool present = record.present;
    const auto profile = profile_selector ? chosen_profile(profile_selector->getValue(), "update_state") : std::nullopt;
    if (profile) {
        // The whole record of the profile: a kind it lacks is not drawn.
        record = profile->profile;
        record.present = present;
    } else {
        // Each kind with parameters takes theirs; a parameter the instance lacks keeps the kind's value. A
        // kind that a profile left out comes back from its preset: its parameters are shown again.
        std::vector<PatchState> kinds = record.damage_types();
        // If an earlier profile left the record with kind A alone and the defaults list A and B, B
        // is added from the defaults here. Without this its visible controls would have no effect.
        for (const PatchState& preset : defaults().film_damage.damage_types())
            if (std::none_of(kinds.begin(), kinds.end(), [&](const PatchState& k) { return k.name == preset.name; }))
                kinds.push_back(preset);
        // The loop runs over a separate vector and copies each kind, so set_patch can change the
        // record's own list without disturbing the iteration.
        for (PatchState kind : kinds) {
            const auto found = damage_params.find(kind.name);
            if (found == damage_params.end())
                continue;
            const DamageKindParams& params = found->second;
            // The integer is converted to float and held within the kind's own limits: with limits
            // 0 and 100, a value of 150 becomes 100.
            if (params.amount)
                kind.amount.value = std::clamp(static_cast<float>(params.amount->getValueAtTime(args.time)),
                                               kind.amount.min, kind.amount.max);
            if (params.scale)
                kind.scale.value = static_cast<float>(slider_value(*params.scale, args.time));
            if (params.negative_balance)
                kind.negative_balance.value = static_cast<float>(slider_value(*params.negative_balance, args.time));
            if (params.size_balance)
                kind.size_balance.value = static_cast<float>(slider_value(*params.size_balance, args.time));
            if (params.enabled)
                kind.enabled = params.enabled->getValue();
            record.set_patch(kind);
        }
    }
    // From here on the parameters override the record in both branches. Under a profile the hidden
    // controls hold what select() copied into them, while the total amount can have been moved by
    // the user since.
    if (opacity)
        record.opacity.value = static_cast<float>(slider_value(*opacity, args.time));
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. A length of 0 gives the range 1 to 1 and so a period of 1; with a length of 240,
    // a value of 500 becomes 240.
    if (period)
        record.period = std::clamp(period->getValueAtTime(args.time), 1, std::max(1, record.length));
    if (total_amount)
        record.total_amount.value = static_cast<float>(slider_value(*total_amount, args.time));
    if (chromaticity)
        record.chromaticity.value = static_cast<float>(slider_value(*chromaticity, args.time));
    record.enabled = enabled && enabled->getValue();
    if (amount_jitter)
        record.amount_jitter = amount_jitter->getValue();
    return state;
}

State FilmDamageContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    if (args.reason != OFX::eChangeUserEdit)
        return state;
    // Runs for a user edit of any parameter, before the name is examined, so the visible controls
    // follow a new selector choice at once.
    update_custom_visibility();
    if (name == damage_enabled_name && enabled) {
        // The state takes the new switch value here because the test below decides from it whether
        // to release the cache.
        state.film_damage.enabled = enabled->getValue();
        // The user's switch-off frees the patch textures; the kernel makes them again when it draws.
        if (!state.film_damage.enabled)
            shared_patch_cache().clear();
    }
    // Choosing custom yields no profile, so the parameters keep the values last copied or edited.
    if (name == damage_selector_name && profile_selector)
        if (const auto profile = chosen_profile(profile_selector->getValue(), "changed_param"))
            select(profile->profile);
    return state;
}

State FilmDamageContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    // Jitter is switched off together with the tool, in the parameter and in the state, so
    // switching damage on again does not bring jitter back with it.
    if (amount_jitter)
        amount_jitter->setValue(false);
    state.film_damage.enabled = false;
    state.film_damage.amount_jitter = false;
    return state;
}

}  // namespace vantelor::ofx
