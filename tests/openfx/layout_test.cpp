// The binary layout of the C API on x86-64, against the numbers that follow from the standard's
// declarations (8-byte pointers, 4-byte ints, natural alignment). A real host or plug-in built from the
// standard's own headers must see the same offsets, or calls through the suites land on wrong functions.
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxPixels.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"

extern "C" {
// Compares what the compiler makes of the API headers with literal expectations: struct sizes,
// member offsets, status numbers and property strings. The first test walks one table of rows
// built by two macros, and the later tables follow the same pattern of actual value against
// expected value. The functions declared here are compiled as C and return their own sizeof
// results, so a header that reads differently in the two languages shows up as a mismatch. They
// need C linkage, or the linker would look for mangled C++ names.
size_t c_size_of_host(void);
size_t c_size_of_plugin(void);
size_t c_size_of_property_suite(void);
size_t c_size_of_image_effect_suite(void);
size_t c_size_of_parameter_suite(void);
}

namespace {

// One table row. The text goes into the failure message, since two bare numbers would not tell
// which struct or member is wrong.
struct Layout {
    const char* what;
    // Computed by the compiler from the included headers.
    std::size_t actual;
    // Written as a literal, so that a change in a header cannot shift both sides of the comparison
    // together.
    std::size_t expected;
};

// A macro because a type name cannot be passed to a function and is also needed as text.
// SIZE(OfxHost, 16) becomes the row "sizeof OfxHost", sizeof(OfxHost), 16.
#define SIZE(type, bytes)                                                                                              \
    Layout                                                                                                             \
    {                                                                                                                  \
        "sizeof " #type, sizeof(type), bytes                                                                           \
    }
// Neighbouring string literals join, so OFFSET(OfxHost, fetchSuite, 8) is labelled
// "OfxHost.fetchSuite" and holds the result of offsetof next to 8.
#define OFFSET(type, field, bytes)                                                                                     \
    Layout                                                                                                             \
    {                                                                                                                  \
#type "." #field, offsetof(type, field), bytes                                                                 \
    }

// Core structs, geometry types and every suite: sizes and the offset of each function, in order.
TEST(OfxLayout, SizesAndOffsets)
{
    // In OfxPlugin the pointer at 0 and the int at 8 end at 12; four bytes of padding bring the
    // next pointer to 16. The two version ints share 24 to 32, and two more pointers end at 48. A
    // suite is a run of 8-byte function pointers, so its size is 8 times their number: 18 in the
    // property suite give 144, 13 in the image effect suite 104. Size alone misses two swapped
    // functions, which is why offsets are listed as well. A function added to a suite needs a new
    // size and its own offset row.
    const Layout cases[] = {
        SIZE(OfxHost, 16),
        OFFSET(OfxHost, host, 0),
        OFFSET(OfxHost, fetchSuite, 8),
        SIZE(OfxPlugin, 48),
        OFFSET(OfxPlugin, pluginApi, 0),
        OFFSET(OfxPlugin, apiVersion, 8),
        OFFSET(OfxPlugin, pluginIdentifier, 16),
        OFFSET(OfxPlugin, pluginVersionMajor, 24),
        OFFSET(OfxPlugin, pluginVersionMinor, 28),
        OFFSET(OfxPlugin, setHost, 32),
        OFFSET(OfxPlugin, mainEntry, 40),
        SIZE(OfxRectI, 16),
        OFFSET(OfxRectI, y1, 4),
        OFFSET(OfxRectI, x2, 8),
        OFFSET(OfxRectI, y2, 12),
        SIZE(OfxRectD, 32),
        OFFSET(OfxRectD, y1, 8),
        OFFSET(OfxRectD, x2, 16),
        OFFSET(OfxRectD, y2, 24),
        SIZE(OfxPointI, 8),
        SIZE(OfxPointD, 16),
        OFFSET(OfxPointD, y, 8),
        SIZE(OfxRangeI, 8),
        SIZE(OfxRangeD, 16),
        SIZE(OfxRGBAColourB, 4),
        SIZE(OfxRGBAColourS, 8),
        SIZE(OfxRGBAColourF, 16),
        OFFSET(OfxRGBAColourF, a, 12),
        SIZE(OfxRGBAColourD, 32),
        SIZE(OfxRGBColourB, 3),
        SIZE(OfxRGBColourF, 12),
        SIZE(OfxProgressSuiteV1, 24),
        OFFSET(OfxProgressSuiteV1, progressEnd, 16),
        SIZE(OfxProgressSuiteV2, 24),
        SIZE(OfxTimeLineSuiteV1, 24),
        OFFSET(OfxTimeLineSuiteV1, getTimeBounds, 16),
        SIZE(OfxTime, 8),
        SIZE(OfxStatus, 4),
        SIZE(OfxPropertySuiteV1, 144),
        OFFSET(OfxPropertySuiteV1, propSetPointer, 0),
        OFFSET(OfxPropertySuiteV1, propSetString, 8),
        OFFSET(OfxPropertySuiteV1, propSetDouble, 16),
        OFFSET(OfxPropertySuiteV1, propSetInt, 24),
        OFFSET(OfxPropertySuiteV1, propSetPointerN, 32),
        OFFSET(OfxPropertySuiteV1, propSetStringN, 40),
        OFFSET(OfxPropertySuiteV1, propSetDoubleN, 48),
        OFFSET(OfxPropertySuiteV1, propSetIntN, 56),
        OFFSET(OfxPropertySuiteV1, propGetPointer, 64),
        OFFSET(OfxPropertySuiteV1, propGetString, 72),
        OFFSET(OfxPropertySuiteV1, propGetDouble, 80),
        OFFSET(OfxPropertySuiteV1, propGetInt, 88),
        OFFSET(OfxPropertySuiteV1, propGetPointerN, 96),
        OFFSET(OfxPropertySuiteV1, propGetStringN, 104),
        OFFSET(OfxPropertySuiteV1, propGetDoubleN, 112),
        OFFSET(OfxPropertySuiteV1, propGetIntN, 120),
        OFFSET(OfxPropertySuiteV1, propReset, 128),
        OFFSET(OfxPropertySuiteV1, propGetDimension, 136),
        SIZE(OfxImageEffectSuiteV1, 104),
        OFFSET(OfxImageEffectSuiteV1, getPropertySet, 0),
        OFFSET(OfxImageEffectSuiteV1, getParamSet, 8),
        OFFSET(OfxImageEffectSuiteV1, clipDefine, 16),
        OFFSET(OfxImageEffectSuiteV1, clipGetHandle, 24),
        OFFSET(OfxImageEffectSuiteV1, clipGetPropertySet, 32),
        OFFSET(OfxImageEffectSuiteV1, clipGetImage, 40),
        OFFSET(OfxImageEffectSuiteV1, clipReleaseImage, 48),
        OFFSET(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 56),
        OFFSET(OfxImageEffectSuiteV1, abort, 64),
        OFFSET(OfxImageEffectSuiteV1, imageMemoryAlloc, 72),
        OFFSET(OfxImageEffectSuiteV1, imageMemoryFree, 80),
        OFFSET(OfxImageEffectSuiteV1, imageMemoryLock, 88),
        OFFSET(OfxImageEffectSuiteV1, imageMemoryUnlock, 96),
        SIZE(OfxParameterSuiteV1, 144),
        OFFSET(OfxParameterSuiteV1, paramDefine, 0),
        OFFSET(OfxParameterSuiteV1, paramGetHandle, 8),
        OFFSET(OfxParameterSuiteV1, paramSetGetPropertySet, 16),
        OFFSET(OfxParameterSuiteV1, paramGetPropertySet, 24),
        OFFSET(OfxParameterSuiteV1, paramGetValue, 32),
        OFFSET(OfxParameterSuiteV1, paramGetValueAtTime, 40),
        OFFSET(OfxParameterSuiteV1, paramGetDerivative, 48),
        OFFSET(OfxParameterSuiteV1, paramGetIntegral, 56),
        OFFSET(OfxParameterSuiteV1, paramSetValue, 64),
        OFFSET(OfxParameterSuiteV1, paramSetValueAtTime, 72),
        OFFSET(OfxParameterSuiteV1, paramGetNumKeys, 80),
        OFFSET(OfxParameterSuiteV1, paramGetKeyTime, 88),
        OFFSET(OfxParameterSuiteV1, paramGetKeyIndex, 96),
        OFFSET(OfxParameterSuiteV1, paramDeleteKey, 104),
        OFFSET(OfxParameterSuiteV1, paramDeleteAllKeys, 112),
        OFFSET(OfxParameterSuiteV1, paramCopy, 120),
        OFFSET(OfxParameterSuiteV1, paramEditBegin, 128),
        OFFSET(OfxParameterSuiteV1, paramEditEnd, 136),
        SIZE(OfxMessageSuiteV1, 8),
        SIZE(OfxMessageSuiteV2, 24),
        OFFSET(OfxMessageSuiteV2, setPersistentMessage, 8),
        OFFSET(OfxMessageSuiteV2, clearPersistentMessage, 16),
        SIZE(OfxInteractSuiteV1, 24),
        OFFSET(OfxInteractSuiteV1, interactRedraw, 8),
        OFFSET(OfxInteractSuiteV1, interactGetPropertySet, 16),
        SIZE(OfxMemorySuiteV1, 16),
        OFFSET(OfxMemorySuiteV1, memoryFree, 8),
        SIZE(OfxMultiThreadSuiteV1, 72),
        OFFSET(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread, 24),
        OFFSET(OfxMultiThreadSuiteV1, mutexCreate, 32),
        OFFSET(OfxMultiThreadSuiteV1, mutexTryLock, 64),
    };
    // EXPECT lets the loop go on, so one run reports all rows that differ.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

#undef SIZE
#undef OFFSET

// Compares sizes only. The member offsets are checked on the C++ side above, so together the two
// tests tie the C view to the same numbers for these five structs.
TEST(OfxLayout, CAgreesWithCxx)
{
    EXPECT_EQ(c_size_of_host(), sizeof(OfxHost));
    EXPECT_EQ(c_size_of_plugin(), sizeof(OfxPlugin));
    EXPECT_EQ(c_size_of_property_suite(), sizeof(OfxPropertySuiteV1));
    EXPECT_EQ(c_size_of_image_effect_suite(), sizeof(OfxImageEffectSuiteV1));
    EXPECT_EQ(c_size_of_parameter_suite(), sizeof(OfxParameterSuiteV1));
}

// Numbers and strings a plug-in and a host exchange: a wrong one is silently a different status or an
// unknown name on the other side.
TEST(OfxLayout, StatusCodes)
{
    // The general codes run without a gap from 0 to 14, and the image effect codes start again at
    // 1000. A failure prints no name, but no expected number occurs twice, so it identifies the
    // row.
    const struct {
        int value, expected;
    } cases[] = {
        {kOfxStatOK, 0},
        {kOfxStatFailed, 1},
        {kOfxStatErrFatal, 2},
        {kOfxStatErrUnknown, 3},
        {kOfxStatErrMissingHostFeature, 4},
        {kOfxStatErrUnsupported, 5},
        {kOfxStatErrExists, 6},
        {kOfxStatErrFormat, 7},
        {kOfxStatErrMemory, 8},
        {kOfxStatErrBadHandle, 9},
        {kOfxStatErrBadIndex, 10},
        {kOfxStatErrValue, 11},
        {kOfxStatReplyYes, 12},
        {kOfxStatReplyNo, 13},
        {kOfxStatReplyDefault, 14},
        {kOfxStatErrImageFormat, 1000},
        {kOfxStatGPUOutOfMemory, 1001},
        {kOfxStatGPURenderFailed, 1002},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected);
}

// The usual value is the macro's name without its leading k, and several entries here break that
// pattern: the thumbnail name keeps the k, the viewport name loses "Size", and the field name
// loses "Image". Deriving such a string from its macro would give a name the other side does not
// know. The regular entries pin their exact spelling, such as "Persistant", which must not be
// corrected.
TEST(OfxLayout, NamesWithIrregularValues)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI"},
        {kOfxImageClipPropThumbnail, "kOfxImageClipPropThumbnail"},
        {kOfxParamPropUseHostOverlayHandle, "kOfxParamPropUseHostOverlayHandle"},
        {kOfxParamPropPersistant, "OfxParamPropPersistant"},
        {kOfxInteractPropViewportSize, "OfxInteractPropViewport"},
        {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied"},
        {kOfxImageFieldNone, "OfxFieldNone"},
        {kOfxPropKeySym, "kOfxPropKeySym"},
        {kOfxParamTypeStrChoice, "OfxParamTypeStrChoice"},
        {kOfxParamPropChoiceEnum, "OfxParamPropChoiceEnum"},
        {kOfxImageEffectPropCudaStream, "OfxImageEffectPropCudaStream"},
    };
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses, which may
    // differ for equal text.
    for (const auto& c : cases)
        EXPECT_STREQ(c.value, c.expected);
}

}  // namespace
