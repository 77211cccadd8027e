// The support layer's own parts that need no host: status names, exception texts and the entry points of
// a library that registers nothing.
#include <gtest/gtest.h>

#include "ofxsImageEffect.h"

// A library built on the support layer has to define this hook itself. Left empty it adds no
// factory, which is the state the entry point test below relies on.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

extern "C" int OfxGetNumberOfPlugins(void);
extern "C" OfxPlugin* OfxGetPlugin(int nth);

namespace {

TEST(Support, StatusExceptionsCarryTheirNames)
{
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
    // The last row's 4711 is no status the layer has a name for, so it takes the fallback text
    // while status() still returns the number unchanged.
    for (const auto& c : cases) {
        try {
            OFX::throwSuiteStatusException(c.status);
            // Reached only when the call returned, so a status that throws nothing cannot pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const OFX::Exception::Suite& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(Support, OutOfMemoryIsABadAllocReadingBadAllocation)
{
    try {
        OFX::throwSuiteStatusException(kOfxStatErrMemory);
        FAIL();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_NO_THROW(OFX::throwSuiteStatusException(kOfxStatOK));
    EXPECT_NO_THROW(OFX::throwSuiteStatusException(kOfxStatReplyDefault));
}

TEST(Support, UnknownEnumStringsAreRefused)
{
    EXPECT_EQ(OFX::mapBitDepthStringToEnum(kOfxBitDepthFloat), OFX::eBitDepthFloat);
    EXPECT_EQ(OFX::mapContextStringToEnum(kOfxImageEffectContextGeneral), OFX::eContextGeneral);
    // A string outside the known set throws; it is not mapped to some default enum value.
    EXPECT_THROW(OFX::mapPixelComponentStringToEnum("OfxImageComponentYUVA"), OFX::Exception::TypeRequest);
}

TEST(Support, ALibraryWithoutFactoriesOffersNoPlugins)
{
    EXPECT_EQ(OfxGetNumberOfPlugins(), 0);
    // With a count of 0 even index 0 is past the end, and it gets null just as a negative index
    // does.
    EXPECT_EQ(OfxGetPlugin(0), nullptr);
    EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

// A stand-in host with one image whose pixel depth the support layer does not know; it counts releases.
namespace fake {
int released = 0;
// Answers every string property asked for, whatever its name. The array is not const because the
// suite hands strings out as char*.
char depth[] = "OfxBitDepthUnheardOf";
OfxStatus getPointer(OfxPropertySetHandle, const char*, int, void** value)
{
    *value = nullptr;
    return kOfxStatOK;
}
OfxStatus getInt(OfxPropertySetHandle, const char*, int, int* value)
{
    *value = 0;
    return kOfxStatOK;
}
OfxStatus getDouble(OfxPropertySetHandle, const char*, int, double* value)
{
    *value = 1;
    return kOfxStatOK;
}
OfxStatus getString(OfxPropertySetHandle, const char*, int, char** value)
{
    *value = depth;
    return kOfxStatOK;
}
OfxStatus getImage(OfxImageClipHandle, OfxTime, const OfxRectD*, OfxPropertySetHandle* image)
{
    *image = reinterpret_cast<OfxPropertySetHandle>(&released);
    return kOfxStatOK;
}
OfxStatus releaseImage(OfxPropertySetHandle)
{
    ++released;
    return kOfxStatOK;
}
}  // namespace fake

TEST(Support, AnImageThatCannotBeReadIsStillReleased)
{
    // Value initialisation leaves the other suite functions null, so the code under test can call
    // only those assigned here.
    OfxPropertySuiteV1 props{};
    props.propGetPointer = fake::getPointer;
    props.propGetInt = fake::getInt;
    props.propGetDouble = fake::getDouble;
    props.propGetString = fake::getString;
    OfxImageEffectSuiteV1 effects{};
    effects.clipGetImage = fake::getImage;
    effects.clipReleaseImage = fake::releaseImage;
    OFX::Private::gPropSuite = &props;
    OFX::Private::gEffectSuite = &effects;

    const OFX::Clip clip("Source", nullptr, nullptr);
    EXPECT_THROW(clip.fetchImage(0), OFX::Exception::TypeRequest);
    // Exactly one release: the exception neither leaks the image nor gives it back twice.
    EXPECT_EQ(fake::released, 1);

    // Both suites are locals of this test, so the global pointers would dangle after it. The
    // checks above are EXPECTs, which let control reach this reset even when they fail.
    OFX::Private::gPropSuite = nullptr;
    OFX::Private::gEffectSuite = nullptr;
}

}  // namespace
