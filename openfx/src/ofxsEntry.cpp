// The library's two exported functions and the dispatch of effect actions to factories and instances.
#include <atomic>
#include <cstring>
#include <vector>

#include "ofxsAction.h"
#include "ofxsImageEffect.h"

namespace OFX {

namespace {

void setHost(OfxHost* host)
{
    // One host serves all plug-ins of the library: their OfxPlugin entries carry this same
    // callback, and the last host set wins. It only stores the pointer; the suites are fetched
    // later by the load action.
    Private::gHost = host;
}

struct Registry {
    PluginFactoryArray factories;
    std::vector<OfxPlugin> plugins;
};

// Built once, on the first query; a plug-in whose registration throws offers no effects.
const Registry& registry()
{
    static const Registry instance = [] {
        Registry r;
        try {
            Plugin::getPluginIDs(r.factories);
        } catch (...) {
            r.factories.clear();
        }
        // The entry holds the raw ID pointer, not a copy, so the factory's ID string has to
        // outlive the table. After a failed registration the list is empty and this loop adds
        // nothing.
        for (PluginFactory* factory : r.factories)
            r.plugins.push_back({kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion, factory->getID().c_str(),
                                 factory->getMajorVersion(), factory->getMinorVersion(), &setHost,
                                 factory->getMainEntry()});
        return r;
    }();
    return instance;
}

// Load actions of all plug-ins of the library, so that the host description lives until the last unload.
std::atomic<int> gLoadCount{0};

bool is(const char* action, const char* name)
{
    return std::strcmp(action, name) == 0;
}

ImageEffect& instanceOf(OfxImageEffectHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::gEffectSuite->getPropertySet(handle, &props));
    // The pointer was stored by the ImageEffect constructor as an ImageEffect*, so it must be cast
    // back to exactly that type; casting the void* straight to a derived class would be wrong
    // where the base is not at offset zero.
    auto* effect = static_cast<ImageEffect*>(PropertySet(props).propGetPointer(kOfxPropInstanceData));
    if (!effect)
        throw Exception::Suite(kOfxStatErrBadHandle);
    return *effect;
}

FieldEnum mapField(const std::string& text)
{
    if (text == kOfxImageFieldBoth)
        return eFieldBoth;
    if (text == kOfxImageFieldLower)
        return eFieldLower;
    if (text == kOfxImageFieldUpper)
        return eFieldUpper;
    return eFieldNone;
}

// A host that leaves the render scale out renders at full scale.
OfxPointD renderScaleOf(const PropertySet& in)
{
    if (in.propGetDimension(kOfxImageEffectPropRenderScale, false) < 2)
        return {1, 1};
    return {in.propGetDouble(kOfxImageEffectPropRenderScale, 0), in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
}

OfxRectI renderWindowOf(const PropertySet& in)
{
    // The order is x1, y1, x2, y2 in pixels, with x2 and y2 just outside: 0, 0, 1920, 1080 covers
    // 1920 by 1080 pixels.
    return {in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
            in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
}

RenderArguments renderArgumentsOf(const PropertySet& in)
{
    RenderArguments args;
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = renderScaleOf(in);
    args.renderWindow = renderWindowOf(in);
    args.fieldToRender = mapField(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
    args.sequentialRenderStatus = in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
    args.interactiveRenderStatus = in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
    args.renderQualityDraft = in.propGetInt(kOfxImageEffectPropRenderQualityDraft, 0, false) != 0;
    // Hosts without CUDA rendering do not know these names: absent means host memory.
    args.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, 0, false) != 0;
    // The stream is read only when CUDA is enabled, so a non-null stream implies device images.
    args.pCudaStream = args.isEnabledCudaRender ? in.propGetPointer(kOfxImageEffectPropCudaStream, 0, false) : nullptr;
    return args;
}

InstanceChangedArgs changedArgumentsOf(const PropertySet& in)
{
    InstanceChangedArgs args;
    args.reason = mapInstanceChangedReasonStringToEnum(in.propGetString(kOfxPropChangeReason));
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = renderScaleOf(in);
    return args;
}

OfxStatus dispatch(const char* action, OfxImageEffectHandle handle, const PropertySet& in, PropertySet& out,
                   PluginFactory& factory)
{
    if (is(action, kOfxActionLoad)) {
        // The suites come first so that factory.load can already call the host. With two plug-ins
        // loaded the count is 2; the first unload leaves 1 and keeps the host description, the
        // second reaches 0 and frees it.
        Private::loadAction();
        ++gLoadCount;
        factory.load();
        return kOfxStatOK;
    }
    if (is(action, kOfxActionUnload)) {
        // The factory goes first, while the host description still exists.
        factory.unload();
        if (--gLoadCount == 0)
            Private::unloadAction();
        return kOfxStatOK;
    }
    if (is(action, kOfxActionDescribe)) {
        // The descriptor lives for this call only, so a factory must not keep it or the clip and
        // parameter descriptors it hands out.
        ImageEffectDescriptor descriptor(handle);
        factory.describe(descriptor);
        return kOfxStatOK;
    }
    if (is(action, kOfxImageEffectActionDescribeInContext)) {
        ImageEffectDescriptor descriptor(handle);
        factory.describeInContext(descriptor, mapContextStringToEnum(in.propGetString(kOfxImageEffectPropContext)));
        return kOfxStatOK;
    }
    if (is(action, kOfxActionCreateInstance)) {
        OfxPropertySetHandle props = nullptr;
        throwSuiteStatusException(Private::gEffectSuite->getPropertySet(handle, &props));
        // Here the context is a property of the new instance, not an argument of the action as in
        // describeInContext.
        const ContextEnum context =
            mapContextStringToEnum(PropertySet(props).propGetString(kOfxImageEffectPropContext));
        factory.createInstance(handle, context);  // the instance registers itself in the handle's properties
        return kOfxStatOK;
    }
    // From here on the handle has to carry an instance. The actions above must stay above, because
    // a descriptor handle, or an instance still to be created, has no instance data and would fail
    // in this lookup.
    ImageEffect& effect = instanceOf(handle);
    if (is(action, kOfxActionDestroyInstance)) {
        // The reference is dead after this, so the branch has to return without touching effect.
        delete &effect;
        return kOfxStatOK;
    }
    if (is(action, kOfxImageEffectActionRender)) {
        effect.render(renderArgumentsOf(in));
        return kOfxStatOK;
    }
    if (is(action, kOfxActionInstanceChanged)) {
        const std::string type = in.propGetString(kOfxPropType);
        const std::string name = in.propGetString(kOfxPropName);
        if (type == kOfxTypeParameter)
            effect.changedParam(changedArgumentsOf(in), name);
        else if (type == kOfxTypeClip)
            effect.changedClip(changedArgumentsOf(in), name);
        return kOfxStatOK;
    }
    if (is(action, kOfxActionBeginInstanceChanged) || is(action, kOfxActionEndInstanceChanged)) {
        const InstanceChangeReason reason =
            mapInstanceChangedReasonStringToEnum(in.propGetString(kOfxPropChangeReason));
        if (is(action, kOfxActionBeginInstanceChanged))
            effect.beginChanged(reason);
        else
            effect.endChanged(reason);
        return kOfxStatOK;
    }
    if (is(action, kOfxImageEffectActionIsIdentity)) {
        IsIdentityArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScaleOf(in);
        args.renderWindow = renderWindowOf(in);
        args.fieldToRender = mapField(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
        Clip* clip = nullptr;
        double time = args.time;
        // An effect that answers true without naming a clip is treated as not identity, so the
        // host renders normally. One that names a clip but leaves time alone passes the requested
        // time through: asked at 12, the host is told 12.
        if (!effect.isIdentity(args, clip, time) || !clip)
            return kOfxStatReplyDefault;
        out.propSetString(kOfxPropName, clip->name());
        out.propSetDouble(kOfxPropTime, time);
        return kOfxStatOK;
    }
    if (is(action, kOfxActionPurgeCaches)) {
        effect.purgeCaches();
        return kOfxStatOK;
    }
    if (is(action, kOfxActionSyncPrivateData)) {
        effect.syncPrivateData();
        return kOfxStatOK;
    }
    return kOfxStatReplyDefault;
}

}  // namespace

OfxStatus Private::mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs, PluginFactory& factory)
{
    return runAction([&] {
        if (!action)
            return kOfxStatErrBadHandle;
        // Load is the one action allowed before the suites exist, as it is the one that fetches
        // them.
        const bool loading = is(action, kOfxActionLoad);
        if (!loading && !gEffectSuite)
            return kOfxStatFailed;  // an action before load
        const PropertySet in(inArgs);
        PropertySet out(outArgs);
        return dispatch(action, static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), in, out, factory);
    });
}

}  // namespace OFX

OfxExport int OfxGetNumberOfPlugins(void)
{
    return static_cast<int>(OFX::registry().plugins.size());
}

OfxExport OfxPlugin* OfxGetPlugin(int nth)
{
    // The host's interface wants a non-const pointer. The address stays good because the table is
    // not changed after it is built. An index outside the list gives null.
    auto& plugins = const_cast<std::vector<OfxPlugin>&>(OFX::registry().plugins);
    return nth >= 0 && nth < static_cast<int>(plugins.size()) ? &plugins[nth] : nullptr;
}
