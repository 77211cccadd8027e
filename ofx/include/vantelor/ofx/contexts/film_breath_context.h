#pragma once
// The film breath tool: its parameter group, the profile choice filled from the film breath catalogue,
// and its record of the State, from which the instance's random curves make exposure, contrast and
// colour drift. A chosen profile drives the whole record but "Impact" and "Enabled".

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_selector.h"

#include <vantelor/states/profile_catalogue.h>

#include <string>

namespace vantelor::ofx {

class FilmBreathContext : public EffectContext {
public:
    /// `profiles_folder` holds the tool catalogues.
    FilmBreathContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                      std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect,
                      std::string profiles_folder);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::IntParam* period = nullptr;
    DoubleRowParams<states::FilmBreath> sliders;
    OFX::BooleanParam* enabled = nullptr;
    ProfileSelector<states::FilmBreathProfileList> profiles;
};

}  // namespace vantelor::ofx
