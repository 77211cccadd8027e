/*
 * Presents the effect to the host and builds its instances. load() checks the feature mask and
 * fills the host-dependent settings, which the input list reads once describeInContext() has the
 * tools declare their parameters. describe() finds the resource bundle and states the effect's
 * capabilities, and createInstance() makes a Plugin with the same masks and user holder. A bundle
 * problem found in describe() is kept and shown on the instances created afterwards. These entry
 * points hold one non-recursive mutex, so none of them may call another.
 */
#include "vantelor/ofx/halation/factory.h"

#include "vantelor/ofx/bundle_location.h"
#include "vantelor/ofx/halation/plugin.h"
#include "vantelor/ofx/halation/position_interact.h"
#include "vantelor/ofx/host_settings.h"
#include "vantelor/ofx/interaction.h"
#include "vantelor/ofx/param_definitions.h"
#include "vantelor/ofx/profile_repository.h"
#include "vantelor/ofx/tool_mask.h"

#include <vantelor/gpu/function.h>
#include <vantelor/platform/log.h>
#include <vantelor/platform/paths.h>

#include <vantelor/profiles/user_holder.h>

#include <mutex>

namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7 {

namespace {

// Serialises every factory entry point, across all hosts' threads.
std::mutex factory_mutex;

constexpr std::uint32_t input_bit = 0x1;
// The profile storages this effect only reads: camera (bit 8), film and print (bit 4).
constexpr std::uint32_t storage_flags = 12;

}  // namespace

// Compares the start of the name without regard to ASCII case. Cutting or padding the copy to the
// literal's 14 characters turns find() into a prefix test: a matching name with a suffix passes,
// one with text in front fails, and an empty or shorter name, padded with zero characters, fails
// too.
bool is_camera_less_host(const std::string& host_name)
{
    static const std::string camera_less = "davinciresolve";
    std::string name = host_name;
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    name.resize(camera_less.size(), '\0');
    return name.find(camera_less) != std::string::npos;
}

Factory::Factory(const std::string& identifier_, const std::string& label_, const std::string& description_,
                 std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_, std::string profiles_folder_,
                 std::string installed_bundle_)
    : OFX::PluginFactoryHelper<Factory>(identifier_, 7, 3),
      identifier(identifier_),
      label(label_),
      description(description_),
      feature_mask(feature_mask_),
      primary_tool_bits(primary_tool_bits_),
      profiles_folder(std::move(profiles_folder_)),
      installed_bundle(std::move(installed_bundle_))
{
    const std::lock_guard lock(factory_mutex);
    user = std::make_shared<platform::UserHolder>(identifier, storage_flags);
    // These tools have no effect behind them and serve to declare parameters and to check the
    // mask; the user holder made above is shared with them and with each Plugin created here.
    tools.emplace(feature_mask, primary_tool_bits, user, nullptr, profiles_folder);
}

void Factory::load()
{
    const std::lock_guard lock(factory_mutex);
    // A mask bit without its tool would fail every frame: the effect refuses to load, saying which bit.
    if (const std::string problem = tool_mask_problem(feature_mask, *tools); !problem.empty()) {
        // Logged first because the host may offer no message suite. The text goes in as an
        // argument to "%s", so a percent sign in it is not taken for a format.
        platform::log(platform::LogLevel::error, "%s", problem.c_str());
        if (OFX::Private::gMessageSuite)
            OFX::Private::gMessageSuite->message(nullptr, kOfxMessageError, "", "%s", problem.c_str());
        throw OFX::Exception::Suite(kOfxStatFailed);
    }
    const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
    const std::string name = host ? host->hostName : std::string();
    HostSettings& settings = host_settings();
    settings.input_space_mode = 0;
    // The flag is only ever cleared here: on other hosts, and where the host gives no description
    // and so no name, it keeps the value it already had.
    if (is_camera_less_host(name))
        settings.camera_input_enabled = false;
    settings.host_option2 = 1000;
    settings.extended_input_spaces = false;
}

void Factory::unload()
{
    const std::lock_guard lock(factory_mutex);
    // Kernel modules loaded into the host's own contexts would stay there after the plug-in is gone.
    clear_function_caches();
}

void Factory::describe(OFX::ImageEffectDescriptor& desc)
{
    const std::lock_guard lock(factory_mutex);
    // The resources of the bundle the host loaded this binary from, where it says.
    const std::string reported = desc.getPropertySet().propGetString(kOfxPluginPropFilePath, 0, false);
    BundleLocation location = locate_bundle(reported, installed_bundle);
    if (!location.problem.empty())
        platform::log(platform::LogLevel::error, "%s", location.problem.c_str());
    // The log call has to come before these moves, since it still needs the problem text;
    // afterwards bundle_problem holds it for createInstance().
    platform::use_bundle_folder(std::move(location.folder));
    bundle_problem = std::move(location.problem);
    // The 7 and 3 also go to the base class in the constructor, and the title below repeats the
    // version, so a change has to reach all three places.
    desc.setVersion(7, 3, 11, 614, identifier);
    const std::string title = label + " 7.3.11";
    desc.setLabels(title, title, title);
    desc.setPluginGrouping("Film Emulation");
    desc.setPluginDescription(description);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setOverlayInteractDescriptor(new PositionOverlayDescriptor<VignetteCenterInteractParam>);
    desc.setSingleInstance(false);
    desc.setHostFrameThreading(true);
    desc.setTemporalClipAccess(false);
    desc.setRenderTwiceAlways(false);
    desc.setSupportsMultipleClipPARs(false);
    desc.setSupportsMultiResolution(false);
    desc.setSupportsTiles(false);
    // One instance gets one render call at a time, while separate instances may render at once, so
    // data shared between instances needs its own protection.
    desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
    desc.setSupportsCudaRender(true);
    desc.setSupportsCudaStream(true);
    desc.setNoSpatialAwareness(false);
}

void Factory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context)
{
    const std::lock_guard lock(factory_mutex);
    OFX::ClipDescriptor* source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    source->addSupportedComponent(OFX::ePixelComponentRGBA);
    source->setTemporalClipAccess(false);
    source->setSupportsTiles(false);
    source->setIsMask(false);
    OFX::ClipDescriptor* output = desc.defineClip(kOfxImageEffectOutputClipName);
    output->addSupportedComponent(OFX::ePixelComponentRGBA);
    output->setSupportsTiles(false);
    output->setTemporalClipAccess(false);
    output->setIsMask(false);

    OFX::PageParamDescriptor* page = desc.definePageParam("main_page");
    for (EffectContext* tool : tools->describe_order())
        if (tool)
            tool->describe(page, desc, context);

    auto* group = define_group_param(desc, "propertiesGroup", "Options", "Vantelor Common Options", "Options");
    auto* precision =
        define_str_choice_param(desc, "precisionComputation", "Quality", "Choose Precision Computation", page, group);
    precision->appendOption("half", "Normal - fast");
    precision->appendOption("normal", "High - slow");
    // Half precision is the default only when the mask holds the input bit and the default state
    // asks for it; otherwise the slower option is preselected. The ids have to match the options
    // appended above.
    const bool half = (feature_mask & input_bit) && EffectContext::defaults().input.precision_half;
    precision->setDefault(half ? "half" : "normal");

    auto* disable_all = desc.definePushButtonParam("allDisableButton");
    disable_all->setLabels("Disable All Tools", "Disable All Tools", "Disable All Tools");
    disable_all->setParent(*group);
    page->addChild(*disable_all);
}

// Takes no lock, because createInstance() calls it with the mutex already held and must not lock
// it a second time.
std::string Factory::catalogue_folder() const
{
    return profiles_folder.empty() ? default_profiles_folder() : profiles_folder;
}

OFX::ImageEffect* Factory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum)
{
    const std::lock_guard lock(factory_mutex);
    auto* plugin = new Plugin(handle, user, feature_mask, primary_tool_bits, catalogue_folder());
    if (!bundle_problem.empty())
        plugin->setPersistentMessage(OFX::Message::eMessageError, "", bundle_problem);
    return plugin;
}

}  // namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7
