/*
 * Opens OFX binaries and takes a plug-in from its raw entry point to a ready instance. Host
 * presents itself through a property set and a suite fetcher; Bundle finds the binary, loads it
 * and looks up its exported functions. Plugin checks one listed plug-in and runs the load,
 * describe and describe-in-context actions in that order, when first needed, keeping the
 * descriptors they produce. Asking for an instance therefore runs whichever earlier steps are
 * still due. Failed steps surface as HostError with an OFX status.
 */
#include "vantelor/ofxhost/host.h"

#include <dlfcn.h>

#include <algorithm>

#include "ofxGPURender.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/platform/checked_library.h"

namespace vantelor::ofxhost {

const void* fetch_suite(OfxPropertySetHandle host, const char* name, int version);  // suites.cpp

namespace {

using S = std::vector<std::string>;
using I = std::vector<int>;
using D = std::vector<double>;

// The standard's default properties of an effect descriptor.
void add_descriptor_props(PropertySet& props, const std::string& file_path)
{
    // A plug-in can set just what is declared here, as setting an unknown name gives
    // kOfxStatErrUnknown. The lists that start empty are variable, so that the plug-in can append
    // to them.
    props.add(kOfxPropType, S{kOfxTypeImageEffect});
    props.add(kOfxPropLabel, S{""});
    props.add(kOfxPropShortLabel, S{""});
    props.add(kOfxPropLongLabel, S{""});
    props.add(kOfxPropVersion, I{}, true);
    props.add(kOfxPropVersionLabel, S{""});
    props.add(kOfxPropPluginDescription, S{""});
    props.add(kOfxImageEffectPropSupportedContexts, S{}, true);
    props.add(kOfxImageEffectPluginPropGrouping, S{""});
    props.add(kOfxImageEffectPluginPropSingleInstance, I{0});
    props.add(kOfxImageEffectPluginRenderThreadSafety, S{kOfxImageEffectRenderInstanceSafe});
    props.add(kOfxImageEffectPluginPropHostFrameThreading, I{1});
    props.add(kOfxImageEffectPluginPropOverlayInteractV1, std::vector<void*>{nullptr});
    props.add(kOfxImageEffectPluginPropOverlayInteractV2, std::vector<void*>{nullptr});
    props.add(kOfxImageEffectPluginPropObsolete, I{0});
    props.add(kOfxImageEffectPropOpenGLRenderSupported, S{"false"});
    props.add(kOfxImageEffectPropColourManagementStyle, S{kOfxImageEffectColourManagementNone});
    props.add(kOfxImageEffectPropSupportsMultiResolution, I{1});
    props.add(kOfxImageEffectPropSupportsTiles, I{1});
    props.add(kOfxImageEffectPropTemporalClipAccess, I{0});
    props.add(kOfxImageEffectPropSupportedPixelDepths, S{}, true);
    props.add(kOfxImageEffectPluginPropFieldRenderTwiceAlways, I{1});
    props.add(kOfxImageEffectPropSupportsMultipleClipDepths, I{0});
    props.add(kOfxImageEffectPropSupportsMultipleClipPARs, I{0});
    props.add(kOfxImageEffectPropClipPreferencesSlaveParam, S{}, true);
    props.add(kOfxImageEffectPropCudaRenderSupported, S{"false"});
    props.add(kOfxImageEffectPropCudaStreamSupported, S{"false"});
    props.add(kOfxImageEffectPropNoSpatialAwareness, S{"false"});
    props.add(kOfxPluginPropFilePath, S{file_path});
}

}  // namespace

// Codes 0 to 14 index the table directly, so its entries must stay in the order of the standard's
// numbers: status 4 gives kOfxStatErrMissingHostFeature. A code without a name here, such as 99,
// becomes "status 99".
std::string status_name(OfxStatus status)
{
    static const char* const kNames[] = {"kOfxStatOK",
                                         "kOfxStatFailed",
                                         "kOfxStatErrFatal",
                                         "kOfxStatErrUnknown",
                                         "kOfxStatErrMissingHostFeature",
                                         "kOfxStatErrUnsupported",
                                         "kOfxStatErrExists",
                                         "kOfxStatErrFormat",
                                         "kOfxStatErrMemory",
                                         "kOfxStatErrBadHandle",
                                         "kOfxStatErrBadIndex",
                                         "kOfxStatErrValue",
                                         "kOfxStatReplyYes",
                                         "kOfxStatReplyNo",
                                         "kOfxStatReplyDefault"};
    if (status >= 0 && status < int(std::size(kNames)))
        return kNames[status];
    if (status == kOfxStatErrImageFormat)
        return "kOfxStatErrImageFormat";
    if (status == kOfxStatGPUOutOfMemory)
        return "kOfxStatGPUOutOfMemory";
    if (status == kOfxStatGPURenderFailed)
        return "kOfxStatGPURenderFailed";
    return "status " + std::to_string(status);
}

// ---------------------------------------------------------------------------------------------------

HostConfig HostConfig::support_library()
{
    // A more limited host than the default configuration can describe: it offers no string
    // choices, keyframes or CUDA. The thumbnail property is missing altogether, which a plug-in
    // can tell from one that reads 0.
    HostConfig config;
    config.string_choice = false;
    config.keyframes = false;
    config.thumbnail = Thumbnail::absent;
    config.cuda_render = false;
    config.cuda_stream = false;
    return config;
}

Host::Host(HostConfig config) : config_(std::move(config))
{
    props_.add(kOfxPropType, S{kOfxTypeImageEffectHost});
    props_.add(kOfxPropName, S{config_.name});
    props_.add(kOfxPropLabel, S{config_.label});
    props_.add(kOfxPropAPIVersion, I{1, 5});
    props_.add(kOfxPropVersion, I{1, 0, 0});
    props_.add(kOfxPropVersionLabel, S{"1.0.0"});
    props_.add(kOfxPropHostOSHandle, std::vector<void*>{nullptr});
    props_.add(kOfxImageEffectHostPropIsBackground, I{1});
    props_.add(kOfxImageEffectPropSupportsOverlays, I{1});
    props_.add(kOfxImageEffectPropSupportsMultiResolution, I{1});
    props_.add(kOfxImageEffectPropSupportsTiles, I{1});
    props_.add(kOfxImageEffectPropTemporalClipAccess, I{0});
    props_.add(kOfxImageEffectPropSupportedComponents,
               S{kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha});
    props_.add(kOfxImageEffectPropSupportedContexts, S{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
    props_.add(kOfxImageEffectPropSupportedPixelDepths, S{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat});
    props_.add(kOfxImageEffectPropSupportsMultipleClipDepths, I{0});
    props_.add(kOfxImageEffectPropSupportsMultipleClipPARs, I{0});
    props_.add(kOfxImageEffectPropSetableFrameRate, I{0});
    props_.add(kOfxImageEffectPropSetableFielding, I{0});
    props_.add(kOfxImageEffectPropOpenGLRenderSupported, S{"false"});
    props_.add(kOfxImageEffectPropColourManagementStyle, S{kOfxImageEffectColourManagementNone});
    props_.add(kOfxParamHostPropSupportsCustomInteract, I{0});
    props_.add(kOfxParamHostPropSupportsStringAnimation, I{0});
    props_.add(kOfxParamHostPropSupportsChoiceAnimation, I{0});
    props_.add(kOfxParamHostPropSupportsBooleanAnimation, I{0});
    props_.add(kOfxParamHostPropSupportsCustomAnimation, I{0});
    props_.add(kOfxParamHostPropSupportsStrChoice, I{config_.string_choice ? 1 : 0});
    props_.add(kOfxParamHostPropSupportsStrChoiceAnimation, I{0});
    props_.add(kOfxParamHostPropSupportsParametricAnimation, I{0});
    // Minus one tells the plug-in that there is no upper limit.
    props_.add(kOfxParamHostPropMaxParameters, I{-1});
    props_.add(kOfxParamHostPropMaxPages, I{0});
    props_.add(kOfxParamHostPropPageRowColumnCount, I{0, 0});
    props_.add(kOfxImageEffectPropCudaRenderSupported, S{config_.cuda_render ? "true" : "false"});
    // A stream is offered just together with CUDA rendering: cuda_stream alone still gives
    // "false".
    props_.add(kOfxImageEffectPropCudaStreamSupported,
               S{config_.cuda_render && config_.cuda_stream ? "true" : "false"});
    // Comes after the additions, so that a plug-in asking for one of these names gets
    // kOfxStatErrUnknown, as from a host that has never heard of it.
    for (const auto& name : config_.unknown_properties)
        props_.remove(name);
    // The struct holds the address of props_, which lies inside this object, so the Host must stay
    // in place and outlive the plug-ins that were given it.
    ofx_host_ = OfxHost{props_.handle(), &fetch_suite};
}

Host::~Host() = default;

std::vector<Message> Host::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

void Host::record_message(Message message)
{
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

// ---------------------------------------------------------------------------------------------------

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& path, OfxHost* host)
{
    namespace fs = std::filesystem;
    // With an error code the file tests answer false for a missing path instead of throwing, and
    // the failure is reported as a HostError below.
    std::error_code error;
    // Owned from the start, so that a throw after the library is loaded still closes it through
    // the destructor.
    std::shared_ptr<Bundle> bundle(new Bundle);
    // dlopen searches the library path for a name without a slash, and the bundle folder of a relative
    // binary is found by climbing its parents: both need the absolute path.
    const fs::path full = fs::absolute(path, error);
    if (fs::is_directory(full, error)) {
        bundle->folder_ = full;
        const fs::path binaries = full / "Contents" / "Linux-x86-64";
        // "Name.ofx.bundle" holds "Name.ofx"; any other single ".ofx" file there will do.
        bundle->binary_ = binaries / full.filename().stem();
        // A path with a trailing slash has an empty file name, so the expected binary is not found
        // and the search through the folder decides.
        if (!fs::is_regular_file(bundle->binary_, error)) {
            bundle->binary_.clear();
            // A missing folder yields no entries instead of an exception; the path then stays
            // empty and the test after the loop reports it.
            for (const auto& entry : fs::directory_iterator(binaries, error))
                if (entry.path().extension() == ".ofx")
                    bundle->binary_ = entry.path();
        }
        if (bundle->binary_.empty())
            throw HostError("no OFX binary in " + binaries.string() + " (is " + path.string() + " an OFX bundle?)",
                            kOfxStatErrUnknown);
    } else if (fs::is_regular_file(full, error)) {
        bundle->binary_ = full;
        // Three steps up, from Name.ofx.bundle/Contents/Linux-x86-64/Name.ofx to Name.ofx.bundle.
        bundle->folder_ = full.parent_path().parent_path().parent_path();
    } else {
        throw HostError("no OFX bundle at " + path.string(), kOfxStatErrUnknown);
    }
    // The loader maps the binary as it is: one cut short would fault the host when touched. The bytes it
    // maps are those checked, whatever becomes of the file meanwhile.
    const platform::CheckedLibrary opened =
        platform::open_checked_library(bundle->binary_, false, RTLD_NOW | RTLD_LOCAL);
    if (!opened.handle)
        throw HostError("cannot load " + bundle->binary_.string() + ": " + opened.problem, kOfxStatErrFormat);
    // Stored before the checks that follow, since the destructor can close just what is recorded
    // here.
    bundle->library_ = opened.handle;
    bundle->count_ = reinterpret_cast<OfxGetNumberOfPluginsFunc>(dlsym(bundle->library_, "OfxGetNumberOfPlugins"));
    bundle->get_ = reinterpret_cast<OfxGetPluginFunc>(dlsym(bundle->library_, "OfxGetPlugin"));
    if (!bundle->count_ || !bundle->get_)
        throw HostError(bundle->binary_.string() +
                            " is no OFX plug-in: it does not export OfxGetNumberOfPlugins and OfxGetPlugin",
                        kOfxStatErrFormat);
    // The standard's first call, for binaries that want the host before they list their plug-ins.
    using SetHost = OfxStatus (*)(const OfxHost*);
    // The export is optional: a binary that lacks it, or a caller that passes no host, goes on
    // without this call.
    if (const auto set_host = reinterpret_cast<SetHost>(dlsym(bundle->library_, "OfxSetHost")); set_host && host) {
        const OfxStatus status = set_host(host);
        if (!succeeded(status))
            throw HostError(bundle->binary_.string() + " refused the host in OfxSetHost (" + status_name(status) + ")",
                            status);
    }
    return bundle;
}

// Closing can unmap the plug-in's code, so no call into it may follow; each Plugin shares
// ownership of the Bundle and so keeps the library open. The handle is still null when open threw
// before loading.
Bundle::~Bundle()
{
    if (library_)
        dlclose(library_);
}

int Bundle::plugin_count() const
{
    return count_();
}

OfxPlugin* Bundle::raw_plugin(int index) const
{
    return get_(index);
}

// ---------------------------------------------------------------------------------------------------

Plugin::Plugin(Host& host, std::shared_ptr<Bundle> bundle, int index)
    : host_(host),
      bundle_(std::move(bundle)),
      raw_(bundle_->raw_plugin(index))
{
    // A null answer for this index is reported as a bad index, before the structure is read.
    if (!raw_)
        throw HostError("the bundle has no plug-in number " + std::to_string(index), kOfxStatErrBadIndex);
    identifier_ = raw_->pluginIdentifier ? raw_->pluginIdentifier : "";
    // Null fields, another API and another API version are turned away here, so that call and load
    // can use mainEntry and setHost without testing them again.
    if (!raw_->pluginApi || std::string(raw_->pluginApi) != kOfxImageEffectPluginApi || raw_->apiVersion != 1 ||
        !raw_->mainEntry || !raw_->setHost)
        throw HostError("plug-in " + identifier_ + " is no image effect of API version 1", kOfxStatErrUnsupported);
}

Plugin::~Plugin()
{
    // The descriptors go while the plug-in is still loaded, and unload is sent just after a load
    // that succeeded. bundle_ is released after this body, so the library is still open during the
    // call.
    contexts_.clear();
    descriptor_.reset();
    if (loaded_)
        call(kOfxActionUnload, nullptr, nullptr, nullptr);
}

// A missing property set is passed on as a null handle. No exception gets out, which matters to
// the destructors of Plugin and Instance: one escaping from them would end the program.
OfxStatus Plugin::call(const char* action, const void* handle, PropertySet* in, PropertySet* out)
{
    try {
        return raw_->mainEntry(action, handle, in ? in->handle() : nullptr, out ? out->handle() : nullptr);
    } catch (...) {
        return kOfxStatFailed;  // a plug-in that lets an exception out of its C entry point
    }
}

void Plugin::load()
{
    if (loaded_)
        return;
    // The plug-in gets the host before the load action, in which it may already fetch suites.
    raw_->setHost(host_.ofx_host());
    const OfxStatus status = call(kOfxActionLoad, nullptr, nullptr, nullptr);
    if (!succeeded(status))
        throw HostError("the load action of " + identifier_ + " failed (" + status_name(status) + ")", status);
    // Set after success, so that a failed load is tried again on the next call and is not followed
    // by an unload.
    loaded_ = true;
}

// Runs the describe action until it has succeeded once, then returns the stored descriptor. The
// new descriptor stays local until then, so after a failure nothing is cached and the next call
// starts over with fresh properties.
Effect& Plugin::describe()
{
    load();
    if (!descriptor_) {
        auto descriptor = std::make_unique<Effect>(*this, false);
        add_descriptor_props(descriptor->props(), bundle_->folder().string());
        // Removed before the action runs, so that the plug-in already meets unknown names while it
        // describes itself.
        for (const auto& name : host_.config().unknown_properties)
            descriptor->props().remove(name);
        const OfxStatus status = call(kOfxActionDescribe, descriptor->handle(), nullptr, nullptr);
        if (!succeeded(status))
            throw HostError("the describe action of " + identifier_ + " failed (" + status_name(status) + ")", status);
        descriptor_ = std::move(descriptor);
    }
    return *descriptor_;
}

// Keeps one descriptor per context, made from a copy of the base properties, so that clips and
// parameters defined for one context do not appear in another. A context the plug-in did not list
// while describing itself is refused before the action is sent.
Effect& Plugin::describe_in_context(const std::string& context)
{
    Effect& base = describe();
    if (auto it = contexts_.find(context); it != contexts_.end())
        return *it->second;
    const auto supported = base.props().get_strings(kOfxImageEffectPropSupportedContexts);
    if (std::find(supported.begin(), supported.end(), context) == supported.end())
        throw HostError("the effect " + identifier_ + " does not support the context " + context,
                        kOfxStatErrUnsupported);
    auto descriptor = std::make_unique<Effect>(*this, false);
    descriptor->props().add_all(base.props());
    // The context goes into the descriptor as well as into the action's arguments, so the plug-in
    // can read it from either.
    descriptor->props().put(kOfxImageEffectPropContext, S{context});
    PropertySet in;
    in.add(kOfxImageEffectPropContext, S{context});
    const OfxStatus status = call(kOfxImageEffectActionDescribeInContext, descriptor->handle(), &in, nullptr);
    if (!succeeded(status))
        throw HostError("the describe-in-context action of " + identifier_ + " failed (" + status_name(status) + ")",
                        status);
    // Stored after success, like the base descriptor. The map holds a pointer, so the reference
    // stays valid as further contexts are added, until the Plugin is destroyed.
    return *(contexts_[context] = std::move(descriptor));
}

std::unique_ptr<Instance> Plugin::create_instance(const std::string& context)
{
    Effect& descriptor = describe_in_context(context);
    // The instance keeps a reference to this Plugin and calls it from its destructor, so it must
    // be destroyed first.
    return std::make_unique<Instance>(*this, descriptor, context);
}

// The plug-ins share one Bundle, and the library is closed when the last of them goes. An entry
// that the Plugin constructor refuses makes the whole call throw, and no list is returned. The
// load action does not run here; it waits for the first load or describe.
std::vector<std::unique_ptr<Plugin>> load_plugins(Host& host, const std::filesystem::path& path)
{
    auto bundle = Bundle::open(path, host.ofx_host());
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (int i = 0, n = bundle->plugin_count(); i < n; ++i)
        plugins.push_back(std::make_unique<Plugin>(host, bundle, i));
    return plugins;
}

}  // namespace vantelor::ofxhost
