#pragma once
// The C++ support layer over the OpenFX C API: enums, exceptions, property sets and the host's suites.
// Every failure the host reports through a suite becomes an exception here; the action dispatcher turns
// exceptions back into status codes (see ofxsImageEffect.cpp).

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

namespace OFX {

enum ContextEnum {
    eContextNone,
    eContextGenerator,
    eContextFilter,
    eContextTransition,
    eContextPaint,
    eContextGeneral,
    eContextRetimer,
};

enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat };

enum PixelComponentEnum { ePixelComponentNone, ePixelComponentRGBA, ePixelComponentRGB, ePixelComponentAlpha };

enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };

enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper };

enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };

enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

namespace Message {
enum MessageTypeEnum { eMessageFatal, eMessageError, eMessageWarning, eMessageMessage, eMessageLog, eMessageQuestion };
enum MessageReplyEnum { eMessageReplyOK, eMessageReplyYes, eMessageReplyNo, eMessageReplyFailed };
}  // namespace Message

namespace Exception {

// A suite call returned a failure status; what() is the status's name, e.g. "kOfxStatErrUnsupported".
class Suite : public std::exception {
public:
    explicit Suite(OfxStatus status);
    OfxStatus status() const noexcept { return status_; }
    const char* what() const noexcept override { return name_.c_str(); }

private:
    OfxStatus status_;
    std::string name_;
};

// A property the host does not know; what() is the property's name.
class PropertyUnknownToHost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host refused a property value or type; what() is the property's name.
class PropertyValueIllegalToHost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host lacks a suite or feature the plug-in requires; what() names it.
class HostInadequate : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parameter or clip fetched as a type it is not; what() names it.
class TypeRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Out of memory: a std::bad_alloc whose text reads "bad allocation" on every platform, so that messages
// built from it do not depend on the standard library.
class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace Exception

// The name of a status code ("kOfxStatOK", "kOfxStatErrValue", ...); "unknown status" for others.
const char* mapStatusToString(OfxStatus status);

// Throws for every status but kOfxStatOK and kOfxStatReplyDefault: kOfxStatErrMemory as OutOfMemory,
// the others as Exception::Suite.
void throwSuiteStatusException(OfxStatus status);

// A property set of the host: typed getters and setters that throw on failure unless told not to.
class PropertySet {
public:
    PropertySet(OfxPropertySetHandle handle = nullptr) : handle_(handle) {}
    OfxPropertySetHandle propSetHandle() const { return handle_; }

    void propSetPointer(const char* name, void* value, int index = 0, bool throwOnFailure = true);
    void propSetString(const char* name, const std::string& value, int index = 0, bool throwOnFailure = true);
    void propSetDouble(const char* name, double value, int index = 0, bool throwOnFailure = true);
    void propSetInt(const char* name, int value, int index = 0, bool throwOnFailure = true);

    void* propGetPointer(const char* name, int index = 0, bool throwOnFailure = true) const;
    std::string propGetString(const char* name, int index = 0, bool throwOnFailure = true) const;
    double propGetDouble(const char* name, int index = 0, bool throwOnFailure = true) const;
    int propGetInt(const char* name, int index = 0, bool throwOnFailure = true) const;

    int propGetDimension(const char* name, bool throwOnFailure = true) const;
    void propReset(const char* name);

private:
    OfxPropertySetHandle handle_;
};

// What the host said about itself at load; fields the host does not report keep their defaults.
struct ImageEffectHostDescription {
    int APIVersionMajor = 1;
    int APIVersionMinor = 0;
    std::string hostName;
    std::string hostLabel;
    bool hostIsBackground = false;
    bool supportsOverlays = false;
    bool supportsMultiResolution = false;
    bool supportsTiles = false;
    bool temporalClipAccess = false;
    bool supportsMultipleClipDepths = false;
    bool supportsMultipleClipPARs = false;
    bool supportsStrChoice = false;
    bool supportsCudaRender = false;
    bool supportsCudaStream = false;
    std::vector<BitDepthEnum> supportedPixelDepths;
    std::vector<ContextEnum> supportedContexts;
};

// Valid between the load and unload actions.
const ImageEffectHostDescription* getImageEffectHostDescription();

// String values of the enums, and back; an unknown string throws Exception::TypeRequest.
const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapContextStringToEnum(const std::string& text);
const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapBitDepthStringToEnum(const std::string& text);
const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& text);
InstanceChangeReason mapInstanceChangedReasonStringToEnum(const std::string& text);

namespace Private {
// The host and its suites, fetched at load. The message suite is V2 when the host has it, else V1 (the
// first member of both has the same layout).
extern OfxHost* gHost;
extern const OfxPropertySuiteV1* gPropSuite;
extern const OfxImageEffectSuiteV1* gEffectSuite;
extern const OfxParameterSuiteV1* gParamSuite;
extern const OfxMessageSuiteV1* gMessageSuite;
// Null when the host offers only the first version (no persistent messages).
extern const OfxMessageSuiteV2* gMessageSuiteV2;
extern const OfxMemorySuiteV1* gMemorySuite;
extern const OfxMultiThreadSuiteV1* gThreadSuite;
extern const OfxInteractSuiteV1* gInteractSuite;

void loadAction();
void unloadAction();
}  // namespace Private

}  // namespace OFX
