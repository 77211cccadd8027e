#pragma once
// The bloom tool: its parameter group, the profile choice filled from the bloom catalogue, and its record
// of the State. A chosen profile drives the whole record but "Amplify" and the two switches.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_selector.h"

#include <vantelor/states/profile_catalogue.h>

#include <string>

namespace vantelor::ofx {

class BloomContext : public EffectContext {
public:
    /// `profiles_folder` holds the tool catalogues.
    BloomContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                 std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect, std::string profiles_folder);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::DoubleParam* threshold = nullptr;
    DoubleRowParams<states::Bloom> sliders;
    OFX::BooleanParam* mask_mode = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    ProfileSelector<states::BloomProfileList> profiles;
};

}  // namespace vantelor::ofx
