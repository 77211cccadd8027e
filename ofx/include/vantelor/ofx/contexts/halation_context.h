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

#include <vantelor/states/profile_catalogue.h>

#include <optional>
#include <string>
#include <vector>

namespace vantelor::ofx {

/// A catalogue record applied over the tool's record: everything but the presence byte, which the
/// instance wrote from its tool mask.
void apply_profile(states::Halation& record, const states::Halation& profile);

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

    /// Fills the preset choice from the catalogue: "Custom" first, then every item with an id and a name.
    void update_selectors();
    /// Hides the preset-controlled sliders while a catalogue item is chosen, shows them otherwise.
    void update_visibility();

private:
    using ProfileList = states::HalationProfileList;
    using Profile = decltype(ProfileList::profiles)::value_type;

    /// The catalogue item that a choice names; none for the manual mode.
    std::optional<Profile> chosen_profile(const std::string& choice, const char* caller) const;

    bool hide_blue_compensation;
    std::string profiles_folder;
    OFX::StrChoiceParam* selector = nullptr;
    DoubleRowParams<states::Halation> sliders;
    OFX::BooleanParam* mask_mode = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    /// The sliders a catalogue item sets (all but "Amplify").
    std::vector<OFX::DoubleParam*> profile_controlled;
};

}  // namespace vantelor::ofx
