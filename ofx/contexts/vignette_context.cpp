/*
 * Declares the vignette's controls and reads them into State::vignette_options: exposure, size,
 * feather, aspect ratio, a centre point, a mask view and an on switch. The centre and a hidden
 * interaction flag are named by VignetteCenterInteractParam, the type the factory also gives to
 * the position overlay, so overlay and context can address the same parameters. update_state()
 * turns the centre when overscan's film orientation is horizontal, which makes it depend on the
 * overscan part of the state it receives.
 */
#include "vantelor/ofx/contexts/vignette_context.h"

#include "vantelor/ofx/halation/position_interact.h"
#include "vantelor/ofx/param_definitions.h"

#include <algorithm>

namespace vantelor::ofx {

namespace {

using states::Vignette;
using Params = VignetteCenterInteractParam;

constexpr std::uint32_t vignette_bit = 0x1000;
constexpr const char* vignette_mask_mode_name = "vignetteMaskMode";
constexpr const char* vignette_enabled_name = "vignetteEnabled";

constexpr DoubleRow<Vignette> exposure_rows[] = {
    {"vignetteExposure", "Exposure", "Apply Vignette Exposure", [](Vignette& v) -> RangedValue& { return v.exposure; }},
    {"vignetteGradientSize", "Size", "Apply Vignette Size", [](Vignette& v) -> RangedValue& { return v.gradient[0]; }},
    {"vignetteGradientFeather", "Feather", "Apply Vignette Feather",
     [](Vignette& v) -> RangedValue& { return v.gradient[1]; }},
};
// A table of its own lets describe() put the interaction flag between these rows and the exposure
// rows. A row added to either table also has to be added to vignette_rows, which picks entries by
// index, or the instance will not read its slider.
constexpr DoubleRow<Vignette> ratio_rows[] = {
    {"vignetteRatio", "Aspect Ratio", "Apply Vignette Aspect Ratio",
     [](Vignette& v) -> RangedValue& { return v.ratio; }},
};
// Every slider, for the instance side.
constexpr DoubleRow<Vignette> vignette_rows[] = {exposure_rows[0], exposure_rows[1], exposure_rows[2], ratio_rows[0]};

// Overscan's horizontal film orientation.
constexpr std::int32_t horizontal = 1;

}  // namespace

VignetteContext::VignetteContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                 std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, vignette_enabled_name);
    mask_mode = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, vignette_mask_mode_name);
    sliders = DoubleRowParams<Vignette>(*effect, vignette_rows);
    position = fetch_if_exists(&OFX::ImageEffect::fetchDouble2DParam, Params::position);
    in_progress = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, Params::interaction);
}

void VignetteContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Vignette& defaults_ = defaults().vignette_options;
    auto* group = define_group_param(desc, "vignetteGroup", "Vignette", "Vignette", "Vignette");
    define_double_rows<Vignette>(desc, exposure_rows, defaults_, page, group);

    auto* dragging = desc.defineBooleanParam(Params::interaction);
    dragging->setLabels("Interaction", "Interaction", "Interaction");
    dragging->setDefault(defaults_.position.in_progress);
    // The flag is hidden yet still asks for a render when it changes, so update_state() gets to
    // see in_progress go on and off.
    dragging->setEvaluateOnChange(true);
    dragging->setParent(*group);
    dragging->setIsSecret(true);
    if (page)
        page->addChild(*dragging);

    define_double_rows<Vignette>(desc, ratio_rows, defaults_, page, group);

    // A plain pair: a host converts no coordinates of it, so the value is the overlay's -1..1 as it stands.
    auto* centre = desc.defineDouble2DParam(Params::position);
    centre->setLabel("Center");
    centre->setHint("Position of Vignette Center");
    centre->setDoubleType(OFX::eDoubleTypePlain);
    centre->setDefault(defaults_.position.coord[0], defaults_.position.coord[1]);
    centre->setRange(-1, -1, 1, 1);
    centre->setDisplayRange(-1, -1, 1, 1);
    centre->setIncrement(0.01);
    centre->setParent(*group);
    if (centre->getHostHasNativeOverlayHandle())
        centre->setUseHostNativeOverlayHandle(true);
    if (page)
        page->addChild(*centre);

    auto* mask = desc.defineBooleanParam(vignette_mask_mode_name);
    mask->setLabels("Mask Mode", "Mask Mode", "Mask Mode");
    mask->setDefault(defaults_.mask_view.mode);
    mask->setEvaluateOnChange(true);
    mask->setParent(*group);
    if (page)
        page->addChild(*mask);

    define_boolean_param(desc, vignette_enabled_name, "Enabled", page, group,
                         (primary_tool_bits & vignette_bit) != 0 || defaults_.enabled);
}

State VignetteContext::update_state(State state, const OFX::RenderArguments& args)
{
    Vignette& record = state.vignette_options;
    // Switches that are missing read as off here, whereas a missing centre further down leaves the
    // state's coordinates as they were.
    record.enabled = enabled && enabled->getValue();
    record.mask_view.mode = mask_mode && mask_mode->getValue();
    record.position.in_progress = in_progress && in_progress->getValueAtTime(args.time);
    sliders.write_values(record, args.time);
    if (position) {
        double x = 0, y = 0;
        position->getValueAtTime(args.time, x, y);
        const states::Overscan& overscan = state.overscan;
        // A quarter turn takes (x, y) to (y, -x): a centre at (0.5, 0.25) becomes (0.25, -0.5).
        // The overscan values have to be those of this frame already, so they must be updated in
        // the state before this method runs.
        if (overscan.enabled && overscan.present && overscan.film_orientation == horizontal) {
            const double turned = y;
            y = -x;
            x = turned;
        }
        // A host need not clamp what it sends; NaN reads as the centre.
        const auto within = [](double value) { return value == value ? std::clamp(value, -1.0, 1.0) : 0.0; };
        // std::clamp hands NaN back unchanged, because its comparisons are false, so the
        // self-comparison has to catch it first. A coordinate of 1.4 is stored as 1.
        record.position.coord = {static_cast<float>(within(x)), static_cast<float>(within(y))};
    }
    return state;
}

// Only the switch goes off; the centre, sliders and mask view keep their settings for when it is
// switched on again.
State VignetteContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    if (enabled)
        enabled->setValue(false);
    state.vignette_options.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
