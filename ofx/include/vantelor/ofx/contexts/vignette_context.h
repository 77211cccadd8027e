#pragma once
// The vignette tool: exposure towards the edges around a centre that the user drags in the viewer (the
// position overlay) or types in. The centre is a plain pair in -1..1 per axis, (0, 0) at the project's
// centre, the form the overlay writes and the vignette stage reads.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"

namespace vantelor::ofx {

class VignetteContext : public EffectContext {
public:
    VignetteContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                    std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    /// Reads the sliders and the centre at the render time. With the overscan tool on in horizontal film
    /// orientation the picture lies turned a quarter, and so does the centre: (x, y) becomes (y, -x).
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    DoubleRowParams<states::Vignette> sliders;
    OFX::Double2DParam* position = nullptr;
    OFX::BooleanParam* in_progress = nullptr;
    OFX::BooleanParam* mask_mode = nullptr;
    OFX::BooleanParam* enabled = nullptr;
};

}  // namespace vantelor::ofx
