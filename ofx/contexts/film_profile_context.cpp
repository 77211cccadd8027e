/*
 * Offers the film profile menu, push/pull and developer controls of an OFX effect and turns their
 * values into the film and developer parts of a State. describe declares the parameters on a
 * descriptor; the constructor looks up the same names on a live effect and fills the menu from the
 * user's profile storage. update_state then reads the controls at the render time and resolves the
 * chosen id against that storage. The menu is rebuilt by one routine, at construction and on
 * refresh_lists, and that routine also settles the default id which changed_param uses later.
 */
#include "vantelor/ofx/contexts/film_profile_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/platform/log.h>
#include <vantelor/profiles/film/ProfileStorage.h>
#include <vantelor/profiles/user_holder.h>

namespace vantelor::ofx {

namespace {

using platform::log;
using platform::LogLevel;
using states::Input;

constexpr std::uint32_t film_bit = 0x8;
constexpr std::uint32_t developer_bit = 0x80000;
constexpr const char* profiles_name = "profileList";
constexpr const char* profile_download_name = "filmDownloadButton";
constexpr const char* push_pull_name = "indexISO";
constexpr const char* profile_enabled_name = "profileEnabled";
constexpr const char* developer_enabled_name = "developerEnabled";
constexpr const char* update_profiles_id = "update_profiles";
constexpr const char* default_film_id = "kodak-vision3-250d";

// Each row ties a parameter name and its texts to one field of Input. describe takes the default
// and range from that field and update_state writes the slider value back through the same
// accessor, so a new developer slider needs just one more row here.
constexpr DoubleRow<Input> developer_rows[] = {
    {"developerContrastGain", "Contrast Boost", "Contrast Boost",
     [](Input& i) -> RangedValue& { return i.developer.contrast; }},
    {"developerContrastBase", "Gamma Correction", "Gamma Correction",
     [](Input& i) -> RangedValue& { return i.developer.midtone_point; }},
    {"developerContrastColor", "Color Separation", "Color Separation",
     [](Input& i) -> RangedValue& { return i.developer.color_contrast; }},
    {"developerColorBoost", "Color Boost", "Color Boost",
     [](Input& i) -> RangedValue& { return i.developer.color_boost; }},
};

}  // namespace

FilmProfileContext::FilmProfileContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                       std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    // Without an effect instance there is nothing to fetch, but the object can still run describe,
    // which works on the descriptor alone.
    if (!effect)
        return;
    download = fetch_if_exists(&OFX::ImageEffect::fetchPushButtonParam, profile_download_name);
    profiles = fetch_if_exists(&OFX::ImageEffect::fetchStrChoiceParam, profiles_name);
    push_pull = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, push_pull_name);
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, profile_enabled_name);
    developer_sliders = DoubleRowParams<Input>(*effect, developer_rows);
    developer_enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, developer_enabled_name);
    // This has to follow the fetches above: it returns at once when profiles is null, and it shows
    // or hides the download button. No render time exists yet, so the menu value is read at time
    // 0.
    fill_profile_list(0);
}

void FilmProfileContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    log(LogLevel::debug, "FilmProfileContext::describe");
    const State& defaults_ = defaults();
    auto* group = define_group_param(desc, "profilesGroup", "Film", "Film", "Vantelor Film Profiles");
    define_str_choice_param(desc, profiles_name, "Profile", "Choose Film Profile", page, group);

    auto* button = desc.definePushButtonParam(profile_download_name);
    button->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
    button->setParent(*group);
    // Starts hidden; fill_profile_list reveals the button when the storage lists no profiles and
    // hides it again once there are some.
    button->setIsSecret(true);
    if (page)
        page->addChild(*button);

    // The slider runs from -2 to 2 with 0 as default, and its value goes unscaled into
    // film.iso_index.
    define_double_param(desc, push_pull_name, "Push/Pull (Ev)", "Apply Film Pull/Push Correction", page, group, 0, -2,
                        2, 0.01, true);
    // The checkbox starts on when the film bit is among the primary tools, whatever the record
    // says. With primary_tool_bits at 0x8 the test gives 0x8 and the default is true; with 0x80000
    // it gives 0 and defaults_.film.enabled decides.
    define_boolean_param(desc, profile_enabled_name, "Enabled", nullptr, group,
                         (primary_tool_bits & film_bit) != 0 || defaults_.film.enabled);

    // Without this feature bit the developer parameters are never declared, which is why the other
    // methods test developer_enabled before using it.
    if (feature_mask & developer_bit) {
        auto* developer = desc.defineGroupParam("developerGroup");
        developer->setHint("Film Developer Preparation");
        developer->setLabels("Film Developer", "Developer", "Film Developer Preparation");
        developer->setOpen(false);
        for (const DoubleRow<Input>& row : developer_rows) {
            const RangedValue& field = row.of(defaults_.input);
            // The step is the float 0.1 widened to double, about 0.10000000149, and so not equal
            // to the double literal 0.1.
            define_double_param(desc, row.name, row.label, row.hint, page, developer, field.value, field.min, field.max,
                                static_cast<double>(0.1f), true);
        }
        define_boolean_param(desc, developer_enabled_name, "Enabled", nullptr, developer,
                             (primary_tool_bits & developer_bit) != 0 || defaults_.input.developer.enabled);
    }
    log(LogLevel::debug, "FilmProfileContext::describe end");
}

// Rebuilds the menu in a fixed order: read the ids, clear the old options, set the default, append
// the readable profiles, then restore the selection. A read error is reported without stopping, so
// a partial listing still gives a usable menu.
void FilmProfileContext::fill_profile_list(double time)
{
    if (!profiles)
        return;
    if (!user) {
        log(LogLevel::error, "Profiles db error: user container is null");
        return;
    }
    platform::film::ProfileStorage& storage = user->film_storage();
    const Listing<std::string> listing = storage.get_profiles(storage.any_version);
    // A database that fails its reads says so, and what could be read is still offered.
    report(listing.error);
    const std::vector<std::string>& ids = listing.items;
    // refresh_lists can run this many times on the same parameter, and without the reset each run
    // would append the profiles again.
    if (profiles->getNOptions() > 0)
        profiles->resetOptions();
    // An empty storage leaves one placeholder entry in a greyed-out menu and shows the download
    // button. update_state recognises the placeholder's id and does no lookup for it.
    if (ids.empty()) {
        profiles->appendOption(update_profiles_id, "Update Profiles");
        profiles->setHint("Check updates to download profiles");
        profiles->setDefault(update_profiles_id);
        profiles->setEnabled(false);
        if (download)
            download->setIsSecret(false);
        log(LogLevel::info, "Profiles db is empty: user container path: %s", user->film_lut_folder(false).c_str());
        return;
    }
    // Looked up while the id is still empty and kept afterwards, so later refreshes reuse it. If
    // the storage lacks this film the id stays empty and the next fill tries again.
    if (default_profile_id.empty())
        if (const auto found = storage.find_profile(default_film_id, storage.any_version))
            default_profile_id = found->id;
    profiles->setDefault(default_profile_id);
    std::vector<std::string> unreadable;
    for (const std::string& id : ids) {
        // The listing gives ids alone, so each record is opened for its caption. An id whose
        // record cannot be opened is collected for a single report after the loop instead of one
        // report per profile.
        if (const auto record = storage.find_profile(id, storage.any_version))
            profiles->appendOption(record->id, record->caption);
        else
            unreadable.push_back(id);
    }
    // Listed profiles that cannot be opened are left out of the menu, by name.
    if (!unreadable.empty())
        report(Error(ErrorCode::exception, "Film profiles that cannot be read from " + storage.db_path() +
                                               " are not offered: " + left_out(unreadable)));
    // Undoes the greying from an earlier run that found the storage empty.
    profiles->setEnabled(true);
    std::string current;
    profiles->getValueAtTime(time, current);
    if (current.empty())
        current = default_profile_id;
    // The selection is rewritten only if its record is found and has an index of 0 or more;
    // otherwise the parameter is not written, so a project naming an absent profile is not
    // switched to another one. The keys go first, leaving one constant value instead of an added
    // keyframe.
    if (const auto record = storage.find_profile(current, storage.any_version);
        record && storage.profile_index(*record) >= 0) {
        delete_all_keys(*profiles);
        profiles->setValue(record->id);
    }
    if (download)
        download->setIsSecret(true);
}

// The state passes through untouched; a selection changed by the refill reaches it at the next
// update_state.
State FilmProfileContext::refresh_lists(State state, const OFX::InstanceChangedArgs& args, const std::string&)
{
    fill_profile_list(args.time);
    return state;
}

// Reacts to the profile menu alone. Removing the keys keeps the film choice from being animated
// over time, and the new id enters the state in update_state, not here.
State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string& name)
{
    if (name != profiles_name || !profiles)
        return state;
    delete_all_keys(*profiles);
    if (!default_profile_id.empty())
        profiles->setDefault(default_profile_id);
    return state;
}

State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args)
{
    // The lookup sits in the else-if condition, so update_film_profile runs for every real id and
    // changes the state even when the branch body, which only reports, is skipped.
    if (profiles && user) {
        std::string id;
        profiles->getValueAtTime(args.time, id);
        if (id.empty() || id == update_profiles_id) {
            // No profile chosen (an empty storage offers only its update entry): the database is not asked.
            state.film.profile.set(id, {});
            state.film.profile.is_exist = false;
        } else if (Error error = state.update_film_profile(id, user); error && error.code.value() != 602) {
            // A profile the storage lacks keeps the id, marked as missing; the chain then leaves the stock
            // out. A database that cannot be read says so.
            report(error);
        }
    }
    if (enabled)
        state.film.enabled = enabled->getValueAtTime(args.time);
    // Needs both the checkbox value and the resolved profile, so it must stay below the two blocks
    // that set them.
    refuse_unusable(state.film.enabled, state.film.profile, film_file);
    if (push_pull)
        state.film.iso_index = static_cast<float>(slider_value(*push_pull, args.time));
    developer_sliders.write_values(state.input, args.time);
    if (developer_enabled)
        state.input.developer.enabled = developer_enabled->getValueAtTime(args.time);
    return state;
}

// Clears the checkboxes and the state together, so the returned state already agrees with the
// controls. The chosen profile and slider values are kept for when the tool is switched on again.
State FilmProfileContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    if (developer_enabled)
        developer_enabled->setValue(false);
    state.film.enabled = false;
    state.input.developer.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
