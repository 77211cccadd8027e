#pragma once
// The export tool: the LUT size and whether the exported LUT leaves out the input transform. The
// instance handles the "Export LUT" button itself; this tool only keeps the export options of the State.

#include "vantelor/ofx/effect_context.h"

namespace vantelor::ofx {

class ExportContext : public EffectContext {
public:
    ExportContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                  std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::PushButtonParam* export_button = nullptr;
    OFX::ChoiceParam* size = nullptr;
    OFX::BooleanParam* disable_input_transform = nullptr;
};

}  // namespace vantelor::ofx
