#pragma once
// The monitor colours tool: two monitoring overlays, false colours by brightness zone and the clipping
// indication. They exclude each other: the user turning one on turns the other off.

#include "vantelor/ofx/effect_context.h"

namespace vantelor::ofx {

class MonitorColorsContext : public EffectContext {
public:
    MonitorColorsContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                         std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* false_colors = nullptr;
    OFX::BooleanParam* clipping_colors = nullptr;
};

}  // namespace vantelor::ofx
