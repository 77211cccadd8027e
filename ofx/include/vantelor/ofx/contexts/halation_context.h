#pragma once
// The halation tool: its parameter group, the preset choice filled from the halation catalogue, the
// consistency of its sliders while the user edits them, and its record of the State.
//
// Two modes follow from the preset choice. A choice that names a catalogue item applies the item's whole
// record (with "Amplify", "Mask Mode" and "Enabled" on top) and hides the sliders it controls. Any
// other value ("custom", empty, or an id the catalogue lacks) is the manual mode: the sliders are shown
// and drive the record field by field. A missing or broken catalogue thus leaves the tool usable.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_selector.h"

#include <vantelor/states/profile_catalogue.h>

#include <string>

namespace vantelor::ofx {

class HalationContext : public EffectContext {
public:
    /// `profiles_folder` holds the tool catalogues (the bundle's in a shipped build).
    HalationContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                    std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect, bool hide_blue_compensation,
                    std::string profiles_folder);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    bool hide_blue_compensation;
    DoubleRowParams<states::Halation> sliders;
    OFX::BooleanParam* mask_mode = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    /// A catalogue item sets every slider and hides all but "Amplify".
    ProfileSelector<states::HalationProfileList> profiles;
};

}  // namespace vantelor::ofx
