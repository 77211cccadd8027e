#pragma once
// The grain tool: its parameter group, the profile choice filled from the grain catalogue, and its record
// of the State. A chosen profile drives the whole record but "Amount" and "Enabled".

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/profile_selector.h"

#include <vantelor/states/profile_catalogue.h>

#include <string>
#include <utility>
#include <vector>

namespace vantelor::ofx {

class GrainContext : public EffectContext {
public:
    /// `profiles_folder` holds the tool catalogues.
    GrainContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                 std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect, std::string profiles_folder);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    /// One slider and the float of the record it drives.
    struct Slider {
        const char* name;
        float& (*field)(states::Grain&);
    };

private:
    std::vector<std::pair<const Slider*, OFX::DoubleParam*>> sliders;
    OFX::DoubleParam* amount = nullptr;
    OFX::BooleanParam* clustered = nullptr;
    OFX::ChoiceParam* resolution_type = nullptr;
    OFX::ChoiceParam* generator = nullptr;
    OFX::BooleanParam* enabled = nullptr;
    ProfileSelector<states::GrainProfileList> profiles;
};

}  // namespace vantelor::ofx
