#pragma once
// The film compression tool: impact, white point, tonal range and colour density of the film
// compression stage, and its switch, which is off until the user turns it on.

#include "vantelor/ofx/effect_context.h"

namespace vantelor::ofx {

class FilmCompressionContext : public EffectContext {
public:
    FilmCompressionContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                           std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* enabled = nullptr;
    OFX::DoubleParam* impact = nullptr;
    OFX::DoubleParam* white_point = nullptr;
    OFX::DoubleParam* range = nullptr;
    OFX::DoubleParam* color_density = nullptr;
};

}  // namespace vantelor::ofx
