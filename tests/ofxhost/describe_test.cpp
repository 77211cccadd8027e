/*
 * Checks the gain effect's descriptors as a host reads them: first the properties of the effect as
 * a whole, then its clips and parameters in the filter context. Each test builds its own host, so
 * a changed HostConfig does not reach the others. The last two tests change it: one gives the host
 * another name, and the other takes away string choices and optional properties, then drives a
 * live instance to show that option ids still work in both directions.
 */
#include <gtest/gtest.h>

#include "gain_fixture.h"
#include "ofxGPURender.h"
#include "standard_tables.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {
namespace {

using testing::GainHost;
using Strings = std::vector<std::string>;

// Lists are compared whole, so an extra, missing or reordered entry fails as well as a wrong one.
TEST(Describe, EffectPropertiesComeThroughTheSupportLayer)
{
    GainHost h;
    PropertySet& props = h.plugin().describe().props();
    EXPECT_EQ(props.get_string(kOfxPropLabel), "Test Gain");
    EXPECT_EQ(props.get_string(kOfxPropShortLabel), "Gain");
    EXPECT_EQ(props.get_string(kOfxPropLongLabel), "Test Gain Effect");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(props.get_int(kOfxPropVersion, i), i + 1);
    // A separate text that need not follow the numbers: the version above is 1, 2, 3, 4.
    EXPECT_EQ(props.get_string(kOfxPropVersionLabel), "1.2.3");
    EXPECT_EQ(props.get_string(kOfxImageEffectPluginPropGrouping), "Test");
    EXPECT_EQ(props.get_strings(kOfxImageEffectPropSupportedContexts),
              (Strings{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(props.get_strings(kOfxImageEffectPropSupportedPixelDepths), Strings{kOfxBitDepthFloat});
    EXPECT_EQ(props.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    EXPECT_EQ(props.get_string(kOfxImageEffectPropCudaRenderSupported), "true");
    EXPECT_EQ(props.get_string(kOfxImageEffectPropCudaStreamSupported), "true");
    EXPECT_EQ(props.get_int(kOfxImageEffectPropSupportsTiles), 0);
    // Only its presence can be checked, since the value is an address inside the loaded binary.
    EXPECT_NE(props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);
}

TEST(Describe, AnUnsupportedContextIsRefused)
{
    GainHost h;
    try {
        // The effect lists only the filter and general contexts, so a generator must be turned
        // down.
        h.plugin().describe_in_context(kOfxImageEffectContextGenerator);
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
    }
}

TEST(Describe, ClipsAndParametersInContext)
{
    GainHost h;
    Effect& desc = h.plugin().describe_in_context(kOfxImageEffectContextFilter);
    // With the count fixed at two, finding both names below also proves there is no other clip.
    ASSERT_EQ(desc.clips().size(), 2u);
    for (const char* name : {"Source", "Output"})
        EXPECT_EQ(desc.clip(name)->props().get_strings(kOfxImageEffectPropSupportedComponents),
                  Strings{kOfxImageComponentRGBA});

    Strings names;
    for (const auto& param : desc.params())
        names.push_back(param->name());
    // The page "main" and the group "controls" count as parameters too, so they stand in the list
    // with the others.
    EXPECT_EQ(names, (Strings{"main", "controls", "gain", "repeat", "invert", "channels", "precision", "center",
                              "dragging", "history", "fault", "say", "host", "reset", "trigger"}));

    PropertySet& gain = desc.param("gain")->props();
    EXPECT_EQ(gain.get_string(kOfxParamPropType), kOfxParamTypeDouble);
    EXPECT_EQ(gain.get_string(kOfxPropLongLabel), "Channel Gain");
    EXPECT_EQ(gain.get_string(kOfxParamPropHint), "Multiplies the colour channels");
    EXPECT_EQ(gain.get_double(kOfxParamPropDefault), 1.0);
    EXPECT_EQ(gain.get_double(kOfxParamPropMin), 0.0);
    EXPECT_EQ(gain.get_double(kOfxParamPropMax), 10.0);
    // The slider stops at 4, while the hard limit above still allows values up to 10.
    EXPECT_EQ(gain.get_double(kOfxParamPropDisplayMax), 4.0);
    EXPECT_EQ(gain.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
    EXPECT_EQ(gain.get_string(kOfxParamPropParent), "controls");

    EXPECT_EQ(desc.param("repeat")->props().get_int(kOfxParamPropMax), 4);
    EXPECT_EQ(desc.param("invert")->props().get_int(kOfxParamPropAnimates), 0);
    EXPECT_EQ(desc.param("channels")->props().get_strings(kOfxParamPropChoiceOption), (Strings{"All", "Red"}));
    PropertySet& precision = desc.param("precision")->props();
    // The ids and the labels are parallel lists: "half" is shown as "Half". The default below is
    // an id, not a label or an index.
    EXPECT_EQ(precision.get_strings(kOfxParamPropChoiceEnum), (Strings{"half", "full"}));
    EXPECT_EQ(precision.get_strings(kOfxParamPropChoiceOption), (Strings{"Half", "Full"}));
    EXPECT_EQ(precision.get_string(kOfxParamPropDefault), "full");
    EXPECT_EQ(precision.get_int(kOfxParamPropPersistant), 0);
    PropertySet& center = desc.param("center")->props();
    // Index 1 is the y component; normalised, 0.5 is half the project's height.
    EXPECT_EQ(center.get_double(kOfxParamPropDefault, 1), 0.5);
    EXPECT_EQ(center.get_string(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
    EXPECT_EQ(desc.param("dragging")->props().get_int(kOfxParamPropSecret), 1);
    EXPECT_EQ(desc.param("say")->props().get_int(kOfxParamPropSecret), 0);
    EXPECT_EQ(desc.param("trigger")->props().get_int(kOfxParamPropEnabled), 0);
    EXPECT_EQ(desc.param("main")->props().get_strings(kOfxParamPropPageChild),
              (Strings{"gain", "repeat", "invert", "channels", "precision", "center", "reset"}));
}

TEST(Describe, TheHostNameReachesThePlugin)
{
    HostConfig config;
    config.name = "DaVinciResolveLite";
    testing::GainInstance h(config);
    // The value is read back from a parameter of the effect, so it shows what reached the plug-in
    // and not just what the host was configured with.
    EXPECT_EQ(h.instance->get_string("host"), "DaVinciResolveLite");
}

// A host without string choices that knows, of an effect descriptor's properties, only those the standard
// makes mandatory (the table's host-optional ones and the CUDA extension left out): the string choice
// becomes a plain choice of the same options, the optional properties are skipped, and the effect
// describes, reads and writes option ids as before.
TEST(Describe, AMinimalHostGetsAPlainChoiceAndNoOptionalProperties)
{
    HostConfig config;
    config.string_choice = false;
    config.unknown_properties = {kOfxImageEffectPropCudaRenderSupported, kOfxImageEffectPropCudaStreamSupported};
    // Column 0 of the table is the property set, column 1 the property and column 2 whether a host
    // may leave it out. A row that is too short makes at() throw.
    for (const auto& row : vantelor::test::read_table("property-sets.tsv"))
        if (row.at(0) == "EffectDescriptor" && row.at(2) == "yes")
            config.unknown_properties.insert(row.at(1));
    // Guards the test itself: if no row matched, nothing would be taken away and the checks below
    // would prove little.
    ASSERT_TRUE(config.unknown_properties.count(kOfxPropPluginDescription));
    testing::GainInstance h(config);
    PropertySet& precision = h.plugin().describe_in_context(kOfxImageEffectContextFilter).param("precision")->props();
    EXPECT_EQ(precision.get_string(kOfxParamPropType), kOfxParamTypeChoice);
    EXPECT_EQ(precision.get_strings(kOfxParamPropChoiceOption), (Strings{"Half", "Full"}));
    // A plain choice holds an index, so the id "full" becomes its place among half (0) and full
    // (1).
    EXPECT_EQ(precision.get_int(kOfxParamPropDefault), 1);  // "full"
    EXPECT_FALSE(precision.has(kOfxParamPropChoiceEnum));

    Instance& i = *h.instance;
    // Moves the choice off its default, so that the reset below has something to change back.
    EXPECT_EQ(i.set_value("precision", std::vector<int>{0}), kOfxStatOK);
    const auto messages = i.messages();
    // Asserted, as the next line reads the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "half");  // the effect read the id of option 0
    EXPECT_EQ(i.changed("reset"), kOfxStatOK);
    EXPECT_EQ(i.get_int("precision"), 1);  // and wrote "full" as its index
}

}  // namespace
}  // namespace vantelor::ofxhost
