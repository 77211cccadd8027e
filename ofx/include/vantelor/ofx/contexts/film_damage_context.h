#pragma once
// The film damage tool: dust, hairs and scratches over the frame. Each damage kind of the catalogue has
// its five parameters (amount, scale, white-black and size balances, switch); global controls scale them
// all. A profile choice filled from the film damage catalogue can drive the whole record instead.
//
// As with the halation tool, a choice that names a catalogue item is the profile mode: the item's record
// with the total amount, the switches and the hidden global period, opacity and chromaticity on top (a
// selection sets those three to the item's values and removes their keys). Any other value ("custom",
// empty, an id the catalogue lacks, no catalogue) is the custom mode, where the parameters drive the kinds.

#include "vantelor/ofx/effect_context.h"

#include <vantelor/states/profile_catalogue.h>

#include <map>
#include <optional>
#include <string>

namespace vantelor::ofx {

class FilmDamageContext : public EffectContext {
public:
    /// `profiles_folder` holds the tool catalogues (the bundle's in a shipped build).
    FilmDamageContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                      std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect,
                      std::string profiles_folder);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    /// Fills the profile choice: "Custom" first, then every catalogue item with an id and a name; the
    /// per-kind defaults become the default item's.
    void selector();
    /// Hides the global period, opacity, chromaticity and every per-kind parameter while an item is chosen.
    void update_custom_visibility();

    /// The handles of one damage kind; null where the instance lacks the parameter.
    struct DamageKindParams {
        OFX::IntParam* amount = nullptr;
        OFX::DoubleParam* scale = nullptr;
        OFX::DoubleParam* negative_balance = nullptr;
        OFX::DoubleParam* size_balance = nullptr;
        OFX::BooleanParam* enabled = nullptr;
    };

private:
    using ProfileList = states::FilmDamageProfileList;
    using Profile = decltype(ProfileList::profiles)::value_type;

    /// The catalogue item that a choice names; none for the custom mode.
    std::optional<Profile> chosen_profile(const std::string& choice, const char* caller) const;
    /// The item's values into the parameters it drives; the keys of the hidden ones are removed first.
    void select(const states::FilmDamage& profile);

    std::string profiles_folder;
    OFX::DoubleParam* total_amount = nullptr;
    OFX::IntParam* period = nullptr;
    OFX::DoubleParam* opacity = nullptr;
    OFX::DoubleParam* chromaticity = nullptr;
    OFX::StrChoiceParam* profile_selector = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    OFX::BooleanParam* amount_jitter = nullptr;
    /// By damage-kind name; one entry per kind of the catalogue.
    std::map<std::string, DamageKindParams> damage_params;
};

}  // namespace vantelor::ofx
