#pragma once
// Effect descriptors, effect instances with their clips and images, and the plug-in factory of the
// support layer.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofxsCore.h"
#include "ofxsParam.h"

namespace OFX {

class EffectOverlayDescriptor;
class ImageEffect;

// ---------------------------------------------------------------------------------------------------
// Describe side

class ClipDescriptor {
public:
    ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
    const std::string& getName() const { return name_; }
    PropertySet& getPropertySet() { return props_; }

    void addSupportedComponent(PixelComponentEnum components);
    void setTemporalClipAccess(bool access);
    void setSupportsTiles(bool tiles);
    void setIsMask(bool mask);
    void setOptional(bool optional);

private:
    std::string name_;
    PropertySet props_;
};

// Holds the clip, parameter and overlay descriptors it defines; they live as long as it does.
class ImageEffectDescriptor {
public:
    explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
    ~ImageEffectDescriptor();
    ImageEffectDescriptor(const ImageEffectDescriptor&) = delete;
    ImageEffectDescriptor& operator=(const ImageEffectDescriptor&) = delete;

    PropertySet& getPropertySet() { return props_; }

    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    void setVersion(int major, int minor, int micro, int build, const std::string& versionLabel);
    void setPluginGrouping(const std::string& grouping);
    void setPluginDescription(const std::string& description);
    void addSupportedContext(ContextEnum context);
    void addSupportedBitDepth(BitDepthEnum depth);
    void setSingleInstance(bool single);
    void setHostFrameThreading(bool threading);
    void setTemporalClipAccess(bool access);
    void setRenderTwiceAlways(bool always);
    void setSupportsMultipleClipPARs(bool supports);
    void setSupportsMultipleClipDepths(bool supports);
    void setSupportsMultiResolution(bool supports);
    void setSupportsTiles(bool supports);
    void setRenderThreadSafety(RenderSafetyEnum safety);
    void setSupportsCudaRender(bool supports);
    void setSupportsCudaStream(bool supports);
    void setNoSpatialAwareness(bool noSpatialAwareness);
    // Takes ownership of the overlay descriptor.
    void setOverlayInteractDescriptor(EffectOverlayDescriptor* descriptor);

    ClipDescriptor* defineClip(const std::string& name);

    DoubleParamDescriptor* defineDoubleParam(const std::string& name);
    Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
    IntParamDescriptor* defineIntParam(const std::string& name);
    BooleanParamDescriptor* defineBooleanParam(const std::string& name);
    ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
    StrChoiceParamDescriptor* defineStrChoiceParam(const std::string& name);
    StringParamDescriptor* defineStringParam(const std::string& name);
    PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
    GroupParamDescriptor* defineGroupParam(const std::string& name);
    PageParamDescriptor* definePageParam(const std::string& name);

private:
    template <class T>
    T* defineParam(const std::string& name, ParamTypeEnum type);

    OfxImageEffectHandle handle_;
    PropertySet props_;
    OfxParamSetHandle paramSet_ = nullptr;
    std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
    std::map<std::string, std::unique_ptr<ParamDescriptor>> params_;
    std::unique_ptr<EffectOverlayDescriptor> overlay_;
};

// ---------------------------------------------------------------------------------------------------
// Instance side

// An image fetched from a clip; released to the host when destroyed. Pixels run bottom-up: the row of
// y is at getPixelData() + (y - bounds.y1) * getRowBytes().
class Image {
public:
    explicit Image(OfxPropertySetHandle props);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    PropertySet& getPropertySet() { return props_; }
    void* getPixelData() const { return data_; }
    const OfxRectI& getBounds() const { return bounds_; }
    const OfxRectI& getRegionOfDefinition() const { return rod_; }
    int getRowBytes() const { return rowBytes_; }
    BitDepthEnum getPixelDepth() const { return depth_; }
    PixelComponentEnum getPixelComponents() const { return components_; }
    int getPixelComponentCount() const;
    OfxPointD getRenderScale() const { return renderScale_; }
    std::string getUniqueIdentifier() const;
    // Address of pixel (x, y), or null outside the bounds.
    void* getPixelAddress(int x, int y) const;

private:
    PropertySet props_;
    void* data_ = nullptr;
    OfxRectI bounds_{};
    OfxRectI rod_{};
    int rowBytes_ = 0;
    BitDepthEnum depth_ = eBitDepthNone;
    PixelComponentEnum components_ = ePixelComponentNone;
    OfxPointD renderScale_{1, 1};
};

class Clip {
public:
    Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
    const std::string& name() const { return name_; }
    OfxImageClipHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }

    BitDepthEnum getPixelDepth() const;
    PixelComponentEnum getPixelComponents() const;
    bool isConnected() const;
    OfxRectD getRegionOfDefinition(double time) const;
    // The image at the time, owned by the caller; null when the host has none (kOfxStatFailed).
    Image* fetchImage(double time) const;

private:
    std::string name_;
    OfxImageClipHandle handle_;
    PropertySet props_;
};

struct RenderArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{};
    FieldEnum fieldToRender = eFieldNone;
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
    bool renderQualityDraft = false;
    // Set when the host passes CUDA device memory images; pCudaStream is its cudaStream_t, or null.
    bool isEnabledCudaRender = false;
    void* pCudaStream = nullptr;
};

struct InstanceChangedArgs {
    InstanceChangeReason reason = eChangeUserEdit;
    double time = 0;
    OfxPointD renderScale{1, 1};
};

struct IsIdentityArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{};
    FieldEnum fieldToRender = eFieldNone;
};

class ImageEffect {
public:
    explicit ImageEffect(OfxImageEffectHandle handle);
    virtual ~ImageEffect();
    ImageEffect(const ImageEffect&) = delete;
    ImageEffect& operator=(const ImageEffect&) = delete;

    OfxImageEffectHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    ContextEnum getContext() const { return context_; }
    OfxPointD getProjectSize() const;

    // Clips and parameters are owned by the effect; fetching a name twice gives the same object.
    Clip* fetchClip(const std::string& name);
    bool paramExists(const std::string& name) const;
    DoubleParam* fetchDoubleParam(const std::string& name);
    Double2DParam* fetchDouble2DParam(const std::string& name);
    IntParam* fetchIntParam(const std::string& name);
    BooleanParam* fetchBooleanParam(const std::string& name);
    ChoiceParam* fetchChoiceParam(const std::string& name);
    StrChoiceParam* fetchStrChoiceParam(const std::string& name);
    StringParam* fetchStringParam(const std::string& name);
    PushButtonParam* fetchPushButtonParam(const std::string& name);
    GroupParam* fetchGroupParam(const std::string& name);
    PageParam* fetchPageParam(const std::string& name);

    // The text goes to the host verbatim (it is passed through a "%s" format).
    Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                          const std::string& message);
    // A message the host keeps showing with the instance until it is cleared; a host without persistent
    // messages gets it as an ordinary message.
    void setPersistentMessage(Message::MessageTypeEnum type, const std::string& id, const std::string& message);
    void beginEditBlock(const std::string& name);
    void endEditBlock();
    bool abort() const;

    // Actions; the defaults do nothing (or report "not handled" where a reply is expected).
    virtual void render(const RenderArguments& args) = 0;
    virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
    virtual void beginChanged(InstanceChangeReason reason) {}
    virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName) {}
    virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName) {}
    virtual void endChanged(InstanceChangeReason reason) {}
    virtual void purgeCaches() {}
    virtual void syncPrivateData() {}

private:
    template <class T>
    T* fetchParam(const std::string& name, ParamTypeEnum type);

    OfxImageEffectHandle handle_;
    PropertySet props_;
    ContextEnum context_;
    OfxParamSetHandle paramSet_ = nullptr;
    // Guards the two caches: a host may render on one thread while it reports a change on another.
    std::mutex cacheMutex_;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
    std::map<std::string, std::unique_ptr<Param>> params_;
};

// ---------------------------------------------------------------------------------------------------
// Registration

class PluginFactory {
public:
    virtual ~PluginFactory() = default;
    virtual void load() {}
    virtual void unload() {}
    virtual void describe(ImageEffectDescriptor& desc) = 0;
    virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
    virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
    virtual const std::string& getID() const = 0;
    virtual const std::string& getUID() const = 0;
    virtual unsigned int getMajorVersion() const = 0;
    virtual unsigned int getMinorVersion() const = 0;
    virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

using PluginFactoryArray = std::vector<PluginFactory*>;

namespace Private {
// Runs one action of an effect: dispatches it to the factory or the instance and maps every exception
// to its status code.
OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs,
                    PluginFactory& factory);
}  // namespace Private

// Supplies identity, version and the main entry point. One factory object per FACTORY class: the
// entry point finds it through a class-wide pointer set by the constructor.
template <class FACTORY>
class PluginFactoryHelper : public PluginFactory {
public:
    PluginFactoryHelper(const std::string& id, unsigned int major, unsigned int minor)
        : id_(id),
          uid_(id + "." + std::to_string(major) + "." + std::to_string(minor)),
          major_(major),
          minor_(minor)
    {
        self_ = this;
    }
    const std::string& getID() const override { return id_; }
    const std::string& getUID() const override { return uid_; }
    unsigned int getMajorVersion() const override { return major_; }
    unsigned int getMinorVersion() const override { return minor_; }
    OfxPluginEntryPoint* getMainEntry() override { return &mainEntry; }

    static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                               OfxPropertySetHandle outArgs)
    {
        return Private::mainEntry(action, handle, inArgs, outArgs, *self_);
    }

private:
    std::string id_;
    std::string uid_;
    unsigned int major_;
    unsigned int minor_;
    inline static PluginFactory* self_ = nullptr;
};

namespace Plugin {
// Written by the plug-in: appends its factories. Called once, on the host's first query of the library.
void getPluginIDs(PluginFactoryArray& ids);
}  // namespace Plugin

}  // namespace OFX
