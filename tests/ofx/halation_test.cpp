// The halation tool through the host library: the preset choice from the catalogue, the two modes, the
// rules its sliders keep, and what a missing or broken catalogue leaves usable.
#include "effect_fixture.h"

namespace vantelor::ofx::testing {
namespace {

// The slider of each record field, with the field's path below "halation_options".
const std::vector<std::pair<std::string, std::string>> sliders = {{"halationExposureThresholdLow", "/exposure/low"},
                                                                  {"halationExposureThresholdHigh", "/exposure/high"},
                                                                  {"halationEdgeBlending", "/smoothness"},
                                                                  {"halationDiffusion", "/local_diffusion"},
                                                                  {"halationSaveLights", "/global_diffusion"},
                                                                  {"halationPower", "/power"},
                                                                  {"halationHue", "/hue"},
                                                                  {"halationDefringe", "/blue_compensation"},
                                                                  {"halationOpacity", "/opacity"}};

// Puts the path between the options root and "/value", so "/exposure/low" reads
// /halation_options/exposure/low/value. The lookup goes through at(), which throws on an absent
// member, so a wrong path fails the test instead of passing as some default number.
double field(const nlohmann::json& state, const std::string& path)
{
    return state.at(nlohmann::json::json_pointer("/halation_options" + path + "/value")).get<double>();
}

// Reads the ids that a string choice stores, not the labels a user sees, which sit in a separate
// property. The host therefore has to support string choices; with the support-library host the
// parameter is a plain index choice.
Strings options(Instance& e)
{
    return e.param("halationProfileSelector")->props().get_strings(kOfxParamPropChoiceEnum);
}

// The shipped general catalogue's "Classic" and "Tungsten Night", in the order of `sliders`.
const std::vector<double> classic = {40, 85, 10, 60, 40, 50, 50, 10, 80};
// Differs from `classic` at all nine positions, so a slider that failed to follow a preset change
// shows up whichever one it is. Both vectors pair with `sliders` by index: reordering one of the
// three means reordering the others.
const std::vector<double> tungsten_night = {30, 70, 30, 70, 60, 60, 35, 35, 90};

TEST(Halation, TheCatalogueFillsThePresetChoice)
{
    EffectInstance e(test_effect("Shipped"));
    EXPECT_EQ(options(*e), (Strings{"custom", "subtle", "classic", "strong", "tungsten_night", "red_only"}));
    EXPECT_EQ(e->param("halationProfileSelector")->props().get_strings(kOfxParamPropChoiceOption),
              (Strings{"Custom", "Subtle", "Classic", "Strong", "Tungsten Night", "Red Only"}));
    EXPECT_EQ(e->get_string("halationProfileSelector"), "classic") << "the catalogue's default_id";
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        const auto& name = sliders[i].first;
        // The default property and the instance's value are checked apart: the first is what a
        // reset would return to, the second what a fresh instance holds before anything is set.
        EXPECT_EQ(e->param(name)->props().get_double(kOfxParamPropDefault), classic[i]) << name;
        EXPECT_EQ(e->get_double(name), classic[i]) << name << ": a new instance starts at the preset";
        // Preset mode hides eight of the nine sliders. Power stays visible because it still acts
        // on top of the chosen record.
        EXPECT_EQ(secret(*e, name), name != "halationPower") << name << ": the preset controls it";
    }
    EXPECT_FALSE(e->param("halationMaskMode")->props().get_int(kOfxParamPropSecret));
}

TEST(Halation, PresetModeAppliesTheWholeRecordWithAmplifyOnTop)
{
    EffectInstance e(test_effect("Shipped"));
    e->set_value("halationProfileSelector", "tungsten_night");
    // Power is part of this loop: choosing the preset moves it to 60 like the rest, although it
    // remains editable.
    for (std::size_t i = 0; i < sliders.size(); ++i)
        EXPECT_EQ(e->get_double(sliders[i].first), tungsten_night[i]) << sliders[i].first << " follows the preset";
    // Has to come after the preset choice, which writes power as well; set earlier, the 70 would
    // be replaced by the preset's 60.
    e->set_value("halationPower", 70.0);
    e->set_value("halationMaskMode", true);
    const auto report = e.render();
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        // Power should arrive as the user's 70 and the other eight fields as the record's numbers,
        // for example 35 for hue.
        const double expected = sliders[i].first == "halationPower" ? 70 : tungsten_night[i];
        EXPECT_EQ(field(report.state, sliders[i].second), expected) << sliders[i].first;
    }
    EXPECT_TRUE(report.state["halation_options"]["mask_view"]["mode"].get<bool>());
    EXPECT_TRUE(report.state["halation_options"]["enabled"].get<bool>());
    EXPECT_TRUE(report.presence["halation_options"].get<bool>()) << "the preset keeps the presence byte";
}

TEST(Halation, CustomModeLetsEachSliderDriveItsField)
{
    EffectInstance e(test_effect("Shipped"));
    e->set_value("halationProfileSelector", "custom");
    for (const auto& [name, path] : sliders)
        EXPECT_FALSE(secret(*e, name)) << name;
    // Compared before any slider is moved, to show that leaving the preset for custom is not
    // itself a change of values.
    for (std::size_t i = 0; i < sliders.size(); ++i)
        EXPECT_EQ(e->get_double(sliders[i].first), classic[i]) << "custom keeps the current values";
    // The loop hands out 14, 17, 20 and so on up to 38. The nine values are distinct, so two
    // sliders wired to each other's fields would be noticed. They also rise in list order, which
    // puts the low threshold (14) under the high one (17) and keeps the rule between those two
    // from moving either.
    double value = 11;
    for (const auto& [name, path] : sliders)
        e->set_value(name, value += 3);
    const auto state = e.render(0).state;
    // Restarts the same sequence, so the expected numbers are derived again in the order in which
    // they were set.
    value = 11;
    for (const auto& [name, path] : sliders) {
        value += 3;
        EXPECT_EQ(field(state, path), value) << name;
    }
    EXPECT_EQ(state["halation_options"]["basic_size"].get<double>(), 1080) << "fields without a slider stay";
    EXPECT_EQ(field(state, "/exposure/threshold"), 80);
}

TEST(Halation, ChoosingAPresetClearsTheKeysOfTheSlidersItControls)
{
    EffectInstance e(test_effect("Shipped"));
    e->set_value("halationProfileSelector", "custom");
    for (const auto& [name, path] : sliders) {
        // Power gets the same two keys as the others, so the later difference in outcome can come
        // only from how the preset choice treats it.
        e->set_key(name, 0, std::vector<double>{20});
        e->set_key(name, 10, std::vector<double>{30});
    }
    e->set_value("halationProfileSelector", "tungsten_night");
    for (const auto& [name, path] : sliders) {
        const bool kept = name == "halationPower";
        // A controlled slider must end with no keys at all, since a remaining key could override
        // the preset's value at some frame. Power keeps its keys and stays visible.
        EXPECT_EQ(e->param(name)->key_times().empty(), !kept) << name;
        EXPECT_EQ(secret(*e, name), !kept) << name;
    }
    e->set_value("halationProfileSelector", "custom");
    for (std::size_t i = 0; i < sliders.size(); ++i) {
        EXPECT_FALSE(secret(*e, sliders[i].first));
        // Power is left out because its keys survived the preset choice, so its value here need
        // not be the preset's 60.
        if (sliders[i].first != "halationPower") {
            EXPECT_EQ(e->get_double(sliders[i].first), tungsten_night[i]) << "custom keeps the values";
        }
    }
}

// A host as the standard's host-support library makes it: no string choices (the preset choice is a plain
// choice of option indices) and keyframe calls answered as a missing feature. Instances are still made in
// each context, start on the catalogue's default preset, and a chosen preset still applies.
TEST(Halation, AHostWithoutStringChoicesOrKeyframesStartsOnTheDefaultPreset)
{
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        // Declared before the instance, so it is destroyed after it: the instance must not outlive
        // the host and plugin it was made from.
        EffectHost host(test_effect("Shipped"), HostConfig::support_library());
        std::unique_ptr<Instance> e;
        ASSERT_NO_THROW(e = host.plugin().create_instance(context)) << context;
        EXPECT_EQ(e->param("halationProfileSelector")->type(), kOfxParamTypeChoice);
        // The index counts the options in order from 0: custom, subtle, classic. Tungsten Night is
        // index 4 by the same count, so inserting a preset earlier in the catalogue shifts both
        // numbers.
        EXPECT_EQ(e->get_int("halationProfileSelector"), 2) << context << ": \"Classic\", the catalogue's default";
        for (std::size_t i = 0; i < sliders.size(); ++i)
            EXPECT_EQ(e->get_double(sliders[i].first), classic[i]) << context << " " << sliders[i].first;

        EXPECT_EQ(e->set_value("halationProfileSelector", 4), kOfxStatOK) << "\"Tungsten Night\"";
        for (std::size_t i = 0; i < sliders.size(); ++i)
            EXPECT_EQ(e->get_double(sliders[i].first), tungsten_night[i]) << context << " " << sliders[i].first;
        // This test works on the bare host rather than through EffectInstance, so it supplies the
        // source image itself before rendering.
        e->set_source(ofxhost::HostImage({0, 0, 8, 6}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
        EXPECT_EQ(e->render(), kOfxStatOK);
        for (const auto& m : e->messages())
            EXPECT_EQ(m.type, kOfxMessageLog) << m.text << ": only the test build's reports";
    }
}

TEST(Halation, SourceLimiterNeverStaysAboveBackgroundGain)
{
    // The slider that was moved keeps its value and the other gives way. Low moved to 75 passes
    // high at 60 and takes it along to 75; high moved to 25 pulls low down to 25. Meeting exactly,
    // as with low at 60, is allowed, and moving apart leaves the other slider alone.
    struct Case {
        const char* moved;
        double value;
        double low, high;  // afterwards; both start at 40 / 60
    } cases[] = {
        {"halationExposureThresholdLow", 75, 75, 75}, {"halationExposureThresholdHigh", 25, 25, 25},
        {"halationExposureThresholdLow", 60, 60, 60}, {"halationExposureThresholdHigh", 40, 40, 40},
        {"halationExposureThresholdLow", 10, 10, 60}, {"halationExposureThresholdHigh", 90, 40, 90},
    };
    for (const Case& c : cases) {
        // A fresh instance for each case, because a case may move both sliders and the next one
        // must begin at 40 / 60 again.
        EffectInstance e(test_effect("Shipped"));
        e->set_value("halationProfileSelector", "custom");
        // Custom starts from the default preset's 40 / 85. Setting low to 40 and then high to 60
        // never makes them cross, so the setup does not trigger the rule under test.
        e->set_value("halationExposureThresholdLow", 40.0);
        e->set_value("halationExposureThresholdHigh", 60.0);
        e->set_value(c.moved, c.value);
        EXPECT_EQ(e->get_double("halationExposureThresholdLow"), c.low) << c.moved << " to " << c.value;
        EXPECT_EQ(e->get_double("halationExposureThresholdHigh"), c.high) << c.moved << " to " << c.value;
    }
}

TEST(Halation, EnabledGreysOutMaskMode)
{
    EffectInstance e(test_effect("Shipped"));
    // Reads the property again at each call, since changing the switch is expected to update it.
    // Enabled means usable or greyed out, which is separate from the secret property that hides a
    // parameter.
    auto enabled = [&] { return e->param("halationMaskMode")->props().get_int(kOfxParamPropEnabled) != 0; };
    EXPECT_TRUE(enabled());
    e->set_value("halationEnabled", false);
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(e.render().state["halation_options"]["enabled"].get<bool>());
    e->set_value("halationEnabled", true);
    EXPECT_TRUE(enabled());
}

TEST(Halation, AnUnknownChoiceIsTheManualMode)
{
    EffectInstance e(test_effect("Shipped"));
    e->set_value("halationProfileSelector", "a_preset_removed_since");
    for (const auto& [name, path] : sliders)
        EXPECT_FALSE(secret(*e, name)) << name;
    // Visible sliders alone would not prove manual mode, so one is moved and must reach the
    // rendered State.
    e->set_value("halationHue", 12.0);
    EXPECT_EQ(field(e.render().state, "/hue"), 12);
}

// Catalogues a user may have lost or broken; the tool stays usable in the manual mode.
void write_fixture_catalogues()
{
    const std::filesystem::path root = VANTELOR_FIXTURE_PROFILES;
    // Leaves two objects open, the outer one and "film". Each body below therefore ends with
    // "]}}", closing the profiles array and then both objects. The broken file is thus still valid
    // JSON, and its failure comes from the absent member, not from parsing.
    const std::string head =
        R"({"film": {"cereal_class_version": 1, "name": "halation", "group_name": "film", "revision": 1, )";
    // The second item lacks its "profile": the read fails part-way.
    write_fixture(root / "broken/halation/index_film.json",
                  head + R"("default_id": "a", "profiles": [{"cereal_class_version": 1, "name": "A", "id": "a",
                  "profile": {"cereal_class_version": 1, "enabled": true, "basic_size": 1080,
                  "mask_view": {"mode": false, "level": 1}, "exposure": {"threshold": {"value": 80, "min": 0,
                  "max": 100}, "low": {"value": 0, "min": 0, "max": 100}, "high": {"value": 80, "min": 0,
                  "max": 100}}, "local_diffusion": {"value": 1, "min": 0, "max": 100}, "hue": {"value": 1, "min": 0,
                  "max": 100}, "power": {"value": 1, "min": 0, "max": 100}, "blue_compensation": {"value": 1,
                  "min": 0, "max": 100}, "global_diffusion": {"value": 1, "min": 0, "max": 100}, "opacity":
                  {"value": 1, "min": 0, "max": 100}}}, {"name": "B", "id": "b"}]}})");
    write_fixture(root / "unnamed/halation/index_film.json", head + R"("default_id": "", "profiles": []}})");
}

TEST(Halation, AMissingOrBrokenCatalogueLeavesTheSlidersWorking)
{
    // Written before the first effect is made, so the files are in place whenever the bundle reads
    // them.
    write_fixture_catalogues();
    for (const char* effect : {"NoCatalogue", "BrokenCatalogue", "UnnamedCatalogue"}) {
        EffectInstance e(test_effect(effect));
        // For the broken catalogue this also means that item "A", which is complete, is not
        // offered: a read that fails part-way contributes no presets.
        EXPECT_EQ(options(*e), Strings{"custom"}) << effect;
        EXPECT_EQ(e->get_string("halationProfileSelector"), "custom") << effect;
        for (const auto& [name, path] : sliders)
            EXPECT_FALSE(secret(*e, name)) << effect << " " << name;
        // No switch to custom is needed first, because without presets the choice already starts
        // there.
        e->set_value("halationOpacity", 33.0);
        e->set_value("halationDiffusion", 44.0);
        const auto state = e.render().state;
        EXPECT_EQ(field(state, "/opacity"), 33) << effect;
        EXPECT_EQ(field(state, "/local_diffusion"), 44) << effect;
    }
}

TEST(Halation, WithoutTheBlueCompensationBit)
{
    EffectInstance e(test_effect("StreamBreath"));  // mask 0x4207, primary tool input
    EXPECT_TRUE(secret(*e, "halationDefringe"));
    // The default is 0 here, not the 10 that the Classic record holds, because this build does not
    // offer the slider.
    EXPECT_EQ(e->param("halationDefringe")->props().get_double(kOfxParamPropDefault), 0);
    EXPECT_EQ(e->get_int("halationEnabled"), 0) << "halation is not the primary tool here";

    e->set_value("halationProfileSelector", "custom");
    EXPECT_TRUE(secret(*e, "halationDefringe")) << "custom shows only the sliders it drives";
    // Taken from a render instead of written as a constant, so the check below asks only whether
    // the hidden slider's 70 changes the field.
    const double before = field(e.render().state, "/blue_compensation");
    e->set_value("halationDefringe", 70.0);
    EXPECT_EQ(field(e.render().state, "/blue_compensation"), before) << "manual mode never writes it";

    e->set_value("halationProfileSelector", "tungsten_night");
    // The 35 comes from the preset's record, so the field is still written in a build that hides
    // its slider. The State also carries these fields while the halation switch is off.
    EXPECT_EQ(field(e.render().state, "/blue_compensation"), 35) << "a preset brings its own";
}

}  // namespace
}  // namespace vantelor::ofx::testing
