// A build of the shipped effect for render tests: it also takes 8-bit clips (so that a host hands it an
// 8-bit output image, which its render must refuse), and its GPU-memory warning clock reads the render
// time as seconds.
#include "vantelor/ofx/halation/factory.h"
#include "vantelor/ofx/halation/plugin.h"
#include "vantelor/ofx/processor.h"

#include <vantelor/platform/paths.h>

#include <atomic>

namespace {

using namespace vantelor;
using ofx::VantelorHalationCuda_x86_64::v7::Factory;

std::atomic<std::int64_t> render_seconds{0};

// Far from 0, where the warning's time starts, so that the first warning of a test is due.
std::int64_t render_clock()
{
    return 1'000'000 + render_seconds.load();
}

class ClockedPlugin : public ofx::VantelorHalationCuda_x86_64::v7::Plugin {
public:
    using Plugin::Plugin;

    void render(const OFX::RenderArguments& args) override
    {
        render_seconds = std::int64_t(args.time);
        ofx::set_memory_warning_clock(&render_clock);
        Plugin::render(args);
    }
};

class ByteFactory : public Factory {
public:
    using Factory::Factory;

    void describe(OFX::ImageEffectDescriptor& desc) override
    {
        Factory::describe(desc);
        desc.addSupportedBitDepth(OFX::eBitDepthUByte);
    }

    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override
    {
        return new ClockedPlugin(handle, user, feature_mask, primary_tool_bits, catalogue_folder());
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids)
{
    static ByteFactory factory("org.vantelor.test.Render", "Vantelor Halation", "A render test build.", 0x605, 0x200,
                               "", platform::installed_bundle_folder());
    ids.push_back(&factory);
}
