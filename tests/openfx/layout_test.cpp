// The binary layout of the C API on x86-64, against the numbers that follow from the standard's
// declarations (8-byte pointers, 4-byte ints, natural alignment). A real host or plug-in built from the
// standard's own headers must see the same offsets, or calls through the suites land on wrong functions.
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "ofxGPURender.h"
#include "ofxImageEffect.h"

extern "C" {
size_t c_size_of_host(void);
size_t c_size_of_plugin(void);
size_t c_size_of_property_suite(void);
size_t c_size_of_image_effect_suite(void);
size_t c_size_of_parameter_suite(void);
}

namespace {

TEST(OfxLayout, CoreStructs) {
  EXPECT_EQ(sizeof(OfxHost), 16u);
  EXPECT_EQ(offsetof(OfxHost, host), 0u);
  EXPECT_EQ(offsetof(OfxHost, fetchSuite), 8u);

  EXPECT_EQ(sizeof(OfxPlugin), 48u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginApi), 0u);
  EXPECT_EQ(offsetof(OfxPlugin, apiVersion), 8u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginIdentifier), 16u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMajor), 24u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMinor), 28u);
  EXPECT_EQ(offsetof(OfxPlugin, setHost), 32u);
  EXPECT_EQ(offsetof(OfxPlugin, mainEntry), 40u);
}

TEST(OfxLayout, GeometryTypes) {
  EXPECT_EQ(sizeof(OfxRectI), 16u);
  EXPECT_EQ(offsetof(OfxRectI, y1), 4u);
  EXPECT_EQ(offsetof(OfxRectI, x2), 8u);
  EXPECT_EQ(offsetof(OfxRectI, y2), 12u);
  EXPECT_EQ(sizeof(OfxRectD), 32u);
  EXPECT_EQ(offsetof(OfxRectD, y1), 8u);
  EXPECT_EQ(offsetof(OfxRectD, x2), 16u);
  EXPECT_EQ(offsetof(OfxRectD, y2), 24u);
  EXPECT_EQ(sizeof(OfxPointI), 8u);
  EXPECT_EQ(sizeof(OfxPointD), 16u);
  EXPECT_EQ(offsetof(OfxPointD, y), 8u);
  EXPECT_EQ(sizeof(OfxRangeI), 8u);
  EXPECT_EQ(sizeof(OfxRangeD), 16u);
  EXPECT_EQ(sizeof(OfxTime), 8u);
  EXPECT_EQ(sizeof(OfxStatus), 4u);
}

TEST(OfxLayout, PropertySuiteOrder) {
  EXPECT_EQ(sizeof(OfxPropertySuiteV1), 144u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetPointer), 0u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetString), 8u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetDouble), 16u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetInt), 24u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetPointerN), 32u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetStringN), 40u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetDoubleN), 48u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propSetIntN), 56u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetPointer), 64u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetString), 72u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDouble), 80u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetInt), 88u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetPointerN), 96u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetStringN), 104u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDoubleN), 112u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetIntN), 120u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propReset), 128u);
  EXPECT_EQ(offsetof(OfxPropertySuiteV1, propGetDimension), 136u);
}

TEST(OfxLayout, ImageEffectSuiteOrder) {
  EXPECT_EQ(sizeof(OfxImageEffectSuiteV1), 104u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, getPropertySet), 0u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, getParamSet), 8u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipDefine), 16u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipGetHandle), 24u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipGetPropertySet), 32u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipGetImage), 40u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipReleaseImage), 48u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, clipGetRegionOfDefinition), 56u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, abort), 64u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryAlloc), 72u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryFree), 80u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryLock), 88u);
  EXPECT_EQ(offsetof(OfxImageEffectSuiteV1, imageMemoryUnlock), 96u);
}

TEST(OfxLayout, ParameterSuiteOrder) {
  EXPECT_EQ(sizeof(OfxParameterSuiteV1), 144u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramDefine), 0u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetHandle), 8u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramSetGetPropertySet), 16u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetPropertySet), 24u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetValue), 32u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetValueAtTime), 40u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetDerivative), 48u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetIntegral), 56u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramSetValue), 64u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramSetValueAtTime), 72u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetNumKeys), 80u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetKeyTime), 88u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramGetKeyIndex), 96u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramDeleteKey), 104u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramDeleteAllKeys), 112u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramCopy), 120u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramEditBegin), 128u);
  EXPECT_EQ(offsetof(OfxParameterSuiteV1, paramEditEnd), 136u);
}

TEST(OfxLayout, SmallSuites) {
  EXPECT_EQ(sizeof(OfxMessageSuiteV1), 8u);
  EXPECT_EQ(sizeof(OfxMessageSuiteV2), 24u);
  EXPECT_EQ(offsetof(OfxMessageSuiteV2, setPersistentMessage), 8u);
  EXPECT_EQ(offsetof(OfxMessageSuiteV2, clearPersistentMessage), 16u);
  EXPECT_EQ(sizeof(OfxInteractSuiteV1), 24u);
  EXPECT_EQ(offsetof(OfxInteractSuiteV1, interactRedraw), 8u);
  EXPECT_EQ(offsetof(OfxInteractSuiteV1, interactGetPropertySet), 16u);
  EXPECT_EQ(sizeof(OfxMemorySuiteV1), 16u);
  EXPECT_EQ(offsetof(OfxMemorySuiteV1, memoryFree), 8u);
  EXPECT_EQ(sizeof(OfxMultiThreadSuiteV1), 72u);
  EXPECT_EQ(offsetof(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread), 24u);
  EXPECT_EQ(offsetof(OfxMultiThreadSuiteV1, mutexCreate), 32u);
  EXPECT_EQ(offsetof(OfxMultiThreadSuiteV1, mutexTryLock), 64u);
}

TEST(OfxLayout, CAgreesWithCxx) {
  EXPECT_EQ(c_size_of_host(), sizeof(OfxHost));
  EXPECT_EQ(c_size_of_plugin(), sizeof(OfxPlugin));
  EXPECT_EQ(c_size_of_property_suite(), sizeof(OfxPropertySuiteV1));
  EXPECT_EQ(c_size_of_image_effect_suite(), sizeof(OfxImageEffectSuiteV1));
  EXPECT_EQ(c_size_of_parameter_suite(), sizeof(OfxParameterSuiteV1));
}

// Numbers and strings a plug-in and a host exchange: a wrong one is silently a different status or an
// unknown name on the other side.
TEST(OfxLayout, StatusCodes) {
  const struct { int value, expected; } cases[] = {
      {kOfxStatOK, 0},           {kOfxStatFailed, 1},         {kOfxStatErrFatal, 2},
      {kOfxStatErrUnknown, 3},   {kOfxStatErrMissingHostFeature, 4}, {kOfxStatErrUnsupported, 5},
      {kOfxStatErrExists, 6},    {kOfxStatErrFormat, 7},      {kOfxStatErrMemory, 8},
      {kOfxStatErrBadHandle, 9}, {kOfxStatErrBadIndex, 10},   {kOfxStatErrValue, 11},
      {kOfxStatReplyYes, 12},    {kOfxStatReplyNo, 13},       {kOfxStatReplyDefault, 14},
      {kOfxStatErrImageFormat, 1000}, {kOfxStatGPUOutOfMemory, 1001}, {kOfxStatGPURenderFailed, 1002},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(OfxLayout, NamesWithIrregularValues) {
  const struct { const char* value; const char* expected; } cases[] = {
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
  for (const auto& c : cases) EXPECT_STREQ(c.value, c.expected);
}

}  // namespace
