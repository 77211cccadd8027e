#pragma once
// The film expand tool: black and white point corrections, the expanding colour mode ("Normal" or
// "Luma") and its switch, which is on in every build.

#include "vantelor/ofx/effect_context.h"

namespace vantelor::ofx {

class FilmExpandContext : public EffectContext {
public:
    FilmExpandContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                      std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* enabled = nullptr;
    OFX::DoubleParam* black_point = nullptr;
    OFX::DoubleParam* white_point = nullptr;
    OFX::ChoiceParam* color_mode = nullptr;
};

}  // namespace vantelor::ofx
