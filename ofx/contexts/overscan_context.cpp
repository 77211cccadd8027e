/*
 * Lets the user pick a film gate and one of its shapes, and turns these, with the placement,
 * perforation and orientation controls, into State::overscan. The gate and shape choices are
 * declared empty and get their options from the gate repository when an instance is built. The
 * shape list depends on the chosen gate, so it is filled after the gate list and again when the
 * user changes the gate. update_state() reads the controls, while changed_param() reacts to user
 * edits and resets the gate cache when overscan is switched off.
 */
#include "vantelor/ofx/contexts/overscan_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/processing/gates_cache.h>
#include <vantelor/resources/gate_repository.h>

#include <algorithm>

namespace vantelor::ofx {

namespace {

using states::Overscan;

constexpr std::uint32_t overscan_bit = 0x200000;
constexpr const char* overscan_group_name = "overscanName";
constexpr const char* gate_name = "overscanGateSelector";
constexpr const char* shape_name = "overscanGateShapeShapeSelector";
constexpr const char* perforation_name = "overscanPerforationType";
constexpr const char* orientation_name = "overscanOrientation";
constexpr const char* overscan_exposure_name = "overscanExposure";
constexpr const char* static_gate_name = "overscanGateChangingOn";
constexpr const char* flip_name = "overscanFlip";
constexpr const char* overscan_enabled_name = "overscanEnabled";

// The table drives the declaration in describe() and, through DoubleRowParams, the fetch in the
// constructor; a new slider needs only a row here, with its field in Overscan.
constexpr DoubleRow<Overscan> overscan_rows[] = {
    {"overscanScale", "Scale", "Film Gate Scale Factor", [](Overscan& o) -> RangedValue& { return o.scale; }},
    {"overscanLensZoom", "Lens Zoom", "Film Overscan Lens Zoom",
     [](Overscan& o) -> RangedValue& { return o.lens_zoom; }},
    {"overscanLensOffsetX", "Offset X", "Film Overscan Offset X",
     [](Overscan& o) -> RangedValue& { return o.offset_x; }},
    {"overscanLensOffsetY", "Offset Y", "Film Overscan Offset Y",
     [](Overscan& o) -> RangedValue& { return o.offset_y; }},
    {"overscanGateDefocus", "Gate Defocus", "Film Gate Defocus",
     [](Overscan& o) -> RangedValue& { return o.gate_defocus; }},
};

constexpr const char* perforation_modes[] = {"Negative", "Positive", "OFF"};
// update_state() stores the index, so the order of the entries carries meaning: the vignette's
// code compares film_orientation with 1, Horizontal. A reordering would change what an existing
// selection means.
constexpr const char* orientations[] = {"Vertical", "Horizontal"};

// A fixed-option choice, not animated: the host's index, clamped to the options.
OFX::ChoiceParamDescriptor* define_fixed_choice(OFX::ImageEffectDescriptor& desc, const char* name, const char* label,
                                                std::span<const char* const> options, int value,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group)
{
    auto* choice = define_choice_param(desc, name, label, label, page, group);
    for (const char* option : options)
        choice->appendOption(option);
    choice->setDefault(value);
    choice->setAnimates(false);
    return choice;
}

// Keeps the host's index inside the options: of three, 7 reads as 2 and -1 as 0. The count has to
// be at least one, or the upper bound falls below the lower, which std::clamp does not allow.
std::int32_t option_index(const OFX::ChoiceParam& choice, std::size_t count)
{
    return std::clamp(choice.getValue(), 0, static_cast<int>(count) - 1);
}

void clear_options(OFX::StrChoiceParam& choice)
{
    if (choice.getNOptions() > 0)
        choice.resetOptions();
}

}  // namespace

OverscanContext::OverscanContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                 std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, overscan_enabled_name);
    static_gate = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, static_gate_name);
    flip = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, flip_name);
    perforation = fetch_if_exists(&OFX::ImageEffect::fetchChoiceParam, perforation_name);
    orientation = fetch_if_exists(&OFX::ImageEffect::fetchChoiceParam, orientation_name);
    sliders = DoubleRowParams<Overscan>(*effect, overscan_rows);
    exposure = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, overscan_exposure_name);
    gate = fetch_if_exists(&OFX::ImageEffect::fetchStrChoiceParam, gate_name);
    // Without a gate choice the shape is not fetched either, so shape stays null and
    // update_state() leaves both ids as the state had them.
    if (!gate)
        return;
    // The gate list comes first because it can give an empty gate its default value, and the shape
    // list is then built from that value. Passing true below keeps the shape already selected
    // where the gate still has it.
    fill_gate_list();
    shape = fetch_if_exists(&OFX::ImageEffect::fetchStrChoiceParam, shape_name);
    fill_shape_list(gate->getValue(), true);
}

void OverscanContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Overscan& defaults_ = defaults().overscan;
    auto* group = define_group_param(desc, overscan_group_name, "Overscan", "Overscan", "Overscan");
    define_str_choice_param(desc, gate_name, "Gate Type", "Choose Film Gate Type", page, group);
    define_str_choice_param(desc, shape_name, "Gate Shape", "Choose Film Gate Shape", page, group);
    define_fixed_choice(desc, perforation_name, "Perforation Mode", perforation_modes, defaults_.perforation_mode, page,
                        group);
    define_fixed_choice(desc, orientation_name, "Film Orientation", orientations, defaults_.film_orientation, page,
                        group);
    define_double_param(desc, overscan_exposure_name, "Exposure", "Scanner Exposure", page, group, defaults_.exposure,
                        -2, 2, 0.01, true);
    for (const DoubleRow<Overscan>& row : overscan_rows) {
        const RangedValue& field = row.of(defaults_);
        define_double_param(desc, row.name, row.label, row.hint, page, group, field.value, field.min, field.max, 0.1,
                            true);
    }
    define_boolean_param(desc, static_gate_name, "Static Gate", page, group, defaults_.static_gate);
    define_boolean_param(desc, flip_name, "Flip", page, group, defaults_.flip);
    define_boolean_param(desc, overscan_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & overscan_bit) != 0 || defaults_.enabled);
}

// Refills the gate choice from the repository, skipping an id that resolves to no bundle. The
// default and the initial value are set only if the default bundle is itself among the filtered
// ids, and only an empty selection is given a value: one that names a gate the list lacks is not
// replaced here.
void OverscanContext::fill_gate_list()
{
    delete_all_keys(*gate);
    clear_options(*gate);
    const GateRepository repo = gate_repo();
    const auto fallback = repo_item(repo, default_gate_bundle_id());
    for (const std::uint64_t id : filter_gate_ids(repo, {})) {
        const auto bundle = repo_item(repo, id);
        if (!bundle)
            continue;
        gate->appendOption(bundle->id, bundle->caption);
        if (fallback && bundle->id == fallback->id) {
            gate->setDefault(bundle->id);
            if (gate->getValue().empty())
                gate->setValue(bundle->id);
        }
    }
}

// Refills the shape choice for one gate and settles its value. With shapes A, B, C and B selected,
// keep_shape true leaves B, while false, or a selection the gate lacks, sets A. An unknown gate or
// one without shapes leaves the list empty and writes no value.
void OverscanContext::fill_shape_list(const std::string& bundle_id, bool keep_shape)
{
    if (!shape)
        return;
    delete_all_keys(*shape);
    clear_options(*shape);
    const auto bundle = find_gate_bundle(bundle_id);
    if (!bundle || bundle->shapes.empty())
        return;
    const std::string current = shape->getValue();
    bool kept = false;
    for (const PatchDefinition& entry : bundle->shapes) {
        shape->appendOption(entry.state.id, entry.state.name);
        kept = kept || (keep_shape && entry.state.id == current);
    }
    const std::string& first = bundle->shapes.front().state.id;
    shape->setDefault(first);
    if (!kept)
        shape->setValue(first);
}

State OverscanContext::update_state(State state, const OFX::RenderArguments& args)
{
    Overscan& record = state.overscan;
    if (gate)
        record.id = gate->getValue();
    if (shape)
        record.gate_shape_id = shape->getValue();
    sliders.write_values(record, args.time);
    if (exposure)
        record.exposure = static_cast<float>(slider_value(*exposure, args.time));
    if (static_gate)
        record.static_gate = static_gate->getValueAtTime(args.time);
    if (flip)
        record.flip = flip->getValueAtTime(args.time);
    if (perforation)
        record.perforation_mode = option_index(*perforation, std::size(perforation_modes));
    if (orientation)
        record.film_orientation = option_index(*orientation, std::size(orientations));
    // Unlike the controls above, a missing checkbox does not leave the state as it was: it turns
    // overscan off.
    record.enabled = enabled && enabled->getValue();
    return state;
}

State OverscanContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    if (args.reason != OFX::eChangeUserEdit)
        return state;
    // The refill sets the gate's first shape through setValue(), which comes back as a plug-in
    // edit and is ignored; gate_shape_id takes the new value at the next update_state().
    if (name == gate_name && gate) {
        state.overscan.id = gate->getValue();
        fill_shape_list(state.overscan.id, false);
    } else if (name == shape_name && shape) {
        state.overscan.gate_shape_id = shape->getValue();
    } else if (name == overscan_enabled_name && enabled) {
        state.overscan.enabled = enabled->getValue();
        // The user's switch-off frees the gate textures; the next render with the gate prepares new ones.
        if (!state.overscan.enabled)
            gates_cache::reset(shared_gates_cache());
    }
    return state;
}

// Setting the checkbox from here is not a user edit, so changed_param() returns early and does not
// reset the gate cache, as it does when the user unticks the box.
State OverscanContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.overscan.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
