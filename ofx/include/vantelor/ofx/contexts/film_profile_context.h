#pragma once
// The film profile tool: the film stock chosen from the user's film profile storage, its push/pull
// correction and, in builds with mask bit 0x80000, the film developer. The menu is filled on the
// instance side from the storage, at construction and after every profile fetch.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_file_check.h"

#include <string>

namespace vantelor::ofx {

class FilmProfileContext : public EffectContext {
public:
    FilmProfileContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                       std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    /// The profile choice never animates: any change of it removes its keys.
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State refresh_lists(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    /// Writes the switches and sliders present and resolves the chosen profile against the storage.
    State update_state(State state, const OFX::RenderArguments& args) override;

    /// Rebuilds the menu from the storage. An empty storage leaves one disabled "Update Profiles" entry
    /// and shows the download button; otherwise every listed profile, by caption, in id order.
    void fill_profile_list(double time);

private:
    OFX::PushButtonParam* download = nullptr;
    OFX::StrChoiceParam* profiles = nullptr;
    OFX::DoubleParam* push_pull = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    DoubleRowParams<states::Input> developer_sliders;
    OFX::BooleanParam* developer_enabled = nullptr;
    /// The default film stock's id, once a fill found it in the storage.
    std::string default_profile_id;
    /// The chosen profile file, checked before a render uses it.
    ProfileFileCheck film_file{ProfileFileCheck::Kind::multi_lut};
};

}  // namespace vantelor::ofx
