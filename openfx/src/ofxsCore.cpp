/*
 * Connects the layer to the host: it keeps the suite pointers, reads what the host can do, and
 * translates the host's status codes and strings into C++ exceptions and enums.
 * Private::loadAction fetches the suites through gHost and has to run before any PropertySet call,
 * since the accessors go through gPropSuite without testing it. A property call hands its status
 * to check, which either returns or throws; a getter that returns after a failure gives null, zero
 * or an empty string. The host description is filled through these same getters at load and freed
 * at unload, while the suite pointers stay set.
 */
#include "ofxsCore.h"

#include <cstring>
#include <memory>

namespace OFX {

namespace Private {
// Set through the plug-in's setHost callback; loadAction refuses to go on while it is null.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
// This pointer and the ones below may stay null after a successful load, because loadAction only
// insists on the property, effect and parameter suites. Code using them has to test first.
const OfxMessageSuiteV1* gMessageSuite = nullptr;
const OfxMessageSuiteV2* gMessageSuiteV2 = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMultiThreadSuiteV1* gThreadSuite = nullptr;
const OfxInteractSuiteV1* gInteractSuite = nullptr;
}  // namespace Private

namespace {

// Replaced by each load and freed by unloadAction, so a pointer from getImageEffectHostDescription
// is good only until the next of either.
std::unique_ptr<ImageEffectHostDescription> gHostDescription;

struct StatusName {
    OfxStatus status;
    const char* name;
};

// Searched from the top by mapStatusToString. A status without a row still works and is merely
// reported as "unknown status".
constexpr StatusName kStatusNames[] = {
    {kOfxStatOK, "kOfxStatOK"},
    {kOfxStatFailed, "kOfxStatFailed"},
    {kOfxStatErrFatal, "kOfxStatErrFatal"},
    {kOfxStatErrUnknown, "kOfxStatErrUnknown"},
    {kOfxStatErrMissingHostFeature, "kOfxStatErrMissingHostFeature"},
    {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
    {kOfxStatErrExists, "kOfxStatErrExists"},
    {kOfxStatErrFormat, "kOfxStatErrFormat"},
    {kOfxStatErrMemory, "kOfxStatErrMemory"},
    {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
    {kOfxStatErrBadIndex, "kOfxStatErrBadIndex"},
    {kOfxStatErrValue, "kOfxStatErrValue"},
    {kOfxStatReplyYes, "kOfxStatReplyYes"},
    {kOfxStatReplyNo, "kOfxStatReplyNo"},
    {kOfxStatReplyDefault, "kOfxStatReplyDefault"},
    {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
    {kOfxStatGPUOutOfMemory, "kOfxStatGPUOutOfMemory"},
    {kOfxStatGPURenderFailed, "kOfxStatGPURenderFailed"},
};

// A failed property call: unknown names and refused values get their own exception types, which carry
// the property's name.
void throwPropertyException(OfxStatus status, const char* name)
{
    if (status == kOfxStatErrUnknown)
        throw Exception::PropertyUnknownToHost(name);
    if (status == kOfxStatErrValue)
        throw Exception::PropertyValueIllegalToHost(name);
    // Any other status loses the property's name here. kOfxStatReplyDefault does not throw at all,
    // so the caller may get control back after a status other than kOfxStatOK.
    throwSuiteStatusException(status);
}

void check(OfxStatus status, const char* name, bool throwOnFailure)
{
    // With throwOnFailure false the failure is dropped, which is how optional host properties are
    // read: the getter then returns its fallback.
    if (status != kOfxStatOK && throwOnFailure)
        throwPropertyException(status, name);
}

template <class T>
const T* fetchSuite(const char* name, int version)
{
    // The result is null when the host lacks the suite or this version of it. The cast is
    // unchecked, so T has to match both the name and the version.
    return static_cast<const T*>(Private::gHost->fetchSuite(Private::gHost->host, name, version));
}

template <class Enum, std::size_t N>
Enum mapString(const std::string& text, const std::pair<Enum, const char*> (&table)[N])
{
    // The match is exact and case-sensitive, and text outside the table throws instead of falling
    // back, the opposite of mapEnum.
    for (const auto& [value, name] : table)
        if (text == name)
            return value;
    throw Exception::TypeRequest("unknown value \"" + text + "\"");
}

template <class Enum, std::size_t N>
const char* mapEnum(Enum value, const std::pair<Enum, const char*> (&table)[N])
{
    for (const auto& [entry, name] : table)
        if (entry == value)
            return name;
    // An enum value without a row takes the first row's name, so the "None" entry has to stay
    // first in the tables passed here.
    return table[0].second;
}

constexpr std::pair<ContextEnum, const char*> kContexts[] = {
    {eContextNone, ""},
    {eContextGenerator, kOfxImageEffectContextGenerator},
    {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition},
    {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},
    {eContextRetimer, kOfxImageEffectContextRetimer},
};

constexpr std::pair<BitDepthEnum, const char*> kDepths[] = {
    {eBitDepthNone, kOfxBitDepthNone}, {eBitDepthUByte, kOfxBitDepthByte},  {eBitDepthUShort, kOfxBitDepthShort},
    {eBitDepthHalf, kOfxBitDepthHalf}, {eBitDepthFloat, kOfxBitDepthFloat},
};

constexpr std::pair<PixelComponentEnum, const char*> kComponents[] = {
    {ePixelComponentNone, kOfxImageComponentNone},
    {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB},
    {ePixelComponentAlpha, kOfxImageComponentAlpha},
};

constexpr std::pair<InstanceChangeReason, const char*> kReasons[] = {
    {eChangeUserEdit, kOfxChangeUserEdited},
    {eChangePluginEdit, kOfxChangePluginEdited},
    {eChangeTime, kOfxChangeTime},
};

// The values of a host list property that this layer knows; newer names a host may add are skipped.
template <class Enum>
void appendKnown(std::vector<Enum>& out, const PropertySet& host, const char* name, Enum (*map)(const std::string&))
{
    // A host that lacks the property gives a count of 0, so the list stays empty. The try sits
    // inside the loop: from byte, an unknown name and float, only the unknown one is lost and out
    // ends as eBitDepthUByte, eBitDepthFloat.
    for (int i = 0, n = host.propGetDimension(name, false); i < n; ++i) {
        try {
            out.push_back(map(host.propGetString(name, i)));
        } catch (const Exception::TypeRequest&) {
        }
    }
}

}  // namespace

Exception::Suite::Suite(OfxStatus status) : status_(status), name_(mapStatusToString(status)) {}

const char* mapStatusToString(OfxStatus status)
{
    for (const auto& entry : kStatusNames)
        if (entry.status == status)
            return entry.name;
    return "unknown status";
}

void throwSuiteStatusException(OfxStatus status)
{
    // Neither code is an error: kOfxStatReplyDefault says that the default behaviour applies.
    // kOfxStatReplyYes and kOfxStatReplyNo do throw, so a call that can answer with them must be
    // examined before coming here.
    if (status == kOfxStatOK || status == kOfxStatReplyDefault)
        return;
    if (status == kOfxStatErrMemory)
        throw Exception::OutOfMemory();
    throw Exception::Suite(status);
}

const char* mapContextEnumToString(ContextEnum context)
{
    return mapEnum(context, kContexts);
}
ContextEnum mapContextStringToEnum(const std::string& text)
{
    return mapString(text, kContexts);
}
const char* mapBitDepthEnumToString(BitDepthEnum depth)
{
    return mapEnum(depth, kDepths);
}
BitDepthEnum mapBitDepthStringToEnum(const std::string& text)
{
    return mapString(text, kDepths);
}
const char* mapPixelComponentEnumToString(PixelComponentEnum c)
{
    return mapEnum(c, kComponents);
}
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& text)
{
    return mapString(text, kComponents);
}
InstanceChangeReason mapInstanceChangedReasonStringToEnum(const std::string& text)
{
    return mapString(text, kReasons);
}

// ---------------------------------------------------------------------------------------------------

void PropertySet::propSetPointer(const char* name, void* value, int index, bool throwOnFailure)
{
    check(Private::gPropSuite->propSetPointer(handle_, name, index, value), name, throwOnFailure);
}

void PropertySet::propSetString(const char* name, const std::string& value, int index, bool throwOnFailure)
{
    check(Private::gPropSuite->propSetString(handle_, name, index, value.c_str()), name, throwOnFailure);
}

void PropertySet::propSetDouble(const char* name, double value, int index, bool throwOnFailure)
{
    check(Private::gPropSuite->propSetDouble(handle_, name, index, value), name, throwOnFailure);
}

void PropertySet::propSetInt(const char* name, int value, int index, bool throwOnFailure)
{
    check(Private::gPropSuite->propSetInt(handle_, name, index, value), name, throwOnFailure);
}

void* PropertySet::propGetPointer(const char* name, int index, bool throwOnFailure) const
{
    void* value = nullptr;
    OfxStatus status = Private::gPropSuite->propGetPointer(handle_, name, index, &value);
    check(status, name, throwOnFailure);
    return status == kOfxStatOK ? value : nullptr;
}

std::string PropertySet::propGetString(const char* name, int index, bool throwOnFailure) const
{
    char* value = nullptr;
    OfxStatus status = Private::gPropSuite->propGetString(handle_, name, index, &value);
    check(status, name, throwOnFailure);
    // The null test matters because std::string cannot be built from a null pointer. The text is
    // copied, so the result does not depend on how long the host keeps its buffer.
    return status == kOfxStatOK && value ? std::string(value) : std::string();
}

double PropertySet::propGetDouble(const char* name, int index, bool throwOnFailure) const
{
    double value = 0;
    OfxStatus status = Private::gPropSuite->propGetDouble(handle_, name, index, &value);
    check(status, name, throwOnFailure);
    return status == kOfxStatOK ? value : 0;
}

int PropertySet::propGetInt(const char* name, int index, bool throwOnFailure) const
{
    int value = 0;
    OfxStatus status = Private::gPropSuite->propGetInt(handle_, name, index, &value);
    check(status, name, throwOnFailure);
    return status == kOfxStatOK ? value : 0;
}

int PropertySet::propGetDimension(const char* name, bool throwOnFailure) const
{
    int count = 0;
    OfxStatus status = Private::gPropSuite->propGetDimension(handle_, name, &count);
    check(status, name, throwOnFailure);
    // A failed count reads as 0, so appendKnown makes no passes and renderScaleOf falls back to
    // full scale.
    return status == kOfxStatOK ? count : 0;
}

void PropertySet::propReset(const char* name)
{
    check(Private::gPropSuite->propReset(handle_, name), name, true);
}

// ---------------------------------------------------------------------------------------------------

const ImageEffectHostDescription* getImageEffectHostDescription()
{
    return gHostDescription.get();
}

void Private::loadAction()
{
    if (!gHost)
        throw Exception::HostInadequate("no host given to the plug-in");
    gPropSuite = fetchSuite<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
    gEffectSuite = fetchSuite<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
    gParamSuite = fetchSuite<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
    // Version 2 is tried first, because it adds persistent messages. Its struct begins with the
    // same message function as version 1, so one pointer can serve as both; only a host without
    // version 2 is asked for version 1.
    gMessageSuiteV2 = fetchSuite<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
    gMessageSuite = gMessageSuiteV2 ? reinterpret_cast<const OfxMessageSuiteV1*>(gMessageSuiteV2)
                                    : fetchSuite<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
    gMemorySuite = fetchSuite<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
    gThreadSuite = fetchSuite<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
    gInteractSuite = fetchSuite<OfxInteractSuiteV1>(kOfxInteractSuite, 1);
    // These three checks have to come before the reads below, whose getters call gPropSuite
    // directly.
    if (!gPropSuite)
        throw Exception::HostInadequate(kOfxPropertySuite);
    if (!gEffectSuite)
        throw Exception::HostInadequate(kOfxImageEffectSuite);
    if (!gParamSuite)
        throw Exception::HostInadequate(kOfxParameterSuite);

    PropertySet host(gHost->host);
    auto description = std::make_unique<ImageEffectHostDescription>();
    // These reads pass false, so a property the host lacks becomes 0, false or empty instead of
    // failing the load. A host that reports version 1.4 gives major 1 and minor 4; one that
    // reports nothing gives 0 and 0.
    description->APIVersionMajor = host.propGetInt(kOfxPropAPIVersion, 0, false);
    description->APIVersionMinor = host.propGetInt(kOfxPropAPIVersion, 1, false);
    description->hostName = host.propGetString(kOfxPropName, 0, false);
    description->hostLabel = host.propGetString(kOfxPropLabel, 0, false);
    description->hostIsBackground = host.propGetInt(kOfxImageEffectHostPropIsBackground, 0, false) != 0;
    description->supportsOverlays = host.propGetInt(kOfxImageEffectPropSupportsOverlays, 0, false) != 0;
    description->supportsMultiResolution = host.propGetInt(kOfxImageEffectPropSupportsMultiResolution, 0, false) != 0;
    description->supportsTiles = host.propGetInt(kOfxImageEffectPropSupportsTiles, 0, false) != 0;
    description->temporalClipAccess = host.propGetInt(kOfxImageEffectPropTemporalClipAccess, 0, false) != 0;
    description->supportsMultipleClipDepths =
        host.propGetInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0, false) != 0;
    description->supportsMultipleClipPARs = host.propGetInt(kOfxImageEffectPropSupportsMultipleClipPARs, 0, false) != 0;
    description->supportsStrChoice = host.propGetInt(kOfxParamHostPropSupportsStrChoice, 0, false) != 0;
    // Only the exact text "true" counts; a missing property or any other value means not
    // supported.
    description->supportsCudaRender = host.propGetString(kOfxImageEffectPropCudaRenderSupported, 0, false) == "true";
    description->supportsCudaStream = host.propGetString(kOfxImageEffectPropCudaStreamSupported, 0, false) == "true";
    appendKnown(description->supportedPixelDepths, host, kOfxImageEffectPropSupportedPixelDepths,
                mapBitDepthStringToEnum);
    appendKnown(description->supportedContexts, host, kOfxImageEffectPropSupportedContexts, mapContextStringToEnum);
    // Installed only once complete: if anything above throws, the previous description stays in
    // place.
    gHostDescription = std::move(description);
}

void Private::unloadAction()
{
    gHostDescription.reset();
}

}  // namespace OFX
