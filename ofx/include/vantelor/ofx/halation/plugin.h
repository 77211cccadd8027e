#pragma once
// An instance of the effect: the parameter routing of Interaction and the render action.

#include "vantelor/ofx/interaction.h"

namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7 {

class Plugin : public Interaction {
public:
    Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::UserHolder> user, std::uint32_t feature_mask,
           std::uint32_t primary_tool_bits, const std::string& profiles_folder);

    /// Renders the render window of the frame through the film chain, or passes the source through. A
    /// frame that cannot be written answers a failure status (kOfxStatErrMemory for a memory shortage,
    /// else kOfxStatFailed), and the user is told why once per instance.
    void render(const OFX::RenderArguments& args) override;
    /// Gives the device memory that earlier frames freed and the layer keeps for the next back to the system.
    void purgeCaches() override;
};

}  // namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7
