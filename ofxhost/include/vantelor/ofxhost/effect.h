#pragma once
// What an OfxImageEffectHandle points at: an effect descriptor (per context) or an effect instance, with
// its clips and parameters.

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "vantelor/ofxhost/image.h"
#include "vantelor/ofxhost/param.h"
#include "vantelor/ofxhost/property_set.h"

namespace vantelor::ofxhost {

class Host;
class Plugin;
class Overlay;

class Clip;

// An image handed to the plug-in: its properties, alive until the plug-in releases it.
class ImageRecord : public PropertySet {
public:
    explicit ImageRecord(Clip& clip);
    ~ImageRecord() override;
    // Null for handles that are no live image record.
    static ImageRecord* from(OfxPropertySetHandle handle);
    Clip& clip() { return clip_; }

private:
    Clip& clip_;
};

class Clip {
public:
    // A descriptor with the standard's default clip properties.
    Clip(const std::string& name, Effect& owner);
    // An instance made from a descriptor.
    Clip(const Clip& descriptor, Effect& owner);
    ~Clip();
    Clip(const Clip&) = delete;

    OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
    // Null for a handle that is no live clip.
    static Clip* from(OfxImageClipHandle handle);
    const std::string& name() const { return name_; }
    PropertySet& props() { return props_; }
    Effect& owner() { return owner_; }

    // The pixels the clip shows: the block of rows in host or device memory (`data` standing for
    // layout.data()), laid out as `layout` says. Sets the clip's
    // depth, components, premultiplication and connection.
    void attach(void* data, const HostImage& layout);
    // The format of the images the clip holds before the host maps them to the effect's preferences.
    void set_unmapped(const HostImage& layout);
    void detach();
    OfxRectD region_of_definition() const;

    // Suite operations: a new image record (kOfxStatFailed when the clip shows nothing), its release
    // (kOfxStatErrBadHandle for a record this clip did not hand out).
    OfxStatus get_image(double time, ImageRecord** record);
    void release_image(ImageRecord* record);
    // Releases every image still held and tells how many there were.
    std::size_t release_all();

private:
    std::string name_;
    Effect& owner_;
    PropertySet props_;
    mutable std::mutex mutex_;
    void* data_ = nullptr;
    OfxRectI bounds_{};
    int row_bytes_ = 0;
    std::string depth_;
    std::string components_;
    std::string premultiplication_;
    std::list<std::unique_ptr<ImageRecord>> images_;
    int image_serial_ = 0;
};

class Effect {
public:
    Effect(Plugin& plugin, bool instance);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    // Null for handles that are not live effects of this process.
    static Effect* from(const void* handle);

    Plugin& plugin() { return plugin_; }
    Host& host();
    bool is_instance() const { return instance_; }
    double time() const { return time_; }
    PropertySet& props() { return props_; }
    PropertySet& param_set_props() { return param_set_props_; }
    OfxParamSetHandle param_set_handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
    static Effect* from_param_set(OfxParamSetHandle handle) { return from(handle); }

    Clip* clip(const std::string& name);
    const std::vector<std::unique_ptr<Clip>>& clips() const { return clips_; }
    Clip& define_clip(const std::string& name);
    Param* param(const std::string& name);
    const std::vector<std::unique_ptr<Param>>& params() const { return params_; }
    // kOfxStatErrExists for a name in use, kOfxStatErrUnknown for an unknown type.
    OfxStatus define_param(const std::string& type, const std::string& name, Param** param);
    // The parameters whose handle the plug-in asked for and got.
    std::set<std::string> handles_given() const;
    void record_handle(const std::string& name);

protected:
    Plugin& plugin_;
    bool instance_;
    double time_ = 0;
    PropertySet props_;
    PropertySet param_set_props_;
    std::vector<std::unique_ptr<Clip>> clips_;
    std::vector<std::unique_ptr<Param>> params_;
    mutable std::mutex handles_mutex_;
    std::set<std::string> handles_given_;
};

enum class ChangeReason { user, plugin, time };

struct Message {
    std::string type;  // "OfxMessageError", ...
    std::string id;
    std::string text;
    bool persistent = false;
};

struct RenderOptions {
    double time = 0;
    std::optional<OfxRectI> window;  // default: the output image's bounds
    // The window split into this many strips of rows, each rendered by a render action of its own: at
    // once, on threads of their own, when the effect lets the host thread its frames, else in turn.
    int strips = 1;
    // What every byte of the output holds before the render: a host's recycled buffer holds anything.
    std::byte output_fill{0};
    // Images in CUDA device memory, with a stream in the arguments when the effect takes one; HostError
    // when the host or the effect does not render CUDA images.
    bool device_memory = false;
};

class Instance : public Effect {
public:
    // Made by Plugin::create_instance from the descriptor of a context.
    Instance(Plugin& plugin, Effect& descriptor, const std::string& context);
    ~Instance() override;

    const std::string& context() const { return context_; }

    // Parameter values as the user sets them; each set delivers "OfxActionInstanceChanged" (reason user
    // edit unless told otherwise) and returns the action's status. HostError for an unknown name or a value
    // of the wrong kind.
    OfxStatus set_value(const std::string& name, const ParamValue& value, ChangeReason reason = ChangeReason::user);
    OfxStatus set_value(const std::string& name, double value);
    OfxStatus set_value(const std::string& name, int value);
    OfxStatus set_value(const std::string& name, bool value);
    OfxStatus set_value(const std::string& name, const std::string& value);
    OfxStatus set_value(const std::string& name, const char* value);
    OfxStatus set_key(const std::string& name, double time, const ParamValue& value);
    ParamValue value(const std::string& name) const;
    double get_double(const std::string& name, int index = 0) const;
    int get_int(const std::string& name, int index = 0) const;
    std::string get_string(const std::string& name) const;
    // Delivers the change of a parameter (a push button press, a time change) without setting a value.
    OfxStatus changed(const std::string& name, ChangeReason reason = ChangeReason::user);
    // Moves the instance to a time; the value of every animated parameter is reported as a time change.
    void set_time(double time);

    // The source clip's image (moved in, or copied); also sets the project size from its bounds.
    void set_source(HostImage image, const std::string& clip_name = kOfxImageEffectSimpleSourceClipName);
    // Renders one frame into the output image, running the actions a host runs for a frame in the standard's
    // order: clip preferences, time domain (general context), begin sequence render, region of definition,
    // regions of interest, is-identity, then render (or a copy of the clip the effect names as identical),
    // end sequence render. The plug-in's status comes back; HostError when the effect's clip preferences
    // ask for what the host cannot give (a pixel depth or components it does not offer).
    OfxStatus render(const RenderOptions& options = {});
    // In the depth and components the effect asked for on its output clip.
    const HostImage& output() const { return output_; }
    // Drops the source images; their clips show nothing until the next set_source.
    void release_sources();
    // Whether the last render was a copy of a clip the effect called an identity.
    bool last_render_was_identity() const { return identity_; }

    // The user starts and stops editing the instance (begin and end instance edit actions).
    OfxStatus begin_edit();
    OfxStatus end_edit();
    // The host is short of memory: the effect should drop its caches.
    OfxStatus purge_caches();
    // The host is about to read or save the parameters: the effect writes what it keeps privately.
    OfxStatus sync_private_data();
    // Image records the last render did not release (each is released by the host afterwards).
    std::size_t leaked_images() const { return leaked_images_; }

    std::vector<Message> messages() const;
    void clear_messages();
    // "begin NAME" and "end" entries of the plug-in's edit blocks, in order.
    std::vector<std::string> edit_log() const;
    // The overlay interact of the effect, or HostError (with the plug-in's status) when it has none or
    // refuses to make one.
    std::unique_ptr<Overlay> create_overlay();

    // Called by the suites.
    void record_message(Message message);
    void clear_persistent_messages();
    OfxStatus edit_begin(const std::string& name);
    OfxStatus edit_end();
    // A value the plug-in set: delivered as a plug-in edit when it changed anything. Nested deliveries are
    // cut at a fixed depth so that two parameters that set each other cannot recurse without end.
    void plugin_changed(Param& param, bool changed);

private:
    OfxStatus deliver(const std::string& type, const std::string& name, ChangeReason reason);
    Param& param_or_throw(const std::string& name) const;

    std::string context_;
    bool created_ = false;
    std::atomic<int> change_depth_{0};
    // Depth, components and premultiplication per clip, from the clip-preferences action.
    struct ClipFormat {
        std::string depth, components, premultiplication;
    };
    std::map<std::string, ClipFormat> clip_preferences();
    OfxStatus call_action(const char* action, PropertySet* in = nullptr, PropertySet* out = nullptr);
    // Defaults given in normalised coordinates, turned into canonical ones with the project's size and
    // offset; again when the project changes, for parameters that still hold the default.
    void apply_normalised_defaults();

    std::map<std::string, HostImage> inputs_;
    // Inputs converted to the format the effect asked for, where it differs: what the clips show from the
    // first render on.
    std::map<std::string, HostImage> mapped_;
    HostImage output_;
    bool identity_ = false;
    std::map<std::string, ParamValue> normalised_defaults_;
    std::size_t leaked_images_ = 0;
    mutable std::mutex log_mutex_;
    std::vector<Message> messages_;
    std::vector<std::string> edit_log_;
    std::vector<std::string> open_edits_;
};

}  // namespace vantelor::ofxhost
