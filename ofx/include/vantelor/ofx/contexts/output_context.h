#pragma once
// The output tool: the total impact of the film look, the opacity with which the processed frame is laid
// over the unprocessed one. "Disable All Tools" leaves it as it is.

#include "vantelor/ofx/effect_context.h"

namespace vantelor::ofx {

class OutputContext : public EffectContext {
public:
    OutputContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                  std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::DoubleParam* impact = nullptr;
};

}  // namespace vantelor::ofx
