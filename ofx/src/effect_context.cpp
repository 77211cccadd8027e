/*
 * Gives a tool its neutral behaviour: the state hooks hand back the state they receive, so a tool
 * that overrides none of them leaves the settings as they were. The helpers beside them deal with
 * the host and the user; refuse_unusable passes a failed profile check to report, which shows each
 * distinct text once.
 */
#include "vantelor/ofx/effect_context.h"

#include "vantelor/ofx/interaction.h"
#include "vantelor/ofx/profile_file_check.h"

#include <vantelor/platform/log.h>

namespace vantelor::ofx {

EffectContext::EffectContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                             std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : effect(effect_),
      feature_mask(feature_mask_),
      primary_tool_bits(primary_tool_bits_),
      user(std::move(user_))
{}

EffectContext::~EffectContext() = default;

void EffectContext::describe(OFX::PageParamDescriptor*, OFX::ImageEffectDescriptor&, OFX::ContextEnum) {}

State EffectContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    return state;
}

State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    return state;
}

State EffectContext::refresh_lists(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    return state;
}

State EffectContext::update_state(State state, const OFX::RenderArguments&)
{
    return state;
}

const State& EffectContext::defaults()
{
    static const State state;
    return state;
}

void EffectContext::delete_all_keys(OFX::ValueParam& param)
{
    try {
        param.deleteAllKeys();
    } catch (const OFX::Exception::Suite& e) {
        // Just these two statuses mean that the host lacks keyframes; other failures still reach
        // the caller.
        if (e.status() != kOfxStatErrMissingHostFeature && e.status() != kOfxStatErrUnsupported)
            throw;
        platform::log(platform::LogLevel::warning, "The host keeps no keyframes (%s); %s keeps its own", e.what(),
                      param.getName().c_str());
    }
}

void EffectContext::report(const Error& error) const
{
    if (!error || !effect)
        return;
    const std::string text = error.message();
    {
        const std::lock_guard lock(reported_mutex);
        // insert yields false for a text already shown, so an error that recurs on every frame
        // gives one message. The lock ends before sendMessage, so a slow host dialog does not
        // block other reporters.
        if (!reported.insert(text).second)
            return;
    }
    effect->sendMessage(OFX::Message::eMessageError, text, text);
}

void EffectContext::refuse_unusable(bool tool_on, ProfileReference& reference, ProfileFileCheck& check) const
{
    if (!tool_on)
        return;
    if (Error error = check.check(reference)) {
        report(error);
        // Done on every call, even when the message was shown before: the caller's reference then
        // reads as having no file.
        reference.is_exist = false;
    }
}

Interaction* EffectContext::interaction() const
{
    // Null on the describe side, where effect is null.
    return dynamic_cast<Interaction*>(effect);
}

}  // namespace vantelor::ofx
