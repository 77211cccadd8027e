/*
 * Offers the film grain controls of an OFX effect and fills state.grain_options from them. A table
 * of named accessors links sliders to record fields and serves three uses: fetching the
 * parameters, supplying profile values to the selector, and writing slider values into the record.
 * When a profile is current, update_state applies it and then takes just the amount from its
 * slider; otherwise the sliders, choices and clustered flag are read one by one. In the
 * constructor the controls must be registered with the selector before it is filled.
 */
#include "vantelor/ofx/contexts/grain_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

using states::Grain;

constexpr const char* grain_group_name = "grainGroup";
constexpr const char* grain_selector_name = "grainProfileSelector";
constexpr const char* grain_amount_name = "grainAmount";
constexpr const char* cluster_size_name = "grainClusterSize";
constexpr const char* clustered_name = "grainIsClustered";
constexpr const char* resolution_type_name = "grainResolutionType";
constexpr const char* generator_name = "grainTypeGenerator";
constexpr const char* grain_enabled_name = "grainEnabled";
constexpr std::uint32_t grain_bit = 0x100;

// Every slider; all but the cluster size are set by a profile, and all but the amount are hidden by one.
constexpr GrainContext::Slider slider_fields[] = {
    {grain_amount_name, [](Grain& g) -> float& { return g.amount.value; }},
    {"grainResolutionFactor", [](Grain& g) -> float& { return g.resolution_factor.value; }},
    {"grainSizeScale", [](Grain& g) -> float& { return g.scale.value; }},
    {"grainShadows", [](Grain& g) -> float& { return g.shadows.value; }},
    {"grainMidtones", [](Grain& g) -> float& { return g.midtones.value; }},
    {"grainHighlights", [](Grain& g) -> float& { return g.highlights.value; }},
    {"grainColorAmount", [](Grain& g) -> float& { return g.color.value; }},
    {cluster_size_name, [](Grain& g) -> float& { return g.cluster_size; }},
};

// The accessors return a writable reference because update_state stores through them. Casting away
// const is harmless here since the accessors do no more than pick a field, and its value is copied
// out as a double.
double field_of(const GrainContext::Slider& slider, const Grain& record)
{
    return slider.field(const_cast<Grain&>(record));
}

}  // namespace

GrainContext::GrainContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                           std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_,
                           std::string profiles_folder)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    // Keeps a pointer to the table row beside the fetched parameter; the table has static storage,
    // so the pointers outlive the constructor. A slider the effect does not declare is simply
    // absent from the list, and later loops need no null test.
    for (const Slider& slider : slider_fields)
        if (effect->paramExists(slider.name))
            sliders.emplace_back(&slider, effect->fetchDoubleParam(slider.name));
    if (effect->paramExists(grain_enabled_name))
        enabled = effect->fetchBooleanParam(grain_enabled_name);
    if (effect->paramExists(clustered_name))
        clustered = effect->fetchBooleanParam(clustered_name);
    if (effect->paramExists(resolution_type_name))
        resolution_type = effect->fetchChoiceParam(resolution_type_name);
    if (effect->paramExists(generator_name))
        generator = effect->fetchChoiceParam(generator_name);

    OFX::StrChoiceParam* selector =
        effect->paramExists(grain_selector_name) ? effect->fetchStrChoiceParam(grain_selector_name) : nullptr;
    profiles = ProfileSelector<states::GrainProfileList>(selector, std::move(profiles_folder), "Grain");
    // Registers the fetched sliders with the profile selector. Cluster size is skipped here but
    // stays in the list, so update_state still reads it when no profile is chosen.
    for (const auto& [slider, param] : sliders) {
        if (slider->name == std::string_view(cluster_size_name))
            continue;
        // The amount is the one slider that stays in the user's hands under a profile. It is
        // registered as not hidden, and its pointer is kept so that update_state need not search
        // for it.
        const bool live = slider->name == std::string_view(grain_amount_name);
        if (live)
            amount = param;
        // The callback copies the row pointer, since the loop's own binding is gone by the time
        // the selector calls it.
        profiles.drive(
            param, [slider](const Grain& g) { return field_of(*slider, g); }, !live);
    }
    // The choices go through the same double-valued interface as the sliders, so an option index
    // such as 1 is passed as 1.0.
    profiles.drive(
        resolution_type, [](const Grain& g) -> double { return g.resolution_type; }, true);
    profiles.drive(
        generator, [](const Grain& g) -> double { return g.type; }, true);
    // Filling and updating visibility act on the controls registered above, so both come last.
    profiles.fill();
    profiles.update_visibility();
}

void GrainContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Grain& d = defaults().grain_options;
    auto* group = define_group_param(desc, grain_group_name, "Film Grain", "Film Grain Emulation", "Film Grain");
    group->setLabels("Film Grain", "Film Grain Emulation", "Film Grain Emulation");  // the short label is the long one
    define_str_choice_param(desc, grain_selector_name, "Profile", "Choose Film Grain Profile", page, group);
    define_double_param(desc, "grainSizeScale", "Size", "Apply Grain Size", page, group, d.scale.value, d.scale.min,
                        d.scale.max, 0.01, true);
    define_double_param(desc, grain_amount_name, "Amount", "Apply Total Grain Amount", page, group, d.amount.value,
                        d.amount.min, d.amount.max, 1.0, true);
    // The record's range runs downwards (min 100, max 0); the slider runs upwards over it.
    define_double_param(desc, "grainResolutionFactor", "Film Resolution", "Apply Total Film Resolution", page, group,
                        d.resolution_factor.value, d.resolution_factor.max, d.resolution_factor.min, 0.1, true);
    define_double_param(desc, "grainShadows", "Shadows", "Apply Grain Shadows Amount", page, group, d.shadows.value,
                        d.shadows.min, d.shadows.max, 1.0, true);
    define_double_param(desc, "grainMidtones", "Midtones", "Apply Grain Midtones Amount", page, group, d.midtones.value,
                        d.midtones.min, d.midtones.max, 1.0, true);
    define_double_param(desc, "grainHighlights", "Highlights", "Apply Grain Highlights Amount", page, group,
                        d.highlights.value, d.highlights.min, d.highlights.max, 1.0, true);
    define_double_param(desc, "grainColorAmount", "Chroma", "Apply Grain Chroma Amount", page, group, d.color.value,
                        d.color.min, d.color.max, 1.0, true);

    // The order of the options is part of the data: Negative is index 0 and Positive index 1, and
    // that index is what resolution_type stores. Reordering them would change the meaning of saved
    // projects.
    auto* film_type = define_choice_param(desc, resolution_type_name, "Film Type", "Film Type", page, group);
    film_type->appendOption("Negative");
    film_type->appendOption("Positive");
    // update_state reads this choice without a time, so keyframes on it would have no place in the
    // result.
    film_type->setAnimates(false);
    film_type->setDefault(d.resolution_type);
    // As with the film type, the stored value is the index, here 0 for Analogue and 1 for Noise.
    auto* mode = define_choice_param(desc, generator_name, "Mode", "Generator Mode", page, group);
    mode->appendOption("Analogue");
    mode->appendOption("Noise");
    mode->setAnimates(false);

    // The range is written out here because cluster_size is a plain float in the record, without
    // the min and max that the other slider fields carry.
    auto* cluster_size = define_double_param(desc, cluster_size_name, "Uniformity", "Apply Grain Uniformity Amount",
                                             page, group, d.cluster_size, 0.4, 3.0, 0.001, true);
    // Secret parameters are not shown but still exist on the effect, so the constructor fetches
    // this one and the clustered flag below, and update_state reads both when no profile is
    // chosen.
    cluster_size->setIsSecret(true);
    define_boolean_param(desc, clustered_name, "Clustered", page, group, d.is_clustered)->setIsSecret(true);
    // Either source can switch the tool on by default: bit 0x100 in primary_tool_bits or the
    // record's own flag.
    define_boolean_param(desc, grain_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & grain_bit) != 0 || d.enabled);
}

State GrainContext::update_state(State state, const OFX::RenderArguments& args)
{
    Grain& record = state.grain_options;
    // Under a profile the hidden sliders and choices are not read at all, so values left in them
    // cannot leak into the render.
    if (const auto profile = profiles.current()) {
        apply_profile(record, profile->profile);
        if (amount)
            record.amount.value = static_cast<float>(slider_value(*amount, args.time));
    } else {
        // Covers the cluster size too, as the list holds every slider that was fetched. Controls
        // that are missing leave their fields as they came in with the state.
        for (const auto& [slider, param] : sliders)
            slider->field(record) = static_cast<float>(slider_value(*param, args.time));
        if (clustered)
            record.is_clustered = clustered->getValueAtTime(args.time);
        if (resolution_type)
            record.resolution_type = choice_index(*resolution_type);
        if (generator)
            record.type = choice_index(*generator);
    }
    // Applies to both branches, so a profile cannot switch the tool on by itself, and a missing
    // checkbox means off.
    record.enabled = enabled && enabled->getValueAtTime(args.time);
    return state;
}

// Reacts to edits by the user, not to time changes or values the plug-in sets. The state is
// returned as it came, and the edited values are picked up by update_state.
State GrainContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    if (args.reason == OFX::eChangeUserEdit) {
        profiles.update_visibility();
        if (name == grain_selector_name)
            profiles.select();
    }
    return state;
}

// Leaves the profile and slider values alone, so switching the tool back on restores the same
// look.
State GrainContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.grain_options.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
