/*
 * Declares the LUT export controls and turns the size choice and the input transform switch into
 * export options of the state. The size travels as an option index and is looked up in a table of
 * values, and the switch is stored inverted, because the panel says "disable" where the record
 * says "enabled".
 */
#include "vantelor/ofx/contexts/export_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/states/constants.h>

namespace vantelor::ofx {

namespace {

constexpr const char* button_name = "exportButton";
constexpr const char* size_name = "sizeSelector";
constexpr const char* disable_input_transform_name = "exportDisableInputTransform";

}  // namespace

ExportContext::ExportContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                             std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    export_button = fetch_if_exists(&OFX::ImageEffect::fetchPushButtonParam, button_name);
    size = fetch_if_exists(&OFX::ImageEffect::fetchChoiceParam, size_name);
    disable_input_transform = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, disable_input_transform_name);
}

void ExportContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    // The export settings change no frame: their parameters ask the host for no new render.
    auto* group = define_group_param(desc, "exportGroup", "LUT Generator", "LUT Generator", "LUT Generator Group");
    group->setOpen(false);
    // The default is negated to match: a record with camera_profile true shows an unticked box.
    auto* transform = define_boolean_param(desc, disable_input_transform_name, "Disable Input Transform", page, group,
                                           !defaults().export_options.enabled.camera_profile);
    transform->setEvaluateOnChange(false);
    auto* selector = define_choice_param(desc, size_name, "LUT Size", "LUT Size", page, group);
    selector->setEvaluateOnChange(false);
    // One size holds for the whole clip, as the parameter takes no keyframes.
    selector->setAnimates(false);
    // Option i must name the size at entry i of lut_size_values, where update_state looks it up;
    // keep both tables in the same order.
    for (std::string_view label : states::lut_size_labels)
        selector->appendOption(std::string(label));
    // The button is defined directly on the descriptor, so its labels, hint, group and page are
    // set by hand below.
    auto* button = desc.definePushButtonParam(button_name);
    button->setLabels("Export LUT", "Export LUT", "Export LUT");
    button->setHint(
        "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).");
    button->setParent(*group);
    // The page may be null, in which case the button belongs to its group only.
    if (page)
        page->addChild(*button);
}

State ExportContext::update_state(State state, const OFX::RenderArguments& args)
{
    // Without a selector the index stays 0 and the first table entry sets the resolution,
    // replacing the one in the incoming state.
    int index = 0;
    if (size)
        size->getValueAtTime(args.time, index);
    state.export_options.options.resolution = table_entry(states::lut_size_values, index);
    // Ticked means camera_profile becomes false. Without the switch the record keeps the flag it
    // came with.
    if (disable_input_transform)
        state.export_options.enabled.camera_profile = !disable_input_transform->getValue();
    return state;
}

}  // namespace vantelor::ofx
