#pragma once
// The colour checker tool: the choice of one of the three reference charts and its switch. Nothing in
// the film chain reads its record; "Disable All Tools" leaves it as it is.

#include "vantelor/ofx/effect_context.h"

namespace vantelor::ofx {

class ColorCheckerContext : public EffectContext {
public:
    ColorCheckerContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                        std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::ChoiceParam* chart = nullptr;
    OFX::BooleanParam* enabled = nullptr;
};

}  // namespace vantelor::ofx
