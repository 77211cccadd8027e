#pragma once
// The base of every tool context. A tool context declares its tool's parameter group (describe side,
// without an effect) or, inside an effect instance, fetches the tool's parameters and turns them into the
// tool's record of the State.

#include <vantelor/states/state.h>

#include "ofxsImageEffect.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vantelor::platform {
class UserHolder;
}

namespace vantelor::ofx {

class Interaction;
class ProfileFileCheck;

/// The manual entry of every tool's profile choice.
inline constexpr const char* custom_profile_id = "custom";
inline constexpr const char* custom_profile_label = "Custom";

class EffectContext {
public:
    /// `effect` is null for the contexts that only describe.
    EffectContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                  std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);
    virtual ~EffectContext();
    EffectContext(const EffectContext&) = delete;
    EffectContext& operator=(const EffectContext&) = delete;

    /// Declares the tool's group and parameters on `page`.
    virtual void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);
    /// "Disable All Tools": switches the tool off.
    virtual State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
    /// One parameter change of the instance.
    virtual State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
    /// After the user's profile databases changed: refills the tool's lists.
    virtual State refresh_lists(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
    /// Writes the tool's parameters at the render time into its record.
    virtual State update_state(State state, const OFX::RenderArguments& args);

    /// The one default State of the process: every parameter's default and range comes from it.
    static const State& defaults();

    /// The effect seen as an instance of this system; null on the describe side.
    Interaction* interaction() const;

    /// Removes every keyframe of `param`. Keyframes are a service a host may lack (it answers
    /// kOfxStatErrMissingHostFeature or kOfxStatErrUnsupported): the tool then goes on without it, and the
    /// refusal is logged.
    static void delete_all_keys(OFX::ValueParam& param);
    /// The instance's parameter of that name fetched with `fetch`, or null on the describe side and when
    /// the instance lacks it.
    template <class Param>
    Param* fetch_if_exists(Param* (OFX::ImageEffect::*fetch)(const std::string&), const std::string& name) const
    {
        return effect && effect->paramExists(name) ? (effect->*fetch)(name) : nullptr;
    }

protected:
    /// Tells the user of a failure that does not stop the tool (a profile list that could not be read
    /// whole, a profile database or file that could not be read for a render): an error message whose id
    /// is its text, once per instance; a failure that lasts is not repeated every frame. Nothing without
    /// an error or an instance.
    void report(const Error& error) const;
    /// When the tool is on and its chosen profile file cannot be used: reports why, and marks the file as
    /// missing so that the stage leaves the profile out without trying the file again.
    void refuse_unusable(bool tool_on, ProfileReference& reference, ProfileFileCheck& check) const;

    OFX::ImageEffect* effect;
    std::uint32_t feature_mask;
    std::uint32_t primary_tool_bits;
    std::shared_ptr<platform::UserHolder> user;

private:
    mutable std::mutex reported_mutex;  // renders and the user's edits report from their own threads
    mutable std::set<std::string> reported;
};

}  // namespace vantelor::ofx
