#include "vantelor/ofx/halation/plugin.h"

#include "vantelor/ofx/processor.h"

#include <vantelor/gpu/memory.h>
#include <vantelor/gpu/texture_holder.h>

#include <exception>

namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7 {

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::UserHolder> user, std::uint32_t feature_mask,
               std::uint32_t primary_tool_bits, const std::string& profiles_folder)
    : Interaction(handle, std::move(user), feature_mask, primary_tool_bits, profiles_folder)
{}

void Plugin::render(const OFX::RenderArguments& args)
{
    // Two preview sizes that a host asks for while it lays out its viewers: not worth a frame, so the
    // source passes through.
    const int width = args.renderWindow.x2 - args.renderWindow.x1;
    const int height = args.renderWindow.y2 - args.renderWindow.y1;
    const bool preview = (width == 200 && height == 180) || (width == 550 && height == 500);
    try {
        if (!output_clip || output_clip->getPixelDepth() != OFX::eBitDepthFloat ||
            output_clip->getPixelComponents() != OFX::ePixelComponentRGBA)
            throw OFX::Exception::Suite(kOfxStatErrUnsupported);
        if (!preview)
            collect_state(args);
        Processor processor(*this, live());
        processor.setup(source_clip, output_clip, args);
        if (preview)
            processor.pass_source_through();
        else
            processor.process();
    } catch (const OFX::Exception::Suite& e) {
        // A memory shortage already told within the last seconds goes back without words.
        if (e.status() == kOfxStatErrMemory)
            throw;
        report_once(e.what());
        throw OFX::Exception::Suite(kOfxStatFailed);
    } catch (const std::bad_alloc& e) {
        // A shortage may pass: it is told whenever it happens.
        sendMessage(OFX::Message::eMessageError, e.what(), e.what());
        throw OFX::Exception::OutOfMemory();
    } catch (const std::exception& e) {
        report_once(e.what());
        throw OFX::Exception::Suite(kOfxStatFailed);
    } catch (...) {
        report_once("");
        throw OFX::Exception::Suite(kOfxStatFailed);
    }
}

void Plugin::purgeCaches()
{
    release_unused_device_memory();
}

}  // namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7
