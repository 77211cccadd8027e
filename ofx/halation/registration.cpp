// The library's registration with the OFX support layer: the one effect of this build.
#include "vantelor/ofx/halation/factory.h"

#include <vantelor/platform/log.h>
#include <vantelor/platform/paths.h>

#include <exception>

// Asks hybrid-graphics drivers to run the library's CUDA work on the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) int NvOptimusEnablementCuda = 1;
}

namespace {

using vantelor::ofx::VantelorHalationCuda_x86_64::v7::Factory;

// The build chooses the tool mask: 0x605 for the shipped bundle (the input tool reduced to its purple
// defringe, and halation with its blue compensation), or every tool (VANTELOR_FULL_TOOL_MASK).
constexpr std::uint32_t tool_mask = VANTELOR_TOOL_MASK;
constexpr std::uint32_t primary_tool_bits = 0x200;  // halation is on by default

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids)
{
    try {
        static Factory factory("com.vantelor.halation.v7", "Vantelor Halation",
                               "Film halation: the glow that bright parts of the picture spread into their "
                               "surroundings, with purple-fringe reduction of the source.",
                               tool_mask, primary_tool_bits, "", vantelor::platform::installed_bundle_folder());
        ids.push_back(&factory);
    } catch (const std::exception& e) {
        vantelor::platform::log(vantelor::platform::LogLevel::error, "Factory could not be made: %s", e.what());
    }
}
