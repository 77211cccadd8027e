/* Image effects written directly on the OpenFX C API, as a plug-in author without the support layer
   writes them; the host and the renderer must run them as the standard says.
   - invert.byte, invert.float, invert.any: colour inverted, alpha kept; each supports the pixel depths its
     name says ("any" takes bytes, shorts and floats and asks for shorts in its clip preferences);
   - rect: paints a white rectangle of alpha 0.5 whose corner and size have normalised defaults;
   - identity: multiplies colour by "amount" and calls itself an identity of its source at amount 1
     (general context only); its region of definition is the source's, less "crop" pixels on each side;
   - matte: general context with a mandatory second input clip "Matte";
   - fail: reports "out of memory" through the message suite and returns success without rendering, as an
     effect does whose render threw;
   - notice: reports an error while its instance is made ("its list could not be read"), then renders as
     the invert effects do, as an effect does that can work without what it failed to read.
   A test may watch every action with its arguments through ctest_observe, and what OfxSetHost received
   through ctest_set_host. */
#include <string.h>

#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMessage.h"

/* Receives the raw action name and the host's own property sets; out may still be changed by the
   effect after the call. */
typedef void (*Observer)(const char* action, OfxPropertySetHandle in, OfxPropertySetHandle out);
/* One observer serves the whole library, so it sees the actions of all the effects in it and of
   the rect overlay. While it is NULL nothing is reported. */
static Observer gObserver;

/* Replaces the observer set before; NULL stops the reports. */
OfxExport void ctest_observe(Observer observer)
{
    gObserver = observer;
}

/* Shared by all the plug-ins of this binary: each has setHost as its setter, so the last host
   given wins. The suites below are filled from it by the load action, and describing or rendering
   before that would go through NULL pointers. */
static OfxHost* gHost;
static const OfxPropertySuiteV1* gProp;
static const OfxImageEffectSuiteV1* gEffect;
static const OfxParameterSuiteV1* gParam;
/* The only suite the load action does without, so each use tests it for NULL first. */
static const OfxMessageSuiteV1* gMessage;

/* The values index kIds and gPlugins, so a new kind goes before KIND_COUNT and at the same
   position in both tables. */
enum Kind { INVERT_BYTE, INVERT_FLOAT, INVERT_ANY, RECT, IDENTITY, MATTE, FAIL, NOTICE, KIND_COUNT };

static const char* const kIds[KIND_COUNT] = {"org.vantelor.test.c.invert.byte", "org.vantelor.test.c.invert.float",
                                             "org.vantelor.test.c.invert.any",  "org.vantelor.test.c.rect",
                                             "org.vantelor.test.c.identity",    "org.vantelor.test.c.matte",
                                             "org.vantelor.test.c.fail",        "org.vantelor.test.c.notice"};

static void setHost(OfxHost* host)
{
    gHost = host;
}

static int is(const char* a, const char* b)
{
    return strcmp(a, b) == 0;
}

/* Needs gEffect, so it can be called only once the load action has succeeded. */
static OfxPropertySetHandle effectProps(OfxImageEffectHandle effect)
{
    OfxPropertySetHandle props = NULL;
    gEffect->getPropertySet(effect, &props);
    return props;
}

/* Fills the properties that do not depend on a context. The clips and parameters follow in
   describeInContext. */
static OfxStatus describe(enum Kind kind, OfxImageEffectHandle effect)
{
    OfxPropertySetHandle props = effectProps(effect);
    gProp->propSetString(props, kOfxPropLabel, 0, kIds[kind]);
    if (kind == IDENTITY || kind == MATTE) {
        gProp->propSetString(props, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextGeneral);
    } else {
        gProp->propSetString(props, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    }
    /* The next free index of the depth list. Each supported depth takes one, so the list has no
       gaps: INVERT_ANY sets byte at 0, short at 1 and float at 2, while RECT sets float at 0. */
    int depth = 0;
    if (kind != INVERT_FLOAT && kind != RECT)
        gProp->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, depth++, kOfxBitDepthByte);
    if (kind == INVERT_ANY)
        gProp->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, depth++, kOfxBitDepthShort);
    if (kind != INVERT_BYTE)
        gProp->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, depth++, kOfxBitDepthFloat);
    return kOfxStatOK;
}

/* RGBA is the only layout offered, and fetch turns down an image with any other, since the pixel
   arithmetic counts on four components. */
static void defineClip(OfxImageEffectHandle effect, const char* name)
{
    OfxPropertySetHandle props = NULL;
    gEffect->clipDefine(effect, name, &props);
    gProp->propSetString(props, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
}

/* The defaults are fractions of the project size, which the host turns into canonical coordinates.
   In a project of 100 x 80 at the origin, the rect's corner (0.25, 0.5) becomes (25, 40) and its
   size (0.5, 0.25) becomes (50, 20), so it covers 25 to 75 across and 40 to 60 up. */
static void defineDouble2D(OfxParamSetHandle params, const char* name, double x, double y, const char* type)
{
    OfxPropertySetHandle props = NULL;
    gParam->paramDefine(params, kOfxParamTypeDouble2D, name, &props);
    gProp->propSetString(props, kOfxParamPropDoubleType, 0, type);
    gProp->propSetString(props, kOfxParamPropDefaultCoordinateSystem, 0, kOfxParamCoordinatesNormalised);
    gProp->propSetDouble(props, kOfxParamPropDefault, 0, x);
    gProp->propSetDouble(props, kOfxParamPropDefault, 1, y);
}

static OfxStatus describeInContext(enum Kind kind, OfxImageEffectHandle effect)
{
    defineClip(effect, kOfxImageEffectOutputClipName);
    defineClip(effect, kOfxImageEffectSimpleSourceClipName);
    /* The clip is mandatory because its optional property is left at the standard's default of 0. */
    if (kind == MATTE)
        defineClip(effect, "Matte");
    OfxParamSetHandle params = NULL;
    gEffect->getParamSet(effect, &params);
    if (kind == RECT) {
        /* The corner is a position and the size a distance, hence the two types: only an absolute
           position takes the project's offset into account. */
        defineDouble2D(params, "corner", 0.25, 0.5, kOfxParamDoubleTypeXYAbsolute);
        defineDouble2D(params, "size", 0.5, 0.25, kOfxParamDoubleTypeXY);
    }
    if (kind == IDENTITY) {
        OfxPropertySetHandle props = NULL;
        gParam->paramDefine(params, kOfxParamTypeDouble, "amount", &props);
        gProp->propSetDouble(props, kOfxParamPropDefault, 0, 1.0);
        /* Given no default, so it starts at the standard's 0 and the region of definition is left
           to the host. */
        gParam->paramDefine(params, kOfxParamTypeDouble, "crop", &props);
    }
    return kOfxStatOK;
}

/* Reads one component of a parameter, and gives 0 when the effect has no parameter of that name.
   Render relies on this: it asks for "corner" and "size" whatever the kind. */
static double paramDouble(OfxImageEffectHandle effect, const char* name, int index)
{
    OfxParamSetHandle params = NULL;
    OfxParamHandle param = NULL;
    double v[2] = {0, 0};
    gEffect->getParamSet(effect, &params);
    if (gParam->paramGetHandle(params, name, &param, NULL) != kOfxStatOK)
        return 0;
    /* The call is variadic: a Double2D fills both values, while a Double takes only the first
       pointer and leaves v[1] at 0. */
    gParam->paramGetValue(param, &v[0], &v[1]);
    return v[index];
}

/* "any" asks for shorts; the others leave the host's proposal. */
static OfxStatus clipPreferences(enum Kind kind, OfxPropertySetHandle out)
{
    if (kind != INVERT_ANY)
        return kOfxStatReplyDefault;
    /* The property name is two string literals joined by the compiler: the prefix and the clip's
       name. Both clips are set to the same depth because render refuses a source and an output
       that differ. */
    gProp->propSetString(out, kOfxImageClipPropDepth_ kOfxImageEffectOutputClipName, 0, kOfxBitDepthShort);
    gProp->propSetString(out, kOfxImageClipPropDepth_ kOfxImageEffectSimpleSourceClipName, 0, kOfxBitDepthShort);
    return kOfxStatOK;
}

/* Shrinks the source's region by "crop" on each side: a source of 0 to 100 by 0 to 80 with a crop
   of 10 gives 10 to 90 by 10 to 70. With no crop, and for the other kinds, the host works out its
   default. */
static OfxStatus regionOfDefinition(enum Kind kind, OfxImageEffectHandle effect, OfxPropertySetHandle out)
{
    OfxImageClipHandle clip = NULL;
    OfxRectD rod;
    const double crop = kind == IDENTITY ? paramDouble(effect, "crop", 0) : 0;
    if (crop == 0)
        return kOfxStatReplyDefault;
    gEffect->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &clip, NULL);
    gEffect->clipGetRegionOfDefinition(clip, 0, &rod);
    rod.x1 += crop;
    rod.y1 += crop;
    rod.x2 -= crop;
    rod.y2 -= crop;
    /* Passes the struct as an array of four doubles, which works because x1, y1, x2 and y2 follow
       one another in that order. */
    gProp->propSetDoubleN(out, kOfxImageEffectPropRegionOfDefinition, 4, &rod.x1);
    return kOfxStatOK;
}

static OfxStatus isIdentity(enum Kind kind, OfxImageEffectHandle effect, OfxPropertySetHandle out)
{
    /* The exact comparison is sound for the default, which is set to 1.0 and can be held exactly;
       an amount of 0.999 is rendered. */
    if (kind != IDENTITY || paramDouble(effect, "amount", 0) != 1.0)
        return kOfxStatReplyDefault;
    gProp->propSetString(out, kOfxPropName, 0, kOfxImageEffectSimpleSourceClipName);
    return kOfxStatOK;
}

/* What the pixel functions need to know of a fetched image. The host owns the pixels, and data is
   valid only until the handle is released. */
struct Image {
    OfxPropertySetHandle handle;
    char* data;
    /* In pixels, with x2 and y2 just outside the image. The origin need not be 0, so x1 and y1 are
       subtracted before addressing. */
    OfxRectI bounds;
    /* The step from one row to the next, which the standard lets be padded or negative, so it is
       never worked out from the width. */
    int rowBytes;
    int depth; /* bytes per component */
};

/* Returns 1 if the image can be worked on. A result of 0 may still leave a handle to release, when
   the image came but its format does not fit, so the caller sets the handle to NULL first and
   tests that, not the result, when cleaning up. */
static int fetch(OfxImageEffectHandle effect, const char* clipName, OfxTime time, struct Image* image)
{
    OfxImageClipHandle clip = NULL;
    char *depth = NULL, *components = NULL;
    void* data = NULL;
    if (gEffect->clipGetHandle(effect, clipName, &clip, NULL) != kOfxStatOK)
        return 0;
    if (gEffect->clipGetImage(clip, time, NULL, &image->handle) != kOfxStatOK)
        return 0;
    gProp->propGetPointer(image->handle, kOfxImagePropData, 0, &data);
    gProp->propGetIntN(image->handle, kOfxImagePropBounds, 4, &image->bounds.x1);
    gProp->propGetInt(image->handle, kOfxImagePropRowBytes, 0, &image->rowBytes);
    gProp->propGetString(image->handle, kOfxImageEffectPropPixelDepth, 0, &depth);
    gProp->propGetString(image->handle, kOfxImageEffectPropComponents, 0, &components);
    image->data = (char*)data;
    /* An unknown depth becomes 0, which the return below turns into a failure. */
    image->depth = is(depth, kOfxBitDepthByte)    ? 1
                   : is(depth, kOfxBitDepthShort) ? 2
                   : is(depth, kOfxBitDepthFloat) ? 4
                                                  : 0;
    return image->data && image->depth && is(components, kOfxImageComponentRGBA);
}

/* Component c of pixel (x, y) as 0..1, and back. */
static double getValue(const struct Image* image, int x, int y, int c)
{
    /* For a float image with its origin at 0 and rows of 128 bytes, component 3 of pixel (2, 1)
       lies at 1 * 128 + (2 * 4 + 3) * 4 = 172 bytes. */
    const char* p = image->data + (long)(y - image->bounds.y1) * image->rowBytes +
                    ((long)(x - image->bounds.x1) * 4 + c) * image->depth;
    if (image->depth == 1)
        return *(const unsigned char*)p / 255.0;
    if (image->depth == 2)
        return *(const unsigned short*)p / 65535.0;
    return *(const float*)p;
}

static void setValue(const struct Image* image, int x, int y, int c, double v)
{
    char* p = image->data + (long)(y - image->bounds.y1) * image->rowBytes +
              ((long)(x - image->bounds.x1) * 4 + c) * image->depth;
    /* Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest step: 0.5
       gives 127.5 + 0.5 = 128. Inverting a byte of 200 gives 55 in the same way. */
    if (image->depth == 1)
        *(unsigned char*)p = (unsigned char)(v * 255.0 + 0.5);
    else if (image->depth == 2)
        *(unsigned short*)p = (unsigned short)(v * 65535.0 + 0.5);
    else
        *(float*)p = (float)v;
}

/* Fetches both images, writes each pixel of the render window, and releases what it fetched on
   success and on a format error alike. */
static OfxStatus render(enum Kind kind, OfxImageEffectHandle effect, OfxPropertySetHandle in)
{
    OfxTime time = 0;
    OfxRectI window;
    struct Image source, output;
    OfxStatus status = kOfxStatOK;
    /* Returns before any image is fetched, so the output stays as the host handed it over and the
       message is the only sign of failure. */
    if (kind == FAIL) {
        if (gMessage)
            gMessage->message(effect, kOfxMessageError, "", "out of memory");
        return kOfxStatOK;
    }
    gProp->propGetDouble(in, kOfxPropTime, 0, &time);
    gProp->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, &window.x1);
    /* Must come before the fetches: if the source fails, the output is not fetched at all, and the
       cleanup below would otherwise read an unset handle. */
    source.handle = output.handle = NULL;
    if (!fetch(effect, kOfxImageEffectSimpleSourceClipName, time, &source) ||
        !fetch(effect, kOfxImageEffectOutputClipName, time, &output) || source.depth != output.depth) {
        status = kOfxStatErrImageFormat;
    } else {
        const double amount = kind == IDENTITY ? paramDouble(effect, "amount", 0) : 1;
        /* For kinds without these parameters all four values are 0 and go unused. */
        const double x1 = paramDouble(effect, "corner", 0), y1 = paramDouble(effect, "corner", 1);
        const double x2 = x1 + paramDouble(effect, "size", 0), y2 = y1 + paramDouble(effect, "size", 1);
        for (int y = window.y1; y < window.y2; ++y)
            for (int x = window.x1; x < window.x2; ++x) {
                /* Tests the pixel's centre, with the far edges left out: a rectangle from 2 to 6
                   covers pixels 2 to 5, whose centres run from 2.5 to 5.5. */
                const int inside = x + 0.5 >= x1 && x + 0.5 < x2 && y + 0.5 >= y1 && y + 0.5 < y2;
                for (int c = 0; c < 4; ++c) {
                    const double v = getValue(&source, x, y, c);
                    double result = v;
                    /* RECT sets all four components inside and copies the source outside. The last
                       branch serves the invert kinds, MATTE and NOTICE, and skips alpha, which
                       keeps the value result started with. The matte clip is not read. */
                    if (kind == RECT)
                        result = inside ? (c == 3 ? 0.5 : 1.0) : v;
                    else if (kind == IDENTITY)
                        result = c == 3 ? v : v * amount;
                    else if (c != 3)
                        result = 1.0 - v;
                    setValue(&output, x, y, c, result);
                }
            }
    }
    if (source.handle)
        gEffect->clipReleaseImage(source.handle);
    if (output.handle)
        gEffect->clipReleaseImage(output.handle);
    return status;
}

/* The common entry point behind all the plug-ins. The load action must come first, as it fetches
   the suites the other handlers use; actions not handled here get the default reply. */
static OfxStatus entry(enum Kind kind, const char* action, const void* handle, OfxPropertySetHandle in,
                       OfxPropertySetHandle out)
{
    OfxImageEffectHandle effect = (OfxImageEffectHandle)handle;
    if (!action)
        return kOfxStatErrBadHandle;
    /* Called before the action is handled, so an observer sees out as the host prepared it,
       without the effect's answers, and also sees actions the effect leaves to the host. */
    if (gObserver)
        gObserver(action, in, out);
    if (is(action, kOfxActionLoad)) {
        if (!gHost)
            return kOfxStatErrMissingHostFeature;
        gProp = gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1);
        gEffect = gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1);
        gParam = gHost->fetchSuite(gHost->host, kOfxParameterSuite, 1);
        gMessage = gHost->fetchSuite(gHost->host, kOfxMessageSuite, 1);
        return gProp && gEffect && gParam ? kOfxStatOK : kOfxStatErrMissingHostFeature;
    }
    /* Without a message suite, and for the other kinds, this action falls through to the default
       reply, which also lets the instance be made. */
    if (is(action, kOfxActionCreateInstance) && kind == NOTICE && gMessage) {
        gMessage->message(effect, kOfxMessageError, "", "its list could not be read");
        return kOfxStatOK;
    }
    if (is(action, kOfxActionDescribe))
        return describe(kind, effect);
    if (is(action, kOfxImageEffectActionDescribeInContext))
        return describeInContext(kind, effect);
    if (is(action, kOfxImageEffectActionGetClipPreferences))
        return clipPreferences(kind, out);
    if (is(action, kOfxImageEffectActionGetRegionOfDefinition))
        return regionOfDefinition(kind, effect, out);
    if (is(action, kOfxImageEffectActionIsIdentity))
        return isIdentity(kind, effect, out);
    if (is(action, kOfxImageEffectActionRender))
        return render(kind, effect, in);
    return kOfxStatReplyDefault;
}

/* The overlay of the rect effect does nothing but let a test watch the interact actions. */
static OfxStatus overlayEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    (void)handle;
    if (!action)
        return kOfxStatErrBadHandle;
    if (gObserver)
        gObserver(action, in, out);
    /* Pen and key actions get the default reply, so the overlay does not claim them from the host. */
    return is(action, kOfxActionDescribe) || is(action, kOfxActionCreateInstance) ? kOfxStatOK : kOfxStatReplyDefault;
}

/* Adds the overlay to the descriptor and then lets entry handle the action as for the other kinds.
   The NULL test is needed here because the name is compared before entry can check it. */
static OfxStatus rectEntry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    if (action && is(action, kOfxActionDescribe)) {
        gProp->propSetPointer(effectProps((OfxImageEffectHandle)handle), kOfxImageEffectPluginPropOverlayInteractV1, 0,
                              (void*)overlayEntry);
    }
    return entry(RECT, action, handle, in, out);
}

/* An OpenFX entry point is not told which plug-in it is called for, so each kind needs a function
   of its own that passes the kind on. */
#define ENTRY(name, kind)                                                                                              \
    static OfxStatus name(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out)   \
    {                                                                                                                  \
        return entry(kind, action, handle, in, out);                                                                   \
    }
/* RECT is absent because rectEntry, written out above, already does this job for it. */
ENTRY(invertByteEntry, INVERT_BYTE)
ENTRY(invertFloatEntry, INVERT_FLOAT)
ENTRY(invertAnyEntry, INVERT_ANY)
ENTRY(identityEntry, IDENTITY)
ENTRY(matteEntry, MATTE)
ENTRY(failEntry, FAIL)
ENTRY(noticeEntry, NOTICE)

static OfxPlugin gPlugins[KIND_COUNT] = {
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, invertByteEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, invertFloatEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, invertAnyEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, rectEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, identityEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, matteEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, failEntry},
    {kOfxImageEffectPluginApi, 1, NULL, 1, 0, setHost, noticeEntry},
};

/* The host OfxSetHost received, and the order of the last OfxSetHost and OfxGetNumberOfPlugins calls. */
static const OfxHost* gSetHost;
/* One counter numbers both kinds of call, so their order can be compared, and 0 means not called
   yet. OfxSetHost then the count gives 1 and 2, so the host came first; the other way round gives
   2 and 1. */
static int gCalls, gSetHostCall, gCountCall;

/* Only records the host for the test. The effects work with the one that setHost receives, so this
   call alone does not let them load. */
OfxExport OfxStatus OfxSetHost(const OfxHost* host)
{
    gSetHost = host;
    gSetHostCall = ++gCalls;
    return kOfxStatOK;
}

/* The host of the last OfxSetHost call, or NULL; `before` tells whether it came before the plug-ins were
   last counted. */
OfxExport const OfxHost* ctest_set_host(int* before)
{
    *before = gSetHostCall != 0 && gSetHostCall < gCountCall;
    return gSetHost;
}

OfxExport int OfxGetNumberOfPlugins(void)
{
    gCountCall = ++gCalls;
    return KIND_COUNT;
}

/* Gives a pointer to static storage, which the caller must not free, or NULL for an index outside
   the table. */
OfxExport OfxPlugin* OfxGetPlugin(int nth)
{
    if (nth < 0 || nth >= KIND_COUNT)
        return NULL;
    /* Filled in here because C does not accept an element of another array as a static
       initialiser; the table holds NULL until then. */
    gPlugins[nth].pluginIdentifier = kIds[nth];
    return &gPlugins[nth];
}
