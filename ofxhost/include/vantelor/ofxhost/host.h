#pragma once
// The host: its configuration and suites, OFX bundles on disk, and the effects they hold.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "vantelor/ofxhost/effect.h"
#include "vantelor/ofxhost/property_set.h"

namespace vantelor::ofxhost {

// What the host tells plug-ins about itself; tests vary it.
struct HostConfig {
    std::string name = "org.vantelor.ofxhost";
    std::string label = "Vantelor OFX Host";
    // "kOfxImageClipPropThumbnail" on clips: absent (a host that does not know it), false or true.
    enum class Thumbnail { absent, off, on } thumbnail = Thumbnail::off;
    // The one pixel depth the host offers (a host of one depth); empty: bytes, shorts and floats, of which
    // the effect chooses in its clip preferences (float when it takes floats and does not choose).
    std::string output_depth;
    // Bounds of the output image; by default those of the source image.
    std::optional<OfxRectI> output_bounds;
    // How the rows of the output image lie in memory (inputs keep the layout they are given in).
    RowLayout output_rows;
    // Whether the host offers CUDA rendering (and a stream) to effects that support it.
    bool cuda_render = true;
    bool cuda_stream = true;
    // Parameters for which the host says it draws its own overlay handle.
    std::set<std::string> host_overlay_params;
    // Whether the host offers string-choice parameters (a host of an older standard does not: it refuses
    // to define them).
    bool string_choice = true;
    // Whether the parameter suite's keyframe calls work; without them they answer
    // kOfxStatErrMissingHostFeature (a host that keeps no keyframes).
    bool keyframes = true;
    // Properties the host does not know, left out of its own and every effect descriptor's set, as a host of
    // an older standard would.
    std::set<std::string> unknown_properties;
    // Parameters the effect declares but the host leaves out of every instance, as a host restoring a
    // project that another build of the effect saved may do.
    std::set<std::string> omitted_params;
    // The answer to a question message.
    OfxStatus question_reply = kOfxStatReplyYes;

    // A host as the standard's host-support library makes it when the host adds nothing of its own: no
    // string choices, keyframe calls answered kOfxStatErrMissingHostFeature, no thumbnail clip property,
    // images in host memory only.
    static HostConfig support_library();
};

class Host {
public:
    explicit Host(HostConfig config = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const HostConfig& config() const { return config_; }
    OfxHost* ofx_host() { return &ofx_host_; }
    PropertySet& props() { return props_; }

    // Messages sent with the handle of an effect descriptor.
    std::vector<Message> messages() const;
    void record_message(Message message);

private:
    HostConfig config_;
    PropertySet props_;
    OfxHost ofx_host_;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

class Plugin;

// A loaded OFX binary (Contents/Linux-x86-64/NAME.ofx of a bundle); unloaded when the last user goes.
class Bundle {
public:
    // Opens a bundle folder, or a binary directly; HostError with a clear message when the folder or
    // binary is missing or is no OFX binary. A binary that exports OfxSetHost is first handed `host`
    // (when given); a failure there is a HostError too.
    static std::shared_ptr<Bundle> open(const std::filesystem::path& path, OfxHost* host = nullptr);
    ~Bundle();

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& binary() const { return binary_; }
    // The loader's handle of the binary. It is mapped from a checked copy of the file, so the binary's path
    // does not name it to the loader; the same bytes opened again share it.
    void* library() const { return library_; }
    int plugin_count() const;
    OfxPlugin* raw_plugin(int index) const;

private:
    Bundle() = default;
    std::filesystem::path folder_;
    std::filesystem::path binary_;
    void* library_ = nullptr;
    OfxGetNumberOfPluginsFunc count_ = nullptr;
    OfxGetPluginFunc get_ = nullptr;
};

// One image effect of a bundle, seen by one host.
class Plugin {
public:
    // HostError for an index out of range or a plug-in of another API.
    Plugin(Host& host, std::shared_ptr<Bundle> bundle, int index);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Host& host() { return host_; }
    const std::string& identifier() const { return identifier_; }
    unsigned int version_major() const { return raw_->pluginVersionMajor; }
    unsigned int version_minor() const { return raw_->pluginVersionMinor; }

    // Load and describe actions, each run once; HostError with the plug-in's status on failure.
    void load();
    Effect& describe();
    Effect& describe_in_context(const std::string& context);
    // Loads and describes as needed, then creates an instance in the context.
    std::unique_ptr<Instance> create_instance(const std::string& context = kOfxImageEffectContextFilter);

    OfxStatus call(const char* action, const void* handle, PropertySet* in, PropertySet* out);

private:
    Host& host_;
    std::shared_ptr<Bundle> bundle_;
    OfxPlugin* raw_;
    std::string identifier_;
    bool loaded_ = false;
    std::unique_ptr<Effect> descriptor_;
    std::map<std::string, std::unique_ptr<Effect>> contexts_;
};

// Every image effect of a bundle.
std::vector<std::unique_ptr<Plugin>> load_plugins(Host& host, const std::filesystem::path& bundle);

}  // namespace vantelor::ofxhost
