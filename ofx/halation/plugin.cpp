#include "vantelor/ofx/halation/plugin.h"

namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7 {

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::UserHolder> user, std::uint32_t feature_mask,
               std::uint32_t primary_tool_bits, const std::string& profiles_folder)
    : Interaction(handle, std::move(user), feature_mask, primary_tool_bits, profiles_folder)
{
}

void Plugin::render(const OFX::RenderArguments& args) { collect_state(args); }

}  // namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7
