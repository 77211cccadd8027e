#pragma once
// The input tool: in which colour space the source arrives (mask bit 0x2: source choice, camera exposure,
// white balance) and the purple-defringe settings (bit 0x4). Its update always writes the input colour
// space, which decides whether the chain's colour-space transforms run.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_file_check.h"

#include <vantelor/states/stream_input.h>

#include <memory>

namespace vantelor::ofx {

class InputContext : public EffectContext {
public:
    InputContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                 std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    /// The input colour-space list, built from the host settings when the context is made.
    std::shared_ptr<processor::video::StreamInputPlugin> streams;
    OFX::StrChoiceParam* source = nullptr;
    DoubleRowParams<states::Input> stream_sliders;
    DoubleRowParams<states::Input> defringe_sliders;
    OFX::DoubleParam* exposure = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    OFX::StringParam* format_id = nullptr;
    /// The chosen profile file, checked before a render uses it.
    ProfileFileCheck camera_file{ProfileFileCheck::Kind::single_lut};
};

}  // namespace vantelor::ofx
