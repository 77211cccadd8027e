// The support layer's own parts that need no host: status names, exception texts and the entry points of
// a library that registers nothing.
#include <gtest/gtest.h>

#include "ofxsImageEffect.h"

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

extern "C" int OfxGetNumberOfPlugins(void);
extern "C" OfxPlugin* OfxGetPlugin(int nth);

namespace {

TEST(Support, StatusExceptionsCarryTheirNames) {
  const struct {
    OfxStatus status;
    const char* text;
  } cases[] = {
      {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
      {kOfxStatErrValue, "kOfxStatErrValue"},
      {kOfxStatFailed, "kOfxStatFailed"},
      {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
      {4711, "unknown status"},
  };
  for (const auto& c : cases) {
    try {
      OFX::throwSuiteStatusException(c.status);
      ADD_FAILURE() << c.text;
    } catch (const OFX::Exception::Suite& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(Support, OutOfMemoryIsABadAllocReadingBadAllocation) {
  try {
    OFX::throwSuiteStatusException(kOfxStatErrMemory);
    FAIL();
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  EXPECT_NO_THROW(OFX::throwSuiteStatusException(kOfxStatOK));
  EXPECT_NO_THROW(OFX::throwSuiteStatusException(kOfxStatReplyDefault));
}

TEST(Support, UnknownEnumStringsAreRefused) {
  EXPECT_EQ(OFX::mapBitDepthStringToEnum(kOfxBitDepthFloat), OFX::eBitDepthFloat);
  EXPECT_EQ(OFX::mapContextStringToEnum(kOfxImageEffectContextGeneral), OFX::eContextGeneral);
  EXPECT_THROW(OFX::mapPixelComponentStringToEnum("OfxImageComponentYUVA"), OFX::Exception::TypeRequest);
}

TEST(Support, ALibraryWithoutFactoriesOffersNoPlugins) {
  EXPECT_EQ(OfxGetNumberOfPlugins(), 0);
  EXPECT_EQ(OfxGetPlugin(0), nullptr);
  EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

}  // namespace
