/*
 * Handles the print stage: a print profile with its corrections, and a colour head with filters
 * and toning. Feature bits decide which groups are defined and which of those are visible. On an
 * instance, the profile list is read from the user's print storage into a list shared between
 * instances, and this instance's menu is rebuilt from it. User edits keep ganged filters equal and
 * adapt the target white to the chosen profile. For a render, the controls are written into the
 * print record first, then the profile is resolved and finally checked for use.
 */
#include "vantelor/ofx/contexts/film_print_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/platform/log.h>
#include <vantelor/profiles/film/ProfileStorage.h>
#include <vantelor/profiles/user_holder.h>

namespace vantelor::ofx {

namespace {

using platform::log;
using platform::LogLevel;
using states::Print;

constexpr std::uint32_t correction_bit = 0x20;
constexpr std::uint32_t media_bit = 0x40;
constexpr std::uint32_t color_head_bit = 0x80;
constexpr std::uint32_t breath_tool_bit = 0x4000;
constexpr const char* media_name = "printProfileList";
constexpr const char* print_download_name = "printDownloadButton";
constexpr const char* target_white_name = "printIndexISO";
constexpr const char* print_exposure_name = "printCorrectionExposure";
constexpr const char* film_emulation_name = "printCorrectionFilmEmulation";
constexpr const char* print_enabled_name = "printCorrectionEnabled";
constexpr const char* head_enabled_name = "colorHeadEnabled";
constexpr const char* print_gang_name = "colorHeadGang";

constexpr DoubleRow<Print> print_rows[] = {
    {"printCorrectionContrast", "Tonal Contrast", "Apply film positive slide Contrast correction",
     [](Print& p) -> RangedValue& { return p.tonal_contrast; }},
    {"printCorrectionColorDensity", "Color Density", "Apply film positive slide Color Density correction",
     [](Print& p) -> RangedValue& { return p.color_density; }},
    {"printCorrectionSaturation", "Saturation", "Apply film saturation correction",
     [](Print& p) -> RangedValue& { return p.saturation; }},
};
// These three form the ganged set: changed_param recognises a filter by finding its name among
// them and copies to the rest of this table. A row added here joins the gang.
constexpr DoubleRow<Print> filter_rows[] = {
    {"slideColorHeadYellow", "Yellow - Blue", "Apply Yellow Filter",
     [](Print& p) -> RangedValue& { return p.color_head.yellow; }},
    {"slideColorHeadMagenta", "Magenta - Green", "Apply Magenta Filter",
     [](Print& p) -> RangedValue& { return p.color_head.magenta; }},
    {"slideColorHeadCyan", "Cyan - Red", "Apply Cyan Filter",
     [](Print& p) -> RangedValue& { return p.color_head.cyan; }},
};
constexpr DoubleRow<Print> tone_rows[] = {
    {"colorHeadShadowsHue", "Shadows Tone", "Shadow Tone", [](Print& p) -> RangedValue& { return p.toning.shadows; }},
    {"colorHeadMidtonesHue", "Midtones Tone", "Midtones Tone",
     [](Print& p) -> RangedValue& { return p.toning.midtones; }},
    {"colorHeadHighlightsHue", "Highlights Tone", "Highlight Tone",
     [](Print& p) -> RangedValue& { return p.toning.highlights; }},
};
constexpr DoubleRow<Print> head_rows[] = {
    {"colorHeadPreserveExposure", "Preserve Exposure", "Preserve Exposure",
     [](Print& p) -> RangedValue& { return p.color_head.preserve_exposure; }},
    {"colorHeadImpact", "Impact", "CH Impact", [](Print& p) -> RangedValue& { return p.color_head.blending.opacity; }},
};
// The colour head's sliders other than the filters, for the instance side: tones, then preserve and impact.
constexpr DoubleRow<Print> head_and_tone_rows[] = {tone_rows[0], tone_rows[1], tone_rows[2], head_rows[0],
                                                   head_rows[1]};

}  // namespace

FilmPrintContext::FilmPrintContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                   std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    media = fetch_if_exists(&OFX::ImageEffect::fetchStrChoiceParam, media_name);
    download = fetch_if_exists(&OFX::ImageEffect::fetchPushButtonParam, print_download_name);
    target_white = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, target_white_name);
    exposure = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, print_exposure_name);
    print_sliders = DoubleRowParams<Print>(*effect, print_rows);
    film_emulation = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, film_emulation_name);
    print_enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, print_enabled_name);
    filters = DoubleRowParams<Print>(*effect, filter_rows);
    head_sliders = DoubleRowParams<Print>(*effect, head_and_tone_rows);
    head_enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, head_enabled_name);
    gang = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, print_gang_name);
    // Comes last because filling the list also sets the download button and the target white,
    // which must have been fetched by then.
    fill_print_list();
}

void FilmPrintContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Print& defaults_ = defaults().print_options;
    // A group is defined for its own bit or for 0x4000, and hidden when its own bit is missing.
    // With a mask of 0x4000 alone, both groups and their parameters exist but are secret; with
    // 0x20 alone, the print group is visible and the colour head is not defined.
    if (feature_mask & (correction_bit | breath_tool_bit)) {
        auto* group = define_group_param(desc, "printCorrectionGroup", "Print", "Print", "Print Options");
        if (feature_mask & media_bit) {
            define_str_choice_param(desc, media_name, "Profile", "Choose Print Profile", page, group);
            auto* button = desc.definePushButtonParam(print_download_name);
            button->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
            button->setParent(*group);
            // Hidden until fill_print_list finds that the storage yields no readable profile.
            button->setIsSecret(true);
            if (page)
                page->addChild(*button);
            // The default and range are fixed here and not taken from the record. Whether the
            // control can be used depends on the chosen profile's iso_adjustable flag.
            define_double_param(desc, target_white_name, "Target White", "Target White", page, group, 0, -2, 2, 0.01,
                                true);
            auto* hash = desc.defineIntParam("printProfileHash");
            hash->setLabels("Current Print Hash", "Current Print Hash", "Current Print Hash");
            hash->setDefault(0);
            hash->setAnimates(false);
            // With evaluate-on-change set, a new number in this hidden parameter makes the host
            // render again, although the user has no control to see or move.
            hash->setEvaluateOnChange(true);
            hash->setParent(*group);
            hash->setIsSecret(true);
        }
        define_double_param(desc, print_exposure_name, "Exposure (Ev)", "Apply film positive slide Exposure correction",
                            page, group, defaults_.exposure, -3, 3, 0.01, true);
        define_double_rows<Print>(desc, print_rows, defaults_, page, group);
        define_boolean_param(desc, film_emulation_name, "Analogue Range Limiter", page, group,
                             defaults_.print_film_emulation);
        define_boolean_param(desc, print_enabled_name, "Enabled", page, group, defaults_.enabled);
        group->setIsSecret((feature_mask & correction_bit) == 0);
    }
    if (feature_mask & (color_head_bit | breath_tool_bit)) {
        auto* group = desc.defineGroupParam("colorHeadGroup");
        group->setHint("YMC Color Head");
        group->setLabels("Color Head", "YMC CH", "Color Head");
        group->setOpen(false);
        define_double_rows<Print>(desc, filter_rows, defaults_, page, group);
        auto* gang_ =
            define_boolean_param(desc, print_gang_name, "Gang", page, group, defaults_.color_head.colors_gang);
        gang_->setLabels("Gang", "Gang", "Gang Filters");
        define_double_rows<Print>(desc, tone_rows, defaults_, page, group);
        define_double_rows<Print>(desc, head_rows, defaults_, page, group);
        auto* enabled = desc.defineBooleanParam(head_enabled_name);
        enabled->setLabels("Enabled", "Enabled", "Enable Color Head");
        // Bit 0x80 among the primary tools starts the colour head switched on, even if the default
        // record has it off.
        enabled->setDefault((primary_tool_bits & color_head_bit) != 0 || defaults_.color_head.enabled);
        enabled->setEvaluateOnChange(true);
        enabled->setParent(*group);
        if (page)
            page->addChild(*enabled);
        group->setIsSecret((feature_mask & color_head_bit) == 0);
    }
}

// Finds a menu entry by its id, or returns null. The pointer leads into print_entries, so it must
// not be kept across a call to fill_print_list, which replaces that list.
const MultilutList::Entry* FilmPrintContext::entry_of(const std::string& id) const
{
    for (const MultilutList::Entry& entry : print_entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

void FilmPrintContext::fill_print_list()
{
    if (!media)
        return;
    // Without a user there is no storage to read, and the menu is left as it was.
    if (!user) {
        log(LogLevel::error, "Print Film profiles db error: user container is null");
        return;
    }
    platform::print::ProfileStorage& storage = user->print_storage();
    const Listing<std::string> listing = storage.get_profiles(storage.any_version);
    // A database that fails its reads says so, and what could be read is still offered.
    report(listing.error);
    const std::vector<std::string>& ids = listing.items;
    std::vector<ProfileRecord> records;
    // An id whose record cannot be read is dropped, so records may be shorter than ids.
    for (const std::string& id : ids)
        if (auto record = storage.find_profile(id, storage.any_version))
            records.push_back(std::move(*record));
    // An empty storage leaves the list as another instance's fill made it.
    if (!ids.empty())
        multilut_list().refill(records);
    // The instance keeps its own copy, so a refill by another instance does not change the entries
    // behind this menu until it is filled again.
    print_entries = multilut_list().entries();
    // The download button is shown when no record could be read and hidden as soon as there is at
    // least one.
    if (download)
        download->setIsSecret(!records.empty());

    // The choice is read before the options are cleared, so it can be looked for among the new
    // ones.
    const std::string current = media->getValue();
    if (media->getNOptions() > 0)
        media->resetOptions();
    const MultilutList::Entry* chosen = nullptr;
    for (const MultilutList::Entry& entry : print_entries) {
        media->appendOption(entry.id, entry.name);
        if (entry.id == current)
            chosen = &entry;
    }
    // With no entries, front() below would be undefined, so the default and the target white are
    // left alone.
    if (print_entries.empty())
        return;
    media->setDefault(print_entries.front().id);
    // A choice that is still listed is kept. One that has gone, or an empty one, is replaced by
    // the first entry.
    if (!chosen) {
        chosen = &print_entries.front();
        media->setValue(chosen->id);
    }
    // chosen is not null here: it is either the matched entry or the first one.
    if (target_white)
        target_white->setEnabled(chosen->iso_adjustable);
}

State FilmPrintContext::refresh_lists(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    fill_print_list();
    return state;
}

State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // The values written below come back as plug-in edits and stop here. Without this test, each
    // ganged filter would set off the others in turn.
    if (args.reason != OFX::eChangeUserEdit)
        return state;
    const bool ganged = gang && gang->getValue();
    if (name == print_gang_name) {
        // Switching the gang on returns the filters to the default record's values, discarding
        // their earlier settings. Switching it off changes no filter.
        if (ganged)
            filters.set_values(defaults().print_options);
    } else if (ganged && filters.find(name)) {
        // The moved filter is read at the time of the edit and copied to the other two: setting
        // yellow to 12 sets magenta and cyan to 12. The name test leaves out the filter the user
        // is moving.
        const double value = slider_value(*filters.find(name), args.time);
        for (const DoubleRow<Print>& row : filter_rows)
            if (OFX::DoubleParam* filter = filters.find(row.name); filter && name != row.name)
                filter->setValue(value);
    } else if (name == media_name && media) {
        const std::string id = media->getValue();
        log(LogLevel::info, "Print Film profile[%s] is changed", id.c_str());
        const MultilutList::Entry* entry = entry_of(id);
        if (entry && target_white) {
            target_white->setEnabled(entry->iso_adjustable);
            // An adjustable profile starts from the default target white and not from the value
            // left by the previous one. For a profile that is not adjustable, the control is
            // disabled and its value stays.
            if (entry->iso_adjustable)
                target_white->setValue(defaults().print_options.print_media.iso_index);
        }
    }
    return state;
}

State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args)
{
    Print& record = state.print_options;
    if (exposure)
        record.exposure = static_cast<float>(slider_value(*exposure, args.time));
    if (target_white)
        record.print_media.iso_index = static_cast<float>(slider_value(*target_white, args.time));
    print_sliders.write_values(record, args.time);
    // A missing switch reads as off here and for the two switches below, while a missing gang
    // parameter leaves the record's value in place.
    record.print_film_emulation = film_emulation && film_emulation->getValue();
    record.enabled = print_enabled && print_enabled->getValue();
    // One switch governs both the colour head and the toning, since their sliders share a group.
    // It is read once so that the two cannot differ.
    const bool head_on = head_enabled && head_enabled->getValue();
    record.color_head.enabled = head_on;
    record.toning.enabled = head_on;
    if (gang)
        record.color_head.colors_gang = gang->getValue();
    filters.write_values(record, args.time);
    head_sliders.write_values(record, args.time);
    // Needs both the menu, for the id, and the user, who owns the storage. If either is missing,
    // the state keeps the profile it came with.
    if (media && user)
        static_cast<void>(state.update_print_profile(media->getValue(), user));  // never fails
    // Runs last because it takes the switch and the profile together, and both are settled by the
    // lines above. The record refers into state, so a profile stored by the previous call is
    // visible through it.
    refuse_unusable(record.enabled, record.print_media.profile, print_file);
    return state;
}

State FilmPrintContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (print_enabled)
        print_enabled->setValue(false);
    // Both switches are turned off, and with them three flags in the state, because the colour
    // head switch covers the toning too. The sliders and the profile choice are kept for when the
    // tool is switched on again.
    if (head_enabled)
        head_enabled->setValue(false);
    state.print_options.enabled = false;
    state.print_options.color_head.enabled = false;
    state.print_options.toning.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
