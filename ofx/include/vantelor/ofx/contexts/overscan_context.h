#pragma once
// The overscan tool: the picture inside the film gate of a chosen film format, with the gate edge in a
// chosen shape and the perforation strips beside it. The gate-type menu lists the formats of the gate
// repository, the gate-shape menu the shapes of the chosen format.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"

#include <string>

namespace vantelor::ofx {

class OverscanContext : public EffectContext {
public:
    OverscanContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                    std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    /// User edits only: a new gate type refills the shape menu on its first shape; the gate and shape
    /// ids and the switch go straight into the State.
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    /// Fills the gate-type menu with every format, in catalogue order; the default format becomes the
    /// default, and the value when there is none.
    void fill_gate_list();
    /// Fills the shape menu with the shapes of the format `bundle_id`. The first shape becomes the
    /// default; the value stays when `keep_shape` is set and it names one of the shapes (a restored
    /// instance), else it becomes the first shape. An unknown format leaves the menu empty.
    void fill_shape_list(const std::string& bundle_id, bool keep_shape);

private:
    DoubleRowParams<states::Overscan> sliders;
    OFX::DoubleParam* exposure = nullptr;
    OFX::BooleanParam* static_gate = nullptr;
    OFX::BooleanParam* flip = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    OFX::ChoiceParam* perforation = nullptr;
    OFX::ChoiceParam* orientation = nullptr;
    OFX::StrChoiceParam* gate = nullptr;
    OFX::StrChoiceParam* shape = nullptr;
};

}  // namespace vantelor::ofx
