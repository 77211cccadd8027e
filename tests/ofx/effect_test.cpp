// The factory and the instance through the host library: what the shipped build declares, the presence
// bytes an instance writes, and the routing of parameter changes.
#include "effect_fixture.h"

#include "ofxGPURender.h"

#include <dlfcn.h>

namespace vantelor::ofx::testing {
namespace {

// The labels, version and flags come from the descriptor that the plain describe step fills,
// before any context is chosen, so no instance is created here. The identifier and the two version
// numbers are read from the plugin entry itself and have to agree with what the descriptor says.
TEST(Factory, DescribesTheEffect)
{
    EffectHost h(shipped_bundle());
    EXPECT_EQ(h.plugin().identifier(), "com.vantelor.halation.v7");
    EXPECT_EQ(h.plugin().version_major(), 7u);
    EXPECT_EQ(h.plugin().version_minor(), 3u);
    ofxhost::PropertySet& props = h.plugin().describe().props();
    for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel})
        EXPECT_EQ(props.get_string(label), "Vantelor Halation 7.3.11");
    // The release number is spelled out in several places: 7 and 3 as the plugin's version, 7.3.11
    // in the three labels, and 7, 3, 11, 614 as the elements of this property. A new release has
    // to change them together. The version label holds the identifier and no number.
    const int version[] = {7, 3, 11, 614};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(props.get_int(kOfxPropVersion, i), version[i]);
    EXPECT_EQ(props.get_string(kOfxPropVersionLabel), "com.vantelor.halation.v7");
    EXPECT_EQ(props.get_string(kOfxImageEffectPluginPropGrouping), "Film Emulation");
    EXPECT_FALSE(props.get_string(kOfxPropPluginDescription).empty());
    EXPECT_EQ(props.get_strings(kOfxImageEffectPropSupportedContexts),
              (Strings{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(props.get_strings(kOfxImageEffectPropSupportedPixelDepths), Strings{kOfxBitDepthFloat});
    EXPECT_NE(props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1), nullptr);
    const std::pair<const char*, int> flags[] = {
        {kOfxImageEffectPluginPropSingleInstance, 0},
        {kOfxImageEffectPluginPropHostFrameThreading, 1},
        {kOfxImageEffectPropTemporalClipAccess, 0},
        {kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0},
        {kOfxImageEffectPropSupportsMultipleClipPARs, 0},
        {kOfxImageEffectPropSupportsMultiResolution, 0},
        {kOfxImageEffectPropSupportsTiles, 0},
    };
    for (const auto& [name, value] : flags)
        EXPECT_EQ(props.get_int(name), value) << name;
    EXPECT_EQ(props.get_string(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    // These properties hold the words "true" and "false", not integers, hence get_string. The last
    // one must stay "false": it tells a host that a pixel of the output can depend on its
    // neighbours, so the effect can't be treated as a plain colour mapping.
    EXPECT_EQ(props.get_string(kOfxImageEffectPropCudaRenderSupported), "true");
    EXPECT_EQ(props.get_string(kOfxImageEffectPropCudaStreamSupported), "true");
    EXPECT_EQ(props.get_string(kOfxImageEffectPropNoSpatialAwareness), "false");
}

TEST(Factory, DeclaresClipsAndEveryParameterInBothContexts)
{
    EffectHost h(shipped_bundle());
    // Each entry is one describe_param line, and a comma, not a line break, ends it: neighbouring
    // string literals join, so a lost comma would merge two parameters into one entry. The sliders
    // here animate while switches, texts and choices are static. No line carries "no-render", so a
    // change to any parameter that holds a value asks for a new render.
    const Strings expected = {
        "main_page Page 'main_page'",
        "inputGroup Group 'Input' long='Processing Input Timeline' hint='Input'",
        "cameraCAReductionAmount Double 'Defringe' hint='Apply Purple Defringe (Chromatic Aberrations Reduction)' "
        "parent=inputGroup default=50 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "cameraCAReductionDetails Double 'Defringe Radius' hint='Apply Purple Defringe (Chromatic Aberrations "
        "Details)' parent=inputGroup default=50 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent "
        "animates",
        "inputEnabled Boolean 'Defringe Enabled' hint='' parent=inputGroup default=0 persistent static",
        "inputVendorId String 'inputVendorId' hint='' parent=inputGroup default='' persistent static secret",
        "inputModelId String 'inputModelId' hint='' parent=inputGroup default='' persistent static secret",
        "inputFormatId String 'inputFormatId' hint='' parent=inputGroup default='' persistent static secret",
        "halationGroup Group 'Halation' long='Processing Halation From Red Wave Components' hint='Halation'",
        "halationProfileSelector StrChoice 'Profile' hint='Choose Halation Profile' parent=halationGroup default='' "
        "options= script=halationProfileSelector persistent static",
        "halationExposureThresholdLow Double 'Source Limiter' hint='Set Source Brightness Limiter' "
        "parent=halationGroup default=0 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationExposureThresholdHigh Double 'Background Gain' hint='Set Background Gain Level' parent=halationGroup "
        "default=80 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationEdgeBlending Double 'Smoothness' hint='Set Halation Smoothness' parent=halationGroup default=0 "
        "range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationDiffusion Double 'Local Diffusion' hint='Apply Local Halation Diffusion' parent=halationGroup "
        "default=15 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationSaveLights Double 'Global Diffusion' hint='Apply Global Halation and Scattering' "
        "parent=halationGroup default=15 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent "
        "animates",
        "halationPower Double 'Amplify' hint='Apply Halation Amplify' parent=halationGroup default=40 range=0..100 "
        "display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationHue Double 'Hue' hint='Apply Halation Hue' parent=halationGroup default=50 range=0..100 "
        "display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationDefringe Double 'Blue Comp.' hint='Set Blue Compensation under Halation' parent=halationGroup "
        "default=0 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationOpacity Double 'Impact' hint='Apply Halation Impact' parent=halationGroup default=80 range=0..100 "
        "display=0..100 step=1 OfxParamDoubleTypeScale persistent animates",
        "halationMaskMode Boolean 'Mask Mode' hint='' parent=halationGroup default=0 persistent static",
        "halationEnabled Boolean 'Enabled' hint='' parent=halationGroup default=1 persistent static",
        "propertiesGroup Group 'Options' long='Vantelor Common Options' hint='Options'",
        "precisionComputation StrChoice 'Quality' hint='Choose Precision Computation' parent=propertiesGroup "
        "default='half' options=half:Normal - fast;normal:High - slow; script=precisionComputation persistent static",
        "allDisableButton PushButton 'Disable All Tools' hint='' parent=propertiesGroup",
    };
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        ofxhost::Effect& desc = h.plugin().describe_in_context(context);
        Strings lines;
        for (const auto& param : desc.params())
            lines.push_back(describe_param(*param));
        EXPECT_EQ(lines, expected) << context;

        // The page lists every parameter but the groups and itself, in declaration order.
        Strings children;
        // The names are cut from the expected lines at the first space, and a group is recognised
        // by the word with a space on both sides. So "inputGroup Group 'Input' ..." is skipped,
        // while "inputEnabled Boolean ... parent=inputGroup ..." is kept, since there the word is
        // part of a name. A hint holding " Group " would drop its parameter from the list.
        for (const auto& line : expected) {
            const std::string name = line.substr(0, line.find(' '));
            if (line.find(" Group ") == std::string::npos && name != "main_page")
                children.push_back(name);
        }
        EXPECT_EQ(desc.param("main_page")->props().get_strings(kOfxParamPropPageChild), children);

        // The loop below looks up two clips by name, so this count is what rules out a third, such
        // as a mask clip in the general context.
        ASSERT_EQ(desc.clips().size(), 2u);
        for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
            ofxhost::PropertySet& clip = desc.clip(name)->props();
            EXPECT_EQ(clip.get_strings(kOfxImageEffectPropSupportedComponents), Strings{kOfxImageComponentRGBA});
            EXPECT_EQ(clip.get_int(kOfxImageEffectPropTemporalClipAccess), 0);
            EXPECT_EQ(clip.get_int(kOfxImageEffectPropSupportsTiles), 0);
            EXPECT_EQ(clip.get_int(kOfxImageClipPropIsMask), 0);
        }
    }
}

TEST(Factory, MakesTheUsersContainerFolderAndNoDatabase)
{
    // The EffectHost constructor calls user_local() before it loads the bundle, so the binary
    // finds the variable set when it registers. The path is fixed at build time and nothing here
    // clears it, so the emptiness check also needs that no earlier run left a file there.
    EffectHost h(shipped_bundle());
    h.plugin().describe();
    const std::filesystem::path container = user_local() + "/vantelor/com.vantelor.halation.v7";
    EXPECT_TRUE(std::filesystem::is_directory(container));
    EXPECT_TRUE(std::filesystem::is_empty(container)) << "the read-only storages create no database";
}

TEST(Factory, ExportsTheHybridGraphicsSymbol)
{
    // The bundle is opened directly, without a host, because the test reads just a data symbol of
    // the binary and calls no action. dlsym finds it only if the link keeps it among the exported
    // symbols, and the assertion stops the test before a null pointer is read.
    auto bundle = ofxhost::Bundle::open(shipped_bundle());
    const auto* value = static_cast<const int*>(dlsym(bundle->library(), "NvOptimusEnablementCuda"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 1);
}

TEST(Instance, PresenceBytesFollowTheToolMask)
{
    // Presence bytes written by the instance, per test build: 0x605 (the shipped mask), 0x4207 (input with
    // the source stream, halation without blue compensation, film breath), 0x200 (halation alone).
    const std::vector<std::string> names = {"input",
                                            "input.enabled",
                                            "input.camera",
                                            "input.ca_reduction",
                                            "input.developer",
                                            "film",
                                            "film_compression",
                                            "expand",
                                            "print_options",
                                            "print_options.enabled",
                                            "print_options.color_head",
                                            "print_options.print_media",
                                            "output.false_colors",
                                            "grain_options",
                                            "halation_options",
                                            "bloom_options",
                                            "vignette_options",
                                            "film_breath",
                                            "gate_weave",
                                            "film_damage",
                                            "overscan",
                                            "output",
                                            "blur",
                                            "color_checker"};
    // Each row needs one number per entry of `names`, 24 here, because `present[i]` is read
    // without a range check. The bytes don't nest: HalationOnly has "input" at 0 but
    // "input.camera" and "input.ca_reduction" at 1, so a byte can't be worked out from that of its
    // parent.
    struct Case {
        const char* effect;
        std::vector<int> present;  // in the order of `names`
    } cases[] = {
        {"Shipped", {1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"StreamBreath", {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"HalationOnly", {0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EffectInstance e(test_effect(c.effect));
        const auto report = e.render();
        // `at` throws on a missing name, so a byte the build stops reporting fails the test even
        // where 0 is expected.
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(report.presence.at(names[i]).get<bool>(), c.present[i] != 0) << c.effect << " " << names[i];
    }
}

TEST(Instance, DisableAllToolsActsOnlyOnAUserEdit)
{
    EffectInstance e(test_effect("Shipped"));
    // Defringe starts switched off and halation on, so this one has to be turned on first;
    // otherwise a 0 at the end would prove nothing about the button.
    e->set_value("inputEnabled", true);
    ASSERT_TRUE(e.render().state["input"]["ca_reduction"]["enabled"].get<bool>());

    // The status is the same for a reason that is ignored and for one that acts, so the switches
    // themselves are read after each call.
    for (ChangeReason reason : {ChangeReason::plugin, ChangeReason::time}) {
        EXPECT_EQ(e->changed("allDisableButton", reason), kOfxStatOK);
        EXPECT_EQ(e->get_int("inputEnabled"), 1);
        EXPECT_EQ(e->get_int("halationEnabled"), 1);
    }
    EXPECT_EQ(e->changed("allDisableButton"), kOfxStatOK);
    EXPECT_EQ(e->get_int("inputEnabled"), 0);
    EXPECT_EQ(e->get_int("halationEnabled"), 0);
    const auto state = e.render().state;
    EXPECT_FALSE(state["input"]["ca_reduction"]["enabled"].get<bool>());
    EXPECT_FALSE(state["halation_options"]["enabled"].get<bool>());
}

TEST(Instance, QualityReachesTheHalfPrecisionFlag)
{
    EffectInstance e(test_effect("Shipped"));
    // One instance goes from half to normal and back, so the flag has to follow each change at the
    // next render and not just the first value read.
    EXPECT_TRUE(e.render().presence["input.precision_half"].get<bool>()) << "the default is Normal - fast";
    e->set_value("precisionComputation", "normal");
    EXPECT_FALSE(e.render().presence["input.precision_half"].get<bool>());
    e->set_value("precisionComputation", "half");
    EXPECT_TRUE(e.render().presence["input.precision_half"].get<bool>());

    // Only the declaration is read here, so a host without an instance is enough. The default
    // depends on the tools built in: this build, with halation alone, starts at "normal", where
    // the shipped one starts at "half".
    EffectHost without_input(test_effect("HalationOnly"));
    EXPECT_EQ(without_input.plugin()
                  .describe_in_context(kOfxImageEffectContextFilter)
                  .param("precisionComputation")
                  ->props()
                  .get_string(kOfxParamPropDefault),
              "normal");
}

TEST(Instance, HostSettingsAfterLoad)
{
    HostConfig config;
    // The name has to be set before the next line, because that constructor starts the host, loads
    // the binary and creates the instance in one go.
    config.name = "DaVinciResolveStudio";
    EffectInstance e(test_effect("Shipped"), config);
    const auto presence = e.render().presence;
    EXPECT_FALSE(presence["camera_input_enabled"].get<bool>());
    EXPECT_EQ(presence["host_option2"].get<int>(), 1000);
}

}  // namespace
}  // namespace vantelor::ofx::testing
