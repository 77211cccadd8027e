#pragma once
// The gate weave tool: its parameter group, the profile choice filled from the gate weave catalogue, and
// its record of the State, from which the instance's random curves make the picture wander. A chosen
// profile drives the whole record but "Impact" and "Enabled".

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_selector.h"

#include <vantelor/states/profile_catalogue.h>

#include <string>

namespace vantelor::ofx {

class GateWeaveContext : public EffectContext {
public:
    /// `profiles_folder` holds the tool catalogues.
    GateWeaveContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                     std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect, std::string profiles_folder);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::IntParam* period = nullptr;
    DoubleRowParams<states::GateWeave> sliders;
    OFX::BooleanParam* keep_size = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    ProfileSelector<states::GateWeaveProfileList> profiles;
};

}  // namespace vantelor::ofx
