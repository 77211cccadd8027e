/*
 * Gathers what the effect knows about its source: the colour space it arrives in, the exposure,
 * temperature and tint compensation, and the defringe settings. describe() declares the controls
 * the feature mask allows, the constructor fetches those the effect really has, and update_state()
 * reads them at the render time into State::input. Names and row tables are shared by both sides,
 * so a slider is declared and fetched through one entry. Choosing a space of the camera type also
 * resolves a camera profile, and the outcome can decide film compression.
 */
#include "vantelor/ofx/contexts/input_context.h"

#include "vantelor/ofx/host_settings.h"
#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

using states::Input;

constexpr std::uint32_t stream_bit = 0x2;
constexpr std::uint32_t defringe_bit = 0x4;
constexpr const char* source_name = "inputSource";
constexpr const char* input_exposure_name = "cameraExposureComp";
constexpr const char* input_amount_name = "cameraCAReductionAmount";
constexpr const char* input_enabled_name = "inputEnabled";
constexpr const char* format_id_name = "inputFormatId";
// Camera identification, restored by the host and read by the camera-profile resolution; never shown.
constexpr const char* id_names[] = {"inputVendorId", "inputModelId", format_id_name};

// Each accessor returns a reference into Input, so one row serves both to read the default and
// range and to write the slider's value.
constexpr DoubleRow<Input> stream_rows[] = {
    {"inputTemperature", "Temperature Comp.", "Source Temperature Compensation",
     [](Input& i) -> RangedValue& { return i.wb.temperature; }},
    {"inputTint", "Tint Comp.", "Source Tint Compensation", [](Input& i) -> RangedValue& { return i.wb.tint; }},
};

constexpr DoubleRow<Input> defringe_rows[] = {
    {input_amount_name, "Defringe", "Apply Purple Defringe (Chromatic Aberrations Reduction)",
     [](Input& i) -> RangedValue& { return i.ca_reduction.amount; }},
    {"cameraCAReductionDetails", "Defringe Radius", "Apply Purple Defringe (Chromatic Aberrations Details)",
     [](Input& i) -> RangedValue& { return i.ca_reduction.details; }},
};

// A list of the input colour spaces as the host settings now choose them.
std::shared_ptr<processor::video::StreamInputPlugin> make_input_list()
{
    const HostSettings& host = host_settings();
    processor::video::StreamInputSettings settings;
    settings.input_space_mode = host.input_space_mode;
    settings.extended_input_spaces = host.extended_input_spaces;
    settings.camera_input_enabled = host.camera_input_enabled;
    return std::make_shared<processor::video::StreamInputPlugin>(settings);
}

}  // namespace

InputContext::InputContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                           std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_),
      streams(make_input_list())
{
    // A context made without an effect, as the factory makes its tools, has only the input list
    // and null parameters; it can describe but has nothing to read.
    if (!effect)
        return;
    if (effect->paramExists(source_name))
        source = effect->fetchStrChoiceParam(source_name);
    stream_sliders = DoubleRowParams<Input>(*effect, stream_rows);
    defringe_sliders = DoubleRowParams<Input>(*effect, defringe_rows);
    if (effect->paramExists(input_exposure_name)) {
        exposure = effect->fetchDoubleParam(input_exposure_name);
        exposure->setIsSecret(false);
    }
    if (effect->paramExists(input_enabled_name))
        enabled = effect->fetchBooleanParam(input_enabled_name);
    if (effect->paramExists(format_id_name))
        format_id = effect->fetchStringParam(format_id_name);
}

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Input& defaults_ = defaults().input;
    auto* group = define_group_param(desc, "inputGroup", "Input", "Processing Input Timeline", "Input");
    if (feature_mask & stream_bit) {
        // The options come from a list built now, after the load action has read the host.
        const auto list = make_input_list();
        auto* choice = define_str_choice_param(desc, source_name, "Source", "Choose Source Stream", page, group);
        // Index -1 asks for the list's default entry; the loop then finds it among the numbered
        // entries by type and id together, and makes its id the choice's default.
        const ColorSpace& fallback = list->get_space(-1);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(list->size()); ++i) {
            const ColorSpace& space = list->get_space(i);
            choice->appendOption(space.id, space.name);
            if (space.type == fallback.type && space.id == fallback.id)
                choice->setDefault(space.id);
        }
        const auto& camera = defaults_.camera.exposure;
        define_double_param(desc, input_exposure_name, "Exposure Comp.", "Camera Exposure Compensation", page, group,
                            camera.compensation, camera.min, camera.max, 1.0 / camera.delim, true);
        define_double_rows<Input>(desc, stream_rows, defaults_, page, group);
    }
    if (feature_mask & defringe_bit) {
        define_double_rows<Input>(desc, defringe_rows, defaults_, page, group);
        // Ticked at first only where defringe is one of the primary tools: primary bits 0x6 tick
        // it, 0x2 do not, though the checkbox exists in both cases as long as the feature mask has
        // 0x4.
        define_boolean_param(desc, input_enabled_name, "Defringe Enabled", page, group,
                             (primary_tool_bits & defringe_bit) != 0);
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
    // With no amount slider, the amount the incoming state carries is dropped to zero rather than
    // kept.
    if (!defringe_sliders.find(input_amount_name))
        input.ca_reduction.amount.value = 0.0f;
    defringe_sliders.write_values(input, args.time);
    input.ca_reduction.enabled = enabled && enabled->getValueAtTime(args.time);
    // The slider's reading is divided by delim before it is stored: with a delim of 100, a reading
    // of 50 gives 0.5. A missing slider leaves the state's compensation alone.
    if (exposure)
        input.camera.exposure.compensation =
            static_cast<float>(slider_value(*exposure, args.time)) / input.camera.exposure.delim;
    stream_sliders.write_values(input, args.time);
    // An empty choice, or one the list lacks, is the list's default entry.
    input.space = streams->get_space(source ? streams->index_of_id(source->getValue()) : -1);
    input.default_space = streams->get_space(-1);
    // The space has to be settled before this test. Any type but the camera's turns film
    // compression on; a camera space without a user holder changes neither the profile nor the
    // compression here.
    if (input.space.type != ColorSpace::camera_type) {
        state.film.compression_enabled = true;
    } else if (user) {
        // A missing format parameter counts as no camera chosen. With an id present, the profile
        // is resolved against the same list that gave the space; error 602 is passed over silently
        // and any other goes to report().
        const std::string camera_id = format_id ? format_id->getValue() : std::string();
        if (camera_id.empty()) {
            // The camera entry without a camera chosen yet: no camera profile, film compression on.
            input.camera.profile.is_exist = false;
            state.film.compression_enabled = true;
        } else if (Error error = state.update_camera_profile(camera_id, user, streams);
                   error && error.code.value() != 602) {
            // A failed resolution leaves the reference cleared, so the camera stage copies its source; a
            // camera database that cannot be read says so.
            report(error);
        }
        refuse_unusable(input.camera.enabled, input.camera.profile, camera_file);
    }
    return state;
}

// Only defringe is switched off here; the source space, exposure, temperature and tint stay as
// set. Clearing the state as well as the checkbox makes the returned state agree without another
// read.
State InputContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.input.ca_reduction.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
