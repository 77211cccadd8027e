#include "vantelor/ofx/contexts/input_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

using states::Input;

constexpr std::uint32_t stream_bit = 0x2;
constexpr std::uint32_t defringe_bit = 0x4;
constexpr const char* exposure_name = "cameraExposureComp";
constexpr const char* amount_name = "cameraCAReductionAmount";
constexpr const char* enabled_name = "inputEnabled";
constexpr const char* format_id_name = "inputFormatId";
// Camera identification, restored by the host and read by the camera-profile resolution; never shown.
constexpr const char* id_names[] = {"inputVendorId", "inputModelId", format_id_name};

constexpr DoubleRow<Input> stream_rows[] = {
    {"inputTemperature", "Temperature Comp.", "Source Temperature Compensation",
     [](Input& i) -> RangedValue& { return i.wb.temperature; }},
    {"inputTint", "Tint Comp.", "Source Tint Compensation", [](Input& i) -> RangedValue& { return i.wb.tint; }},
};

constexpr DoubleRow<Input> defringe_rows[] = {
    {amount_name, "Defringe", "Apply Purple Defringe (Chromatic Aberrations Reduction)",
     [](Input& i) -> RangedValue& { return i.ca_reduction.amount; }},
    {"cameraCAReductionDetails", "Defringe Radius", "Apply Purple Defringe (Chromatic Aberrations Details)",
     [](Input& i) -> RangedValue& { return i.ca_reduction.details; }},
};

}  // namespace

std::span<const DoubleRow<Input>> input_stream_rows() { return stream_rows; }
std::span<const DoubleRow<Input>> input_defringe_rows() { return defringe_rows; }

InputContext::InputContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                           std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    stream_sliders = DoubleRowParams<Input>(*effect, stream_rows);
    defringe_sliders = DoubleRowParams<Input>(*effect, defringe_rows);
    if (effect->paramExists(exposure_name)) {
        exposure = effect->fetchDoubleParam(exposure_name);
        exposure->setIsSecret(false);
    }
    if (effect->paramExists(enabled_name))
        enabled = effect->fetchBooleanParam(enabled_name);
    if (effect->paramExists(format_id_name))
        format_id = effect->fetchStringParam(format_id_name);
}

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Input& defaults_ = defaults().input;
    auto* group = define_group_param(desc, "inputGroup", "Input", "Processing Input Timeline", "Input");
    if (feature_mask & stream_bit) {
        const auto& camera = defaults_.camera.exposure;
        define_double_param(desc, exposure_name, "Exposure Comp.", "Camera Exposure Compensation", page, group,
                            camera.compensation, camera.min, camera.max, 1.0 / camera.delim, true);
        define_double_rows<Input>(desc, stream_rows, defaults_, page, group);
    }
    if (feature_mask & defringe_bit) {
        define_double_rows<Input>(desc, defringe_rows, defaults_, page, group);
        define_boolean_param(desc, enabled_name, "Defringe Enabled", page, group, (primary_tool_bits & defringe_bit) != 0);
    }
    for (const char* name : id_names) {
        auto* id = desc.defineStringParam(name);
        id->setAnimates(false);
        id->setIsSecret(true);
        id->setDefault("");
        id->setParent(*group);
        if (page)
            page->addChild(*id);
    }
}

State InputContext::update_state(State state, const OFX::RenderArguments& args)
{
    Input& input = state.input;
    if (!defringe_sliders.find(amount_name))
        input.ca_reduction.amount.value = 0.0f;
    defringe_sliders.write_values(input, args.time);
    input.ca_reduction.enabled = enabled && enabled->getValueAtTime(args.time);
    if (exposure)
        input.camera.exposure.compensation =
            static_cast<float>(exposure->getValueAtTime(args.time)) / input.camera.exposure.delim;
    stream_sliders.write_values(input, args.time);
    input.space = ColorSpace();
    input.default_space = ColorSpace();
    state.film.compression_enabled = true;
    return state;
}

State InputContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.input.ca_reduction.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
