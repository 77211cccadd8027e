#pragma once
// The blur tool: a radius per colour channel, a gang switch that links the three while the user edits
// them, and a legacy switch. No stage reads its record, and "Disable All Tools" leaves it alone.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"

namespace vantelor::ofx {

class BlurContext : public EffectContext {
public:
    BlurContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits, std::shared_ptr<platform::UserHolder> user,
                OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    DoubleRowParams<states::Blur> radii;
    OFX::BooleanParam* enabled = nullptr;
    OFX::BooleanParam* legacy = nullptr;
    OFX::BooleanParam* gang = nullptr;
};

}  // namespace vantelor::ofx
