/*
 * Keeps the host's side of an effect: clips that lend images to the plug-in, parameters, and
 * instances that report changes to it. A descriptor Effect collects clips and parameters as they
 * are defined; an Instance copies them, resolves normalised defaults and then sends the create
 * action. Value changes run through set_value or set_key into deliver, which places the changed
 * action between a begin and an end action. Clips hand out images between attach and detach and
 * own the records until they are released. Handles are resolved through registries that
 * constructors fill and destructors empty.
 */
#include "vantelor/ofxhost/effect.h"

#include <algorithm>
#include <functional>

#include "device_images.h"
#include "ofxGPURender.h"
#include "registry.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/host.h"
#include "vantelor/ofxhost/overlay.h"

namespace vantelor::ofxhost {

namespace {

using S = std::vector<std::string>;
using I = std::vector<int>;
using D = std::vector<double>;

const char* reason_string(ChangeReason reason)
{
    switch (reason) {
    case ChangeReason::user: return kOfxChangeUserEdited;
    case ChangeReason::plugin: return kOfxChangePluginEdited;
    case ChangeReason::time: return kOfxChangeTime;
    }
    // Reached for a reason the switch does not name; it then counts as a user edit.
    return kOfxChangeUserEdited;
}

// Deliveries of plug-in edits nested deeper than this are dropped (the value is still set).
constexpr int kMaxChangeDepth = 16;

}  // namespace

// ---------------------------------------------------------------------------------------------------

ImageRecord::ImageRecord(Clip& clip) : clip_(clip)
{
    // from() searches this registry, so a record can be found by its handle from here until the
    // destructor runs.
    Registry<ImageRecord>::add(this);
}
ImageRecord::~ImageRecord()
{
    Registry<ImageRecord>::remove(this);
}
ImageRecord* ImageRecord::from(OfxPropertySetHandle handle)
{
    return Registry<ImageRecord>::find(handle);
}

Clip::Clip(const std::string& name, Effect& owner) : name_(name), owner_(owner)
{
    Registry<Clip>::add(this);
    props_.add(kOfxPropType, S{kOfxTypeClip});
    props_.add(kOfxPropName, S{name});
    props_.add(kOfxPropLabel, S{name});
    props_.add(kOfxPropShortLabel, S{name});
    props_.add(kOfxPropLongLabel, S{name});
    // Starts empty but variable, so the plug-in can append component names by setting the index
    // just past the end.
    props_.add(kOfxImageEffectPropSupportedComponents, S{}, true);
    props_.add(kOfxImageEffectPropTemporalClipAccess, I{0});
    props_.add(kOfxImageClipPropOptional, I{0});
    props_.add(kOfxImageClipPropFieldExtraction, S{kOfxImageFieldDoubled});
    props_.add(kOfxImageClipPropIsMask, I{0});
    props_.add(kOfxImageEffectPropSupportsTiles, I{1});
}

// Builds an instance's clip. What the plug-in set on the descriptor's clip is copied first; the
// properties that describe a connected image are then added with the values of an unconnected one,
// which attach later replaces for depth, components, premultiplication and the connected flag.
Clip::Clip(const Clip& descriptor, Effect& owner) : name_(descriptor.name_), owner_(owner), props_(descriptor.props_)
{
    Registry<Clip>::add(this);
    props_.add(kOfxImageEffectPropPixelDepth, S{kOfxBitDepthNone});
    props_.add(kOfxImageEffectPropComponents, S{kOfxImageComponentNone});
    props_.add(kOfxImageClipPropUnmappedPixelDepth, S{kOfxBitDepthNone});
    props_.add(kOfxImageClipPropUnmappedComponents, S{kOfxImageComponentNone});
    props_.add(kOfxImageEffectPropPreMultiplication, S{kOfxImageUnPreMultiplied});
    props_.add(kOfxImagePropPixelAspectRatio, D{1.0});
    props_.add(kOfxImageEffectPropFrameRate, D{24.0});
    props_.add(kOfxImageEffectPropFrameRange, D{0.0, 0.0});
    props_.add(kOfxImageClipPropFieldOrder, S{kOfxImageFieldNone});
    props_.add(kOfxImageClipPropConnected, I{0});
    props_.add(kOfxImageEffectPropUnmappedFrameRange, D{0.0, 0.0});
    props_.add(kOfxImageEffectPropUnmappedFrameRate, D{24.0});
    props_.add(kOfxImageClipPropContinuousSamples, I{0});
    props_.add(kOfxImageClipPropColourspace, S{""});
    props_.add(kOfxImageClipPropPreferredColourspaces, S{}, true);
    // With absent the property does not exist, so a plug-in reading it gets kOfxStatErrUnknown;
    // off and on both declare it, with 0 or 1.
    switch (owner.host().config().thumbnail) {
    case HostConfig::Thumbnail::absent: break;
    case HostConfig::Thumbnail::off: props_.add(kOfxImageClipPropThumbnail, I{0}); break;
    case HostConfig::Thumbnail::on: props_.add(kOfxImageClipPropThumbnail, I{1}); break;
    }
}

Clip::~Clip()
{
    Registry<Clip>::remove(this);
}

Clip* Clip::from(OfxImageClipHandle handle)
{
    return Registry<Clip>::find(handle);
}

// Points the clip at the caller's pixels and takes the geometry from layout, whose own pixels are
// not touched. The address is computed but not read here, so it may also be device memory. The
// clip does not free the buffer, which must stay valid while images made from it are in use.
void Clip::attach(void* data, const HostImage& layout)
{
    std::lock_guard lock(mutex_);
    // The plug-in needs the address of the first row, which need not be the start of the buffer.
    // Null stays null instead of turning into a small bogus address.
    data_ = data ? static_cast<std::byte*>(data) + layout.first_row_offset() : nullptr;
    bounds_ = layout.bounds();
    row_bytes_ = layout.row_bytes();
    depth_ = layout.depth();
    components_ = layout.components();
    premultiplication_ = layout.premultiplication();
    props_.put(kOfxImageEffectPropPixelDepth, S{depth_});
    props_.put(kOfxImageEffectPropComponents, S{components_});
    props_.put(kOfxImageEffectPropPreMultiplication, S{premultiplication_});
    props_.put(kOfxImageClipPropConnected, I{1});
}

void Clip::set_unmapped(const HostImage& layout)
{
    props_.put(kOfxImageClipPropUnmappedPixelDepth, S{layout.depth()});
    props_.put(kOfxImageClipPropUnmappedComponents, S{layout.components()});
}

void Clip::detach()
{
    std::lock_guard lock(mutex_);
    // Clearing the pointer makes get_image fail from now on. The bounds stay, so
    // region_of_definition still answers for the last layout.
    data_ = nullptr;
}

// The region equals the image bounds. Images report a render scale and a pixel aspect ratio of 1,
// so pixel and canonical coordinates agree: bounds of 0, 0, 1920, 1080 come back as the same
// numbers in doubles.
OfxRectD Clip::region_of_definition() const
{
    std::lock_guard lock(mutex_);
    return {double(bounds_.x1), double(bounds_.y1), double(bounds_.x2), double(bounds_.y2)};
}

// The time does not select a frame: the attached buffer is returned whatever time is asked for,
// and the time goes just into the identifier. Records made from one attached buffer share its
// pixels, yet each has a handle of its own.
OfxStatus Clip::get_image(double time, ImageRecord** record)
{
    std::lock_guard lock(mutex_);
    if (!data_)
        return kOfxStatFailed;
    auto image = std::make_unique<ImageRecord>(*this);
    image->add(kOfxPropType, S{kOfxTypeImage});
    image->add(kOfxImageEffectPropPixelDepth, S{depth_});
    image->add(kOfxImageEffectPropComponents, S{components_});
    image->add(kOfxImageEffectPropPreMultiplication, S{premultiplication_});
    image->add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
    image->add(kOfxImagePropPixelAspectRatio, D{1.0});
    image->add(kOfxImagePropData, std::vector<void*>{data_});
    image->add(kOfxImagePropBounds, I{bounds_.x1, bounds_.y1, bounds_.x2, bounds_.y2});
    image->add(kOfxImagePropRegionOfDefinition, I{bounds_.x1, bounds_.y1, bounds_.x2, bounds_.y2});
    image->add(kOfxImagePropRowBytes, I{row_bytes_});
    image->add(kOfxImagePropField, S{kOfxImageFieldNone});
    // The serial keeps two requests for the same time apart: a clip named Source asked twice at
    // time 3 could give Source:3.000000:1 and then Source:3.000000:2.
    image->add(kOfxImagePropUniqueIdentifier,
               S{name_ + ":" + std::to_string(time) + ":" + std::to_string(++image_serial_)});
    *record = image.get();
    // The raw pointer was taken before this move. The list keeps the record alive until
    // release_image or release_all drops it.
    images_.push_back(std::move(image));
    return kOfxStatOK;
}

// Destroys the record, which also takes its handle out of the registry. A pointer that is not in
// this clip's list matches nothing and is ignored.
void Clip::release_image(ImageRecord* record)
{
    std::lock_guard lock(mutex_);
    images_.remove_if([record](const auto& image) { return image.get() == record; });
}

// Returns how many images were still held, so a caller can tell whether the plug-in left some
// unreleased.
std::size_t Clip::release_all()
{
    std::lock_guard lock(mutex_);
    const std::size_t count = images_.size();
    images_.clear();
    return count;
}

// ---------------------------------------------------------------------------------------------------

Effect::Effect(Plugin& plugin, bool instance) : plugin_(plugin), instance_(instance)
{
    param_set_props_.add(kOfxPluginPropParamPageOrder, S{}, true);
    param_set_props_.add(kOfxPropParamSetNeedsSyncing, I{0});
    Registry<Effect>::add(this);
}

Effect::~Effect()
{
    Registry<Effect>::remove(this);
}

Effect* Effect::from(const void* handle)
{
    return Registry<Effect>::find(handle);
}

Host& Effect::host()
{
    return plugin_.host();
}

Clip* Effect::clip(const std::string& name)
{
    for (auto& clip : clips_)
        if (clip->name() == name)
            return clip.get();
    return nullptr;
}

// Defining a name again returns the existing clip, whereas define_param answers kOfxStatErrExists.
// Clips are held by pointer, so the reference stays valid when the vector grows.
Clip& Effect::define_clip(const std::string& name)
{
    if (Clip* existing = clip(name))
        return *existing;
    clips_.push_back(std::make_unique<Clip>(name, *this));
    return *clips_.back();
}

Param* Effect::param(const std::string& name)
{
    for (auto& param : params_)
        if (param->name() == name)
            return param.get();
    return nullptr;
}

std::set<std::string> Effect::handles_given() const
{
    const std::lock_guard lock(handles_mutex_);
    // A copy made under the lock, so the caller can walk through it while other threads record
    // more names.
    return handles_given_;
}

void Effect::record_handle(const std::string& name)
{
    const std::lock_guard lock(handles_mutex_);
    handles_given_.insert(name);
}

// A string choice on a host configured without them gets the same status as an unknown type. The
// result pointer is written on success; the paths that return an error status leave it untouched.
OfxStatus Effect::define_param(const std::string& type, const std::string& name, Param** result)
{
    if (param(name))
        return kOfxStatErrExists;
    if (type == kOfxParamTypeStrChoice && !host().config().string_choice)
        return kOfxStatErrUnknown;
    try {
        auto param = std::make_unique<Param>(name, type, *this);
        // Set before the plug-in receives the parameter, so it can read the flag straight after
        // defining it.
        if (host().config().host_overlay_params.count(name))
            param->props().put(kOfxParamPropHasHostOverlayHandle, I{1});
        *result = param.get();
        params_.push_back(std::move(param));
        return kOfxStatOK;
    } catch (const HostError& e) {
        return e.status();
    }
}

// ---------------------------------------------------------------------------------------------------

Instance::Instance(Plugin& plugin, Effect& descriptor, const std::string& context)
    : Effect(plugin, true),
      context_(context)
{
    // The descriptor's properties come first, so that the two calls after this replace its type
    // and context with the instance's own.
    props_.add_all(descriptor.props());
    props_.put(kOfxPropType, S{kOfxTypeImageEffectInstance});
    props_.put(kOfxImageEffectPropContext, S{context});
    props_.add(kOfxPropInstanceData, std::vector<void*>{nullptr});
    props_.add(kOfxPropIsInteractive, I{0});
    props_.add(kOfxImageEffectPropProjectSize, D{1920.0, 1080.0});
    props_.add(kOfxImageEffectPropProjectOffset, D{0.0, 0.0});
    props_.add(kOfxImageEffectPropProjectExtent, D{1920.0, 1080.0});
    props_.add(kOfxImageEffectPropProjectPixelAspectRatio, D{1.0});
    props_.add(kOfxImageEffectInstancePropEffectDuration, D{1.0});
    props_.add(kOfxImageEffectInstancePropSequentialRender, I{0});
    props_.add(kOfxImageEffectPropFrameRate, D{24.0});
    // This is the handle of the base descriptor, not of the one made for the context. Once the
    // plug-in has been described, the call returns the cached descriptor and runs no action.
    props_.add(kOfxImageEffectPropPluginHandle, std::vector<void*>{plugin.describe().handle()});
    // This host manages no colour: the colour-management properties are there, empty.
    for (const char* name :
         {kOfxImageEffectPropColourManagementConfig, kOfxImageEffectPropDisplayColourspace,
          kOfxImageEffectPropOCIOConfig, kOfxImageEffectPropOCIODisplay, kOfxImageEffectPropOCIOView})
        props_.add(name, S{""});
    param_set_props_.add_all(descriptor.param_set_props());
    // Clips and parameters are rebuilt with this instance as their owner; the descriptor keeps its
    // own for later instances.
    for (const auto& clip : descriptor.clips())
        clips_.push_back(std::make_unique<Clip>(*clip, *this));
    // A parameter named in omitted_params is left out, so a lookup by that name finds nothing in
    // the instance.
    for (const auto& param : descriptor.params())
        if (!host().config().omitted_params.count(param->name()))
            params_.push_back(std::make_unique<Param>(*param, *this));
    // Has to come before the create action, so that the plug-in already reads project coordinates
    // there instead of fractions.
    apply_normalised_defaults();

    const OfxStatus status = plugin.call(kOfxActionCreateInstance, handle(), nullptr, nullptr);
    if (!succeeded(status))
        throw HostError("the effect " + plugin.identifier() + " refused to create an instance (" + status_name(status) +
                            ")",
                        status);
    // Set last: until then deliver sends nothing, so values the plug-in sets while it is being
    // created cause no change actions.
    created_ = true;
}

// Turns defaults given as fractions of the project into project coordinates: the fraction times
// the size, plus the project offset for the absolute types. With a project of 1920 by 1080, an XY
// default of 0.5, 0.5 becomes 960, 540. Running it again updates a parameter just while it still
// holds the value applied last, so edits survive.
void Instance::apply_normalised_defaults()
{
    const double size[2] = {props_.get_double(kOfxImageEffectPropProjectSize, 0),
                            props_.get_double(kOfxImageEffectPropProjectSize, 1)};
    const double offset[2] = {props_.get_double(kOfxImageEffectPropProjectOffset, 0),
                              props_.get_double(kOfxImageEffectPropProjectOffset, 1)};
    for (const auto& param : params_) {
        PropertySet& props = param->props();
        if (param->kind() != ValueKind::real || !props.has(kOfxParamPropDefaultCoordinateSystem) ||
            props.get_string(kOfxParamPropDefaultCoordinateSystem) != kOfxParamCoordinatesNormalised)
            continue;
        // Which axis each dimension measures, and whether it is a position (offset added) or a size.
        const std::string type = props.get_string(kOfxParamPropDoubleType);
        // Axis 0 serves the X and XY types. A double type that is none of those tested here is no
        // project coordinate, and its default is left as it is.
        int axis = 0;
        if (type == kOfxParamDoubleTypeY || type == kOfxParamDoubleTypeYAbsolute)
            axis = 1;
        else if (type != kOfxParamDoubleTypeX && type != kOfxParamDoubleTypeXAbsolute &&
                 type != kOfxParamDoubleTypeXY && type != kOfxParamDoubleTypeXYAbsolute)
            continue;
        const bool absolute = type == kOfxParamDoubleTypeXAbsolute || type == kOfxParamDoubleTypeYAbsolute ||
                              type == kOfxParamDoubleTypeXYAbsolute;
        std::vector<double> value(param->dimension());
        for (int i = 0; i < param->dimension(); ++i) {
            // Two dimensions take x from the width and y from the height; otherwise the type picks
            // the axis, so a single Y default of 0.25 gives 270 at a height of 1080.
            const int a = param->dimension() == 2 ? i : axis;
            value[i] = props.get_double(kOfxParamPropDefault, i) * size[a] + (absolute ? offset[a] : 0.0);
        }
        // On the first pass nothing is recorded for the parameter, so its value is set without a
        // comparison.
        auto applied = normalised_defaults_.find(param->name());
        if (applied != normalised_defaults_.end() && param->value() != applied->second)
            continue;  // the user set it
        // Goes straight to the parameter and not through Instance::set_value, so the plug-in gets
        // no change action for it.
        param->set_value(value, time_);
        normalised_defaults_[param->name()] = value;
    }
}

Instance::~Instance()
{
    // Clips and parameters belong to the base class and are destroyed after this body, so the
    // plug-in can still use them in its destroy action.
    if (created_)
        plugin_.call(kOfxActionDestroyInstance, handle(), nullptr, nullptr);
}

Param& Instance::param_or_throw(const std::string& name) const
{
    // The cast reaches the non-const lookup, which itself modifies nothing.
    Param* param = const_cast<Instance*>(this)->param(name);
    if (!param)
        throw HostError("unknown parameter \"" + name + "\"", kOfxStatErrUnknown);
    return *param;
}

// Sets the value at the current time, then tells the plug-in. A plug-in edit that changes nothing
// is not delivered, which ends the loop when a changed handler keeps setting the same value. For
// the other reasons the action is sent even if the value stayed the same.
OfxStatus Instance::set_value(const std::string& name, const ParamValue& value, ChangeReason reason)
{
    Param& param = param_or_throw(name);
    bool changed = false;
    if (param.set_value(value, time_, &changed) != kOfxStatOK)
        throw HostError("a value of the wrong kind for parameter \"" + name + "\"", kOfxStatErrValue);
    if (reason == ChangeReason::plugin && !changed)
        return kOfxStatOK;
    return deliver(kOfxTypeParameter, name, reason);
}

OfxStatus Instance::set_value(const std::string& name, double value)
{
    return set_value(name, D{value});
}
OfxStatus Instance::set_value(const std::string& name, int value)
{
    return set_value(name, I{value});
}
OfxStatus Instance::set_value(const std::string& name, bool value)
{
    return set_value(name, I{value ? 1 : 0});
}
OfxStatus Instance::set_value(const std::string& name, const std::string& value)
{
    return set_value(name, ParamValue(value));
}
// Without this overload a string literal would pick the bool one, because pointer to bool is a
// built-in conversion and beats the one to std::string.
OfxStatus Instance::set_value(const std::string& name, const char* value)
{
    return set_value(name, std::string(value));
}

OfxStatus Instance::set_key(const std::string& name, double time, const ParamValue& value)
{
    Param& param = param_or_throw(name);
    const OfxStatus status = param.set_value_at(time, value);
    if (status != kOfxStatOK)
        throw HostError("cannot set a key of parameter \"" + name + "\" (" + status_name(status) + ")", status);
    // The action carries the instance's current time, not the time of the key.
    return deliver(kOfxTypeParameter, name, ChangeReason::user);
}

ParamValue Instance::value(const std::string& name) const
{
    // Evaluated at the current time, so a parameter with keys gives its animated value.
    return param_or_throw(name).value_at(time_);
}

double Instance::get_double(const std::string& name, int index) const
{
    const ParamValue v = value(name);
    const auto* values = std::get_if<std::vector<double>>(&v);
    if (!values)
        throw HostError("parameter \"" + name + "\" holds no doubles", kOfxStatErrValue);
    // An index outside the dimension, negative ones included, throws std::out_of_range and not
    // HostError.
    return values->at(index);
}

int Instance::get_int(const std::string& name, int index) const
{
    const ParamValue v = value(name);
    const auto* values = std::get_if<std::vector<int>>(&v);
    if (!values)
        throw HostError("parameter \"" + name + "\" holds no integers", kOfxStatErrValue);
    return values->at(index);
}

std::string Instance::get_string(const std::string& name) const
{
    const ParamValue v = value(name);
    const auto* text = std::get_if<std::string>(&v);
    if (!text)
        throw HostError("parameter \"" + name + "\" holds no text", kOfxStatErrValue);
    return *text;
}

OfxStatus Instance::changed(const std::string& name, ChangeReason reason)
{
    // Called for its exception on an unknown name; nothing is set here, the change is just
    // announced.
    param_or_throw(name);
    return deliver(kOfxTypeParameter, name, reason);
}

// The new time is stored first, so that handlers read values at it. A parameter without keys has
// the same value at the new time and gets no action.
void Instance::set_time(double time)
{
    time_ = time;
    for (const auto& param : params_)
        if (!param->key_times().empty())
            deliver(kOfxTypeParameter, param->name(), ChangeReason::time);
}

// Returns kOfxStatOK without calling the plug-in before creation is complete or when deliveries
// are nested too deeply. A refused begin skips the two other actions. After an accepted begin the
// end action is sent even if the changed action failed, so the plug-in sees a closed bracket, and
// the changed action's failure takes precedence over that of end.
OfxStatus Instance::deliver(const std::string& type, const std::string& name, ChangeReason reason)
{
    if (!created_ || change_depth_ >= kMaxChangeDepth)
        return kOfxStatOK;
    // Counts nested deliveries, which arise when a changed handler edits a parameter and so comes
    // back here. The destructor lowers the count on return and on an exception alike. The
    // outermost delivery runs at depth 1, so sixteen can be nested and the seventeenth is dropped.
    struct Depth {
        std::atomic<int>& depth;
        explicit Depth(std::atomic<int>& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(change_depth_);

    PropertySet bracket;
    bracket.add(kOfxPropChangeReason, S{reason_string(reason)});
    bracket.add(kOfxImageEffectPropThumbnailRender, S{"false"});
    PropertySet args;
    args.add(kOfxPropType, S{type});
    args.add(kOfxPropName, S{name});
    args.add(kOfxPropChangeReason, S{reason_string(reason)});
    args.add(kOfxPropTime, D{time_});
    args.add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
    args.add(kOfxImageEffectPropThumbnailRender, S{"false"});
    const OfxStatus begin = plugin_.call(kOfxActionBeginInstanceChanged, handle(), &bracket, nullptr);
    if (!succeeded(begin))
        return begin;
    const OfxStatus status = plugin_.call(kOfxActionInstanceChanged, handle(), &args, nullptr);
    const OfxStatus end = plugin_.call(kOfxActionEndInstanceChanged, handle(), &bracket, nullptr);
    if (!succeeded(status))
        return status;
    return succeeded(end) ? kOfxStatOK : end;
}

void Instance::plugin_changed(Param& param, bool changed)
{
    // The same rule as in set_value: a plug-in edit that left the value as it was is not reported
    // back.
    if (changed)
        deliver(kOfxTypeParameter, param.name(), ChangeReason::plugin);
}

std::vector<Message> Instance::messages() const
{
    std::lock_guard lock(log_mutex_);
    // Returned as a copy, since record_message may grow the list from another thread once the lock
    // is gone.
    return messages_;
}

void Instance::clear_messages()
{
    std::lock_guard lock(log_mutex_);
    messages_.clear();
}

void Instance::record_message(Message message)
{
    std::lock_guard lock(log_mutex_);
    messages_.push_back(std::move(message));
}

void Instance::clear_persistent_messages()
{
    std::lock_guard lock(log_mutex_);
    std::erase_if(messages_, [](const Message& m) { return m.persistent; });
}

std::vector<std::string> Instance::edit_log() const
{
    std::lock_guard lock(log_mutex_);
    return edit_log_;
}

OfxStatus Instance::edit_begin(const std::string& name)
{
    std::lock_guard lock(log_mutex_);
    open_edits_.push_back(name);
    edit_log_.push_back("begin " + name);
    return kOfxStatOK;
}

// Closes the edit opened last and logs no name for it: after begin a and begin b, the first end
// belongs to b. With no open edit it fails and leaves the log alone.
OfxStatus Instance::edit_end()
{
    std::lock_guard lock(log_mutex_);
    if (open_edits_.empty())
        return kOfxStatFailed;
    open_edits_.pop_back();
    edit_log_.push_back("end");
    return kOfxStatOK;
}

// The property holds the overlay's entry point as a plain pointer, copied from the descriptor,
// where null is the default and means that the plug-in offers none. If the configuration removed
// the property, get_pointer throws its own HostError.
std::unique_ptr<Overlay> Instance::create_overlay()
{
    auto* entry =
        reinterpret_cast<OfxPluginEntryPoint*>(props_.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
    if (!entry)
        throw HostError("the effect has no overlay interact", kOfxStatErrMissingHostFeature);
    return std::make_unique<Overlay>(*this, entry);
}

}  // namespace vantelor::ofxhost
