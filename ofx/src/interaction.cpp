/*
 * Keeps one effect instance's State in step with its parameters and starts the two companion
 * applications. Two states share instance_mutex: parameter_state, which collect_state folds
 * through the contexts, and live_state, the copy that the time curves modulate and that live()
 * hands out. changedParam edits live_state in the same folding way, each context receiving what
 * the one before it returned, and then copies it back to parameter_state. Messages to the user go
 * out either once per text, through report_once, or each time, through the sibling commands.
 */
#include "vantelor/ofx/interaction.h"

#include <vantelor/states/presence.h>

#include <vantelor/platform/paths.h>
#include <vantelor/states/constants.h>

namespace vantelor::ofx {

const std::string& effect_title()
{
    static const std::string title = "Vantelor Halation 7.3.11";
    return title;
}

// contexts is built from tools, and tools from feature_mask, primary_tool_bits and user. Members
// initialise in the order of their declaration, so the class must declare them in that order.
Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::UserHolder> user_,
                         std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                         const std::string& profiles_folder)
    : OFX::ImageEffect(handle),
      title(effect_title()),
      feature_mask(feature_mask_),
      primary_tool_bits(primary_tool_bits_),
      user(std::move(user_)),
      tools(feature_mask, primary_tool_bits, user, this, profiles_folder),
      contexts(tools.routing_order())
{
    write_presence(live_state, feature_mask);

    if (paramExists("precisionComputation"))
        precision_param = fetchStrChoiceParam("precisionComputation");
    output_clip = fetchClip(kOfxImageEffectOutputClipName);
    source_clip = fetchClip(kOfxImageEffectSimpleSourceClipName);
    live_state.input.precision_half = is_half_precision();
    // collect_state starts from parameter_state and overwrites live_state, so without this copy
    // the presence and precision written above would be lost.
    parameter_state = live_state;
    collect_state(OFX::RenderArguments{});
}

Interaction::~Interaction() = default;

void Interaction::report_once(const std::string& text)
{
    {
        const std::lock_guard lock(reported_mutex);
        // insert reports false for a text already sent, which ends the call. The lock closes
        // before sendMessage, so the host is not called with reported_mutex held.
        if (!reported.insert(text).second)
            return;
    }
    sendMessage(OFX::Message::eMessageError, text, text);
}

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
    for (EffectContext* context : contexts)
        if (context)
            parameter_state = context->update_state(parameter_state, args);
    live_state = parameter_state;
    // The curves change live_state after the copy, so two calls in a row do not modulate on top of
    // each other.
    time_curves.modulate_state(live_state);
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // open_lut_generator and open_profile_fetcher lock instance_mutex again on this thread, so it
    // must be a mutex that its owner can lock twice.
    const std::lock_guard lock(instance_mutex);
    if (name == "exportButton") {
        open_lut_generator();
    } else if (name == "allDisableButton" && args.reason == OFX::eChangeUserEdit) {
        for (EffectContext* context : contexts)
            if (context)
                live_state = context->disable_tool(live_state, args, name);
    } else if (name == "filmDownloadButton" || name == "printDownloadButton" || name == "cameraDownloadButton" ||
               name == "updateButton") {
        open_profile_fetcher();
        for (EffectContext* context : contexts)
            if (context)
                live_state = context->refresh_lists(live_state, args, name);
    }
    // Set before the loop, so that the contexts see the new precision in changed_param.
    live_state.input.precision_half = is_half_precision();
    for (EffectContext* context : contexts)
        if (context)
            live_state = context->changed_param(live_state, args, name);
    parameter_state = live_state;
}

SiblingCommandContext Interaction::sibling_command_context()
{
    // The callback holds a bare this, so the returned context must not outlive the instance.
    return {platform::bundle_folder(), states::temp_folder, user, feature_mask, title, [this](const std::string& text) {
                sendMessage(OFX::Message::eMessageError, text, text);
            }};
}

void Interaction::open_lut_generator()
{
    const std::lock_guard lock(instance_mutex);
    ofx::open_lut_generator(sibling_command_context(), live_state);
}

void Interaction::open_profile_fetcher()
{
    const std::lock_guard lock(instance_mutex);
    ofx::open_profile_fetcher(sibling_command_context());
}

}  // namespace vantelor::ofx
