/*
 * Wraps the host's effect, clip, image and parameter handles in C++ objects, for two phases. While
 * an effect is described, a descriptor writes properties and defines clips and parameters; while
 * an instance lives, ImageEffect looks those names up again and caches one wrapper per name. These
 * wrappers belong to the descriptor or effect that made them, so callers must not delete them. An
 * Image is different: the caller owns it, and destroying it returns it to the host. The suites
 * from the load action have to be in place first, and cacheMutex_ guards the instance caches.
 */
#include "ofxsImageEffect.h"

#include "ofxsInteract.h"

namespace OFX {

namespace {

void check(OfxStatus status)
{
    throwSuiteStatusException(status);
}

PropertySet effectProps(OfxImageEffectHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    check(Private::gEffectSuite->getPropertySet(handle, &props));
    return PropertySet(props);
}

OfxParamSetHandle effectParamSet(OfxImageEffectHandle handle)
{
    OfxParamSetHandle paramSet = nullptr;
    check(Private::gEffectSuite->getParamSet(handle, &paramSet));
    return paramSet;
}

void appendString(PropertySet& props, const char* name, const std::string& value)
{
    // The current count is the next free index: with two values at 0 and 1, the new one goes to 2.
    // Nothing looks for duplicates, so adding the same value twice lists it twice.
    props.propSetString(name, value, props.propGetDimension(name));
}

const char* boolString(bool value)
{
    return value ? "true" : "false";
}

// A property the standard lets a host not know: skipped when the host does not, any other refusal throws.
template <class Set>
void setOptional(Set&& set)
{
    try {
        set();
    } catch (const Exception::PropertyUnknownToHost&) {
    }
}

OfxRectI getRectI(const PropertySet& props, const char* name, bool throwOnFailure = true)
{
    // The indices stand for x1, y1, x2, y2. With throwOnFailure false a missing property gives an
    // all-zero rectangle instead of an exception.
    return {props.propGetInt(name, 0, throwOnFailure), props.propGetInt(name, 1, throwOnFailure),
            props.propGetInt(name, 2, throwOnFailure), props.propGetInt(name, 3, throwOnFailure)};
}

template <class T, class Map>
T* typed(Map& map, const std::string& name)
{
    // Callers make sure that the name exists, since at throws std::out_of_range otherwise. The
    // dynamic_cast catches a name that was made as one kind and asked for as another.
    auto* object = dynamic_cast<T*>(map.at(name).get());
    if (!object)
        throw Exception::TypeRequest(name);
    return object;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}

void ClipDescriptor::addSupportedComponent(PixelComponentEnum components)
{
    appendString(props_, kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(components));
}
void ClipDescriptor::setTemporalClipAccess(bool access)
{
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access);
}
void ClipDescriptor::setSupportsTiles(bool tiles)
{
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, tiles);
}
void ClipDescriptor::setIsMask(bool mask)
{
    props_.propSetInt(kOfxImageClipPropIsMask, mask);
}
void ClipDescriptor::setOptional(bool optional)
{
    props_.propSetInt(kOfxImageClipPropOptional, optional);
}

// ---------------------------------------------------------------------------------------------------

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle), props_(effectProps(handle))
{}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label)
{
    props_.propSetString(kOfxPropLabel, label);
}

void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel)
{
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel);
    props_.propSetString(kOfxPropLongLabel, longLabel);
}

void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& versionLabel)
{
    const int parts[] = {major, minor, micro, build};
    setOptional([&] {
        for (int i = 0; i < 4; ++i)
            props_.propSetInt(kOfxPropVersion, parts[i], i);
    });
    setOptional([&] { props_.propSetString(kOfxPropVersionLabel, versionLabel); });
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping)
{
    props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::setPluginDescription(const std::string& description)
{
    setOptional([&] { props_.propSetString(kOfxPropPluginDescription, description); });
}
void ImageEffectDescriptor::addSupportedContext(ContextEnum context)
{
    appendString(props_, kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context));
}
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth)
{
    appendString(props_, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth));
}
void ImageEffectDescriptor::setSingleInstance(bool single)
{
    props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, single);
}
void ImageEffectDescriptor::setHostFrameThreading(bool threading)
{
    props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, threading);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool access)
{
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool always)
{
    props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, always);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool supports)
{
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, supports);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool supports)
{
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, supports);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool supports)
{
    props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, supports);
}
void ImageEffectDescriptor::setSupportsTiles(bool supports)
{
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, supports);
}
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety)
{
    // A value other than the two tested is reported as unsafe, the most restrictive answer.
    const char* value = safety == eRenderFullySafe      ? kOfxImageEffectRenderFullySafe
                        : safety == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                                        : kOfxImageEffectRenderUnsafe;
    props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, value);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool supports)
{
    // This property is text, "true" or "false", unlike the integer flags above, and a host without
    // CUDA rendering may not know it.
    setOptional([&] { props_.propSetString(kOfxImageEffectPropCudaRenderSupported, boolString(supports)); });
}
void ImageEffectDescriptor::setSupportsCudaStream(bool supports)
{
    setOptional([&] { props_.propSetString(kOfxImageEffectPropCudaStreamSupported, boolString(supports)); });
}
void ImageEffectDescriptor::setNoSpatialAwareness(bool noSpatialAwareness)
{
    setOptional([&] { props_.propSetString(kOfxImageEffectPropNoSpatialAwareness, boolString(noSpatialAwareness)); });
}

void ImageEffectDescriptor::setOverlayInteractDescriptor(EffectOverlayDescriptor* descriptor)
{
    // Takes ownership and deletes any earlier descriptor. The host gets only the entry function,
    // as a void* because the property suite has no function-pointer type; passing null clears the
    // overlay.
    overlay_.reset(descriptor);
    props_.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1,
                          descriptor ? reinterpret_cast<void*>(descriptor->getMainEntry()) : nullptr);
}

ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name)
{
    // operator[] creates an empty slot for a new name. If clipDefine fails the slot stays empty,
    // and the next call sees that and asks the host again.
    auto& clip = clips_[name];
    if (!clip) {
        OfxPropertySetHandle props = nullptr;
        check(Private::gEffectSuite->clipDefine(handle_, name.c_str(), &props));
        clip = std::make_unique<ClipDescriptor>(name, props);
    }
    return clip.get();
}

// Defining a name twice gives the first descriptor back when the kind matches.
template <class T>
T* ImageEffectDescriptor::defineParam(const std::string& name, ParamTypeEnum type)
{
    if (params_.count(name))
        return typed<T>(params_, name);
    if (!paramSet_)
        paramSet_ = effectParamSet(handle_);
    OfxPropertySetHandle props = nullptr;
    // A host without string choices gets a plain choice with the same options (see StrChoiceParamDescriptor).
    const bool plain = type == eStrChoiceParam && !getImageEffectHostDescription()->supportsStrChoice;
    // On a host without string choices the parameter is defined as kOfxParamTypeChoice while T
    // stays StrChoiceParamDescriptor. ImageEffect::fetchParam accepts the same pair later, so the
    // two places have to change together.
    const char* typeName = plain ? kOfxParamTypeChoice : mapParamTypeEnumToString(type);
    check(Private::gParamSuite->paramDefine(paramSet_, typeName, name.c_str(), &props));
    auto descriptor = std::make_unique<T>(name, props);
    // Taken before the move, which empties descriptor. The map is filled last, so a paramDefine
    // that throws leaves no entry behind.
    T* result = descriptor.get();
    params_[name] = std::move(descriptor);
    return result;
}

// In these wrappers the class and the enum have to name the same kind: the enum picks the type the
// host creates, and the class decides what the caller can set on it.
DoubleParamDescriptor* ImageEffectDescriptor::defineDoubleParam(const std::string& name)
{
    return defineParam<DoubleParamDescriptor>(name, eDoubleParam);
}
Double2DParamDescriptor* ImageEffectDescriptor::defineDouble2DParam(const std::string& name)
{
    return defineParam<Double2DParamDescriptor>(name, eDouble2DParam);
}
IntParamDescriptor* ImageEffectDescriptor::defineIntParam(const std::string& name)
{
    return defineParam<IntParamDescriptor>(name, eIntParam);
}
BooleanParamDescriptor* ImageEffectDescriptor::defineBooleanParam(const std::string& name)
{
    return defineParam<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ImageEffectDescriptor::defineChoiceParam(const std::string& name)
{
    return defineParam<ChoiceParamDescriptor>(name, eChoiceParam);
}
StrChoiceParamDescriptor* ImageEffectDescriptor::defineStrChoiceParam(const std::string& name)
{
    return defineParam<StrChoiceParamDescriptor>(name, eStrChoiceParam);
}
StringParamDescriptor* ImageEffectDescriptor::defineStringParam(const std::string& name)
{
    return defineParam<StringParamDescriptor>(name, eStringParam);
}
PushButtonParamDescriptor* ImageEffectDescriptor::definePushButtonParam(const std::string& name)
{
    return defineParam<PushButtonParamDescriptor>(name, ePushButtonParam);
}
GroupParamDescriptor* ImageEffectDescriptor::defineGroupParam(const std::string& name)
{
    return defineParam<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ImageEffectDescriptor::definePageParam(const std::string& name)
{
    return defineParam<PageParamDescriptor>(name, ePageParam);
}

// ---------------------------------------------------------------------------------------------------

Image::Image(OfxPropertySetHandle props) : props_(props)
{
    // If anything here throws, ~Image does not run, so whoever constructs the object has to
    // release the handle, as fetchImage does. Unknown depth or component names throw, while the
    // region of definition and the render scale are optional and read as zeros when the host
    // leaves them out.
    data_ = props_.propGetPointer(kOfxImagePropData);
    bounds_ = getRectI(props_, kOfxImagePropBounds);
    rod_ = getRectI(props_, kOfxImagePropRegionOfDefinition, false);
    rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
    depth_ = mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
    components_ = mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
    renderScale_ = {props_.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                    props_.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
}

Image::~Image()
{
    // Gives the pixels back to the host, so data_ and addresses from getPixelAddress must not be
    // used afterwards. The status is dropped, as a destructor must not throw.
    Private::gEffectSuite->clipReleaseImage(props_.propSetHandle());
}

int Image::getPixelComponentCount() const
{
    switch (components_) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    case ePixelComponentNone: break;
    }
    return 0;
}

std::string Image::getUniqueIdentifier() const
{
    return props_.propGetString(kOfxImagePropUniqueIdentifier, 0, false);
}

void* Image::getPixelAddress(int x, int y) const
{
    if (!data_ || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2)
        return nullptr;
    const int componentBytes = depth_ == eBitDepthUByte ? 1 : depth_ == eBitDepthFloat ? 4 : 2;
    // Widened before multiplying, because a large image can pass the range of int. With x1 = 10,
    // y1 = 20, rowBytes 1600 and RGBA float, pixel (12, 21) lies 1 * 1600 + 2 * 4 * 4 = 1632 bytes
    // in. Rows are stepped by rowBytes rather than by width, as the host may pad them.
    const std::ptrdiff_t offset = std::ptrdiff_t(y - bounds_.y1) * rowBytes_ +
                                  std::ptrdiff_t(x - bounds_.x1) * getPixelComponentCount() * componentBytes;
    return static_cast<char*>(data_) + offset;
}

// ---------------------------------------------------------------------------------------------------

Clip::Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : name_(name),
      handle_(handle),
      props_(props)
{}

BitDepthEnum Clip::getPixelDepth() const
{
    return mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}
PixelComponentEnum Clip::getPixelComponents() const
{
    return mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
}
bool Clip::isConnected() const
{
    return props_.propGetInt(kOfxImageClipPropConnected) != 0;
}

OfxRectD Clip::getRegionOfDefinition(double time) const
{
    OfxRectD bounds{};
    check(Private::gEffectSuite->clipGetRegionOfDefinition(handle_, time, &bounds));
    return bounds;
}

Image* Clip::fetchImage(double time) const
{
    OfxPropertySetHandle image = nullptr;
    // The null region leaves the choice of area to the host, so the image's own bounds have to be
    // consulted before reading pixels.
    const OfxStatus status = Private::gEffectSuite->clipGetImage(handle_, time, nullptr, &image);
    // This status means there is no image at that time, which callers have to expect, so it
    // becomes null rather than an exception.
    if (status == kOfxStatFailed)
        return nullptr;
    check(status);
    try {
        // The caller owns the result and has to delete it to release the host's image.
        return new Image(image);
    } catch (...) {
        Private::gEffectSuite->clipReleaseImage(image);  // an image the layer cannot describe is still the host's
        throw;
    }
}

// ---------------------------------------------------------------------------------------------------

ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : handle_(handle),
      props_(effectProps(handle)),
      context_(mapContextStringToEnum(props_.propGetString(kOfxImageEffectPropContext))),
      paramSet_(effectParamSet(handle))
{
    // Stored after the lookups above have succeeded, and as an ImageEffect*, the type instanceOf
    // casts back to. Members are initialised in declaration order and context_ reads props_, so
    // props_ must stay declared before it.
    props_.propSetPointer(kOfxPropInstanceData, this);
}

ImageEffect::~ImageEffect() = default;

OfxPointD ImageEffect::getProjectSize() const
{
    return {props_.propGetDouble(kOfxImageEffectPropProjectSize, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectSize, 1)};
}

Clip* ImageEffect::fetchClip(const std::string& name)
{
    // Render calls may come from several threads, and they share the cache. The lock covers the
    // host call as well, so two threads asking for a new name cannot both create its wrapper.
    std::lock_guard lock(cacheMutex_);
    auto& clip = clips_[name];
    if (!clip) {
        OfxImageClipHandle handle = nullptr;
        OfxPropertySetHandle props = nullptr;
        const OfxStatus status = Private::gEffectSuite->clipGetHandle(handle_, name.c_str(), &handle, &props);
        if (status != kOfxStatOK) {
            // The empty slot made by operator[] is removed before throwing, so a failed lookup
            // leaves no trace and the next call asks the host again.
            clips_.erase(name);
            throwSuiteStatusException(status);
        }
        clip = std::make_unique<Clip>(name, handle, props);
    }
    return clip.get();
}

bool ImageEffect::paramExists(const std::string& name) const
{
    OfxParamHandle handle = nullptr;
    // Asks the host directly and touches neither the cache nor the lock. Any status but kOfxStatOK
    // reads as absent, and the kind is not examined, so fetchParam can still throw for an existing
    // name.
    return Private::gParamSuite->paramGetHandle(paramSet_, name.c_str(), &handle, nullptr) == kOfxStatOK;
}

template <class T>
T* ImageEffect::fetchParam(const std::string& name, ParamTypeEnum type)
{
    std::lock_guard lock(cacheMutex_);
    if (params_.count(name))
        return typed<T>(params_, name);
    OfxParamHandle handle = nullptr;
    OfxPropertySetHandle props = nullptr;
    check(Private::gParamSuite->paramGetHandle(paramSet_, name.c_str(), &handle, &props));
    const std::string actual = PropertySet(props).propGetString(kOfxParamPropType);
    // The host's record decides the kind: a request that disagrees with kOfxParamPropType is
    // refused before a wrapper is made. Fetching an int parameter as a double throws TypeRequest,
    // whereas a string choice that defineParam turned into a plain choice passes.
    const bool plainStrChoice = type == eStrChoiceParam && actual == kOfxParamTypeChoice;
    if (actual != mapParamTypeEnumToString(type) && !plainStrChoice)
        throw Exception::TypeRequest(name);
    auto param = std::make_unique<T>(name, handle, props);
    T* result = param.get();
    params_[name] = std::move(param);
    return result;
}

DoubleParam* ImageEffect::fetchDoubleParam(const std::string& name)
{
    return fetchParam<DoubleParam>(name, eDoubleParam);
}
Double2DParam* ImageEffect::fetchDouble2DParam(const std::string& name)
{
    return fetchParam<Double2DParam>(name, eDouble2DParam);
}
IntParam* ImageEffect::fetchIntParam(const std::string& name)
{
    return fetchParam<IntParam>(name, eIntParam);
}
BooleanParam* ImageEffect::fetchBooleanParam(const std::string& name)
{
    return fetchParam<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ImageEffect::fetchChoiceParam(const std::string& name)
{
    return fetchParam<ChoiceParam>(name, eChoiceParam);
}
StrChoiceParam* ImageEffect::fetchStrChoiceParam(const std::string& name)
{
    return fetchParam<StrChoiceParam>(name, eStrChoiceParam);
}
StringParam* ImageEffect::fetchStringParam(const std::string& name)
{
    return fetchParam<StringParam>(name, eStringParam);
}
PushButtonParam* ImageEffect::fetchPushButtonParam(const std::string& name)
{
    return fetchParam<PushButtonParam>(name, ePushButtonParam);
}
GroupParam* ImageEffect::fetchGroupParam(const std::string& name)
{
    return fetchParam<GroupParam>(name, eGroupParam);
}
PageParam* ImageEffect::fetchPageParam(const std::string& name)
{
    return fetchParam<PageParam>(name, ePageParam);
}

namespace {
// Indexed directly by Message::MessageTypeEnum, so the order has to follow that enum's values.
const char* const kMessageTypes[] = {kOfxMessageFatal,   kOfxMessageError, kOfxMessageWarning,
                                     kOfxMessageMessage, kOfxMessageLog,   kOfxMessageQuestion};
}  // namespace

Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                                   const std::string& message)
{
    if (!Private::gMessageSuite)
        return Message::eMessageReplyFailed;
    // The suite formats its text like printf, so the message goes in as an argument to "%s"; a
    // text such as "50% done" would otherwise have its percent sign read as part of a format.
    switch (Private::gMessageSuite->message(handle_, kMessageTypes[type], id.c_str(), "%s", message.c_str())) {
    case kOfxStatOK: return Message::eMessageReplyOK;
    case kOfxStatReplyYes: return Message::eMessageReplyYes;
    case kOfxStatReplyNo: return Message::eMessageReplyNo;
    default: return Message::eMessageReplyFailed;
    }
}

void ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& message)
{
    // Without version 2 of the suite the text is sent once as an ordinary message and does not
    // persist.
    if (!Private::gMessageSuiteV2) {
        sendMessage(type, id, message);
        return;
    }
    Private::gMessageSuiteV2->setPersistentMessage(handle_, kMessageTypes[type], id.c_str(), "%s", message.c_str());
}

void ImageEffect::beginEditBlock(const std::string& name)
{
    // Each begin needs its endEditBlock, also when code between them throws; the host groups the
    // changes in between into one undo step.
    check(Private::gParamSuite->paramEditBegin(paramSet_, name.c_str()));
}
void ImageEffect::endEditBlock()
{
    check(Private::gParamSuite->paramEditEnd(paramSet_));
}
bool ImageEffect::abort() const
{
    return Private::gEffectSuite->abort(handle_) != 0;
}

bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&)
{
    // The clip and time are left untouched and dispatch answers kOfxStatReplyDefault, so an effect
    // that does not override this is rendered.
    return false;
}

}  // namespace OFX
