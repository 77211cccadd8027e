#include "vantelor/ofx/interaction.h"

#include "vantelor/ofx/contexts/color_checker_context.h"
#include "vantelor/ofx/contexts/export_context.h"
#include "vantelor/ofx/contexts/film_compression_context.h"
#include "vantelor/ofx/contexts/film_expand_context.h"
#include "vantelor/ofx/contexts/halation_context.h"
#include "vantelor/ofx/contexts/input_context.h"
#include "vantelor/ofx/contexts/monitor_colors_context.h"
#include "vantelor/ofx/contexts/output_context.h"

namespace vantelor::ofx {

namespace {

bool any(std::uint32_t mask, std::uint32_t bits)
{
    return (mask & bits) != 0;
}

constexpr std::uint32_t input_bit = 0x1;
constexpr std::uint32_t halation_bit = 0x200;
constexpr std::uint32_t blue_compensation_bit = 0x400;

}  // namespace

const std::string& effect_title()
{
    static const std::string title = "Vantelor Halation 7.3.11";
    return title;
}

void write_presence(State& state, std::uint32_t mask)
{
    if (any(mask, input_bit)) {
        state.input.enabled = true;
        state.input.camera.present = any(mask, 0x2);
        state.input.ca_reduction.present = any(mask, 0x4);
    } else {
        state.input.present = false;
    }
    state.input.developer.present = any(mask, 0x80000);
    state.film.present = any(mask, 0x8);
    state.film_compression.present = any(mask, 0x40000);
    state.expand.present = any(mask, 0x10);
    // Film breath (0x4000) animates the print's colour head, so its bit makes both records present.
    const bool print = any(mask, 0x40a0);
    state.print_options.present = print && any(mask, 0x4020);
    state.print_options.color_head.present = print && any(mask, 0x4080);
    state.print_options.print_media.present = print && any(mask, 0x40);
    state.output.false_colors.present = any(mask, 0x2000);
    state.grain_options.present = any(mask, 0x100);
    state.halation_options.present = any(mask, halation_bit);
    state.bloom_options.present = any(mask, 0x800);
    state.vignette_options.present = any(mask, 0x1000);
    state.film_breath.present = any(mask, 0x4000);
    state.gate_weave.present = any(mask, 0x8000);
    state.film_damage.present = any(mask, 0x100000);
    state.overscan.present = any(mask, 0x200000);
    state.output.present = any(mask, 0x10000);
    state.blur.present = any(mask, 0x40000000);
    state.color_checker.present = any(mask, 0x80000000);
}

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::UserHolder> user_,
                         std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                         const std::string& profiles_folder)
    : OFX::ImageEffect(handle),
      title(effect_title()),
      feature_mask(feature_mask_),
      primary_tool_bits(primary_tool_bits_),
      user(std::move(user_))
{
    // Routing order: input first, halation sixth; the slots of the tools of other builds stay null.
    contexts.assign(18, nullptr);
    if (any(feature_mask, input_bit))
        contexts[0] = std::make_shared<InputContext>(feature_mask, primary_tool_bits, user, this);
    if (any(feature_mask, 0x40000))
        contexts[2] = std::make_shared<FilmCompressionContext>(feature_mask, primary_tool_bits, user, this);
    if (any(feature_mask, 0x10))
        contexts[3] = std::make_shared<FilmExpandContext>(feature_mask, primary_tool_bits, user, this);
    if (any(feature_mask, halation_bit))
        contexts[5] = std::make_shared<HalationContext>(feature_mask, primary_tool_bits, user, this,
                                                        !any(feature_mask, blue_compensation_bit), profiles_folder);
    if (any(feature_mask, 0x80000000))
        contexts[14] = std::make_shared<ColorCheckerContext>(feature_mask, primary_tool_bits, user, this);
    if (any(feature_mask, 0x2000))
        contexts[15] = std::make_shared<MonitorColorsContext>(feature_mask, primary_tool_bits, user, this);
    if (any(feature_mask, 0x10000))
        contexts[16] = std::make_shared<OutputContext>(feature_mask, primary_tool_bits, user, this);
    if (any(feature_mask, 0x20000))
        contexts[17] = std::make_shared<ExportContext>(feature_mask, primary_tool_bits, user, this);
    write_presence(live_state, feature_mask);

    if (paramExists("precisionComputation"))
        precision_param = fetchStrChoiceParam("precisionComputation");
    output_clip = fetchClip(kOfxImageEffectOutputClipName);
    source_clip = fetchClip(kOfxImageEffectSimpleSourceClipName);
    live_state.input.precision_half = is_half_precision();
    parameter_state = live_state;
    collect_state(OFX::RenderArguments{});
}

Interaction::~Interaction() = default;

bool Interaction::is_half_precision() const
{
    return precision_param && precision_param->getValue() == "half";
}

State Interaction::live() const
{
    const std::lock_guard lock(instance_mutex);
    return live_state;
}

void Interaction::collect_state(const OFX::RenderArguments& args)
{
    const std::lock_guard lock(instance_mutex);
    for (const auto& context : contexts)
        if (context)
            parameter_state = context->update_state(parameter_state, args);
    live_state = parameter_state;
    time_curves.modulate_state(live_state);
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name)
{
    const std::lock_guard lock(instance_mutex);
    if (name == "allDisableButton" && args.reason == OFX::eChangeUserEdit)
        for (const auto& context : contexts)
            if (context)
                live_state = context->disable_tool(live_state, args, name);
    live_state.input.precision_half = is_half_precision();
    for (const auto& context : contexts)
        if (context)
            live_state = context->changed_param(live_state, args, name);
    parameter_state = live_state;
}

}  // namespace vantelor::ofx
