// The input tool through the host library: its parameters per mask and what it writes into the State.
#include "effect_fixture.h"

#include <tuple>

namespace vantelor::ofx::testing {
namespace {

TEST(Input, ThePurpleDefringeBuild)
{
    EffectInstance e(test_effect("Shipped"));
    // Absent and hidden are different results: these parameters are not defined in this build, so
    // the lookup gives null, while the ids below exist but are marked secret.
    for (const char* absent : {"inputSource", "cameraExposureComp", "inputTemperature", "inputTint"})
        EXPECT_EQ(e->param(absent), nullptr) << absent;
    for (const char* hidden : {"inputVendorId", "inputModelId", "inputFormatId"})
        EXPECT_EQ(e->param(hidden)->props().get_int(kOfxParamPropSecret), 1) << hidden;

    // The amounts appear in the State even while the tool is off; just the enabled flag tells the
    // two cases apart. "space.id" is a single key with a dot in its name, not a path, and it has a
    // value although this build has no source choice.
    auto state = e.render().state["input"];
    EXPECT_EQ(state["ca_reduction"]["amount"]["value"].get<double>(), 50);
    EXPECT_EQ(state["ca_reduction"]["details"]["value"].get<double>(), 50);
    EXPECT_FALSE(state["ca_reduction"]["enabled"].get<bool>()) << "off by default";
    EXPECT_EQ(state["space.id"].get<std::string>(), "rec_709_g22");

    e->set_value("cameraCAReductionAmount", 70.0);
    e->set_value("cameraCAReductionDetails", 20.0);
    e->set_value("inputEnabled", true);
    // Needs another render, because `state` is a copy from the earlier report and does not follow
    // the parameters.
    state = e.render().state["input"];
    EXPECT_EQ(state["ca_reduction"]["amount"]["value"].get<double>(), 70);
    EXPECT_EQ(state["ca_reduction"]["details"]["value"].get<double>(), 20);
    EXPECT_TRUE(state["ca_reduction"]["enabled"].get<bool>());
}

TEST(Input, AnimatedSlidersAreReadAtTheRenderTime)
{
    EffectInstance e(test_effect("Shipped"));
    e->set_key("cameraCAReductionAmount", 0, std::vector<double>{10});
    e->set_key("cameraCAReductionAmount", 10, std::vector<double>{30});
    // Frame 5 lies halfway between the keys, so linear interpolation gives 10 + (30 - 10) / 2 =
    // 20. That matches neither key, so reading the slider at a key's time instead would fail.
    EXPECT_EQ(e.render(5).state["input"]["ca_reduction"]["amount"]["value"].get<double>(), 20);
}

TEST(Input, TheSourceStreamBuild)
{
    EffectInstance e(test_effect("StreamBreath"));  // mask 0x4207, primary tool input
    EXPECT_EQ(e->get_int("inputEnabled"), 1) << "the primary tool is on by default";
    auto& exposure = e->param("cameraExposureComp")->props();
    EXPECT_EQ(exposure.get_double(kOfxParamPropMin), -3);
    EXPECT_EQ(exposure.get_double(kOfxParamPropMax), 3);
    EXPECT_EQ(exposure.get_double(kOfxParamPropIncrement), 0.25);
    e->set_value("cameraExposureComp", 1.0);
    e->set_value("inputTemperature", -30.0);
    e->set_value("inputTint", 12.0);
    const auto input = e.render().state["input"];
    // The State holds a quarter of this slider's value, so 1.0 arrives as 0.25. Temperature and
    // tint below arrive unscaled.
    EXPECT_EQ(input["camera"]["exposure"]["compensation"].get<double>(), 0.25);
    EXPECT_EQ(input["wb"]["temperature"]["value"].get<double>(), -30);
    EXPECT_EQ(input["wb"]["tint"]["value"].get<double>(), 12);
}

TEST(Input, TheSourceChoiceSetsTheColourSpace)
{
    EffectInstance e(test_effect("StreamBreath"));
    auto& choice = e->param("inputSource")->props();
    // Ids and labels pair up by position: the id "camera" is shown as "Choose Camera". Projects
    // depend on the ids, so a label can change more freely than an id.
    EXPECT_EQ(choice.get_strings(kOfxParamPropChoiceEnum),
              (Strings{"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}));
    EXPECT_EQ(choice.get_strings(kOfxParamPropChoiceOption),
              (Strings{"Rec.709", "Rec.2020", "Apple Gamma 2.0", "Choose Camera"}));
    EXPECT_EQ(choice.get_string(kOfxParamPropDefault), "rec_709_g22");
    EXPECT_EQ(choice.get_int(kOfxParamPropPersistant), 1) << "a project reopens in its colour space";

    // Each row gives the chosen id, then the expected space id and type. The named colour spaces
    // have type 0 and the camera has 30; an id that is not on the list falls back to rec_709_g22.
    const std::tuple<const char*, const char*, int> cases[] = {{"rec_2020_g22", "rec_2020_g22", 0},
                                                               {"apple_gamma", "apple_gamma", 0},
                                                               {"camera", "camera", 30},
                                                               {"no_such_space", "rec_709_g22", 0},
                                                               {"", "rec_709_g22", 0}};
    // The cases share one instance, so their order matters: the unknown id comes right after
    // "camera", and a type of 30 left over from that choice would be caught.
    for (const auto& [chosen, id, type] : cases) {
        e->set_value("inputSource", chosen);
        const auto input = e.render().state["input"];
        EXPECT_EQ(input["space.id"].get<std::string>(), id) << chosen;
        EXPECT_EQ(input["space.type"].get<int>(), type) << chosen;
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
