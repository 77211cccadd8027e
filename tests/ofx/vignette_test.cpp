// The vignette tool through the host library: its centre as a plain pair in -1..1 that the overlay's
// pen mapping and the record share, the quarter turn under a horizontal film gate, and its switches.
#include "effect_fixture.h"

#include "vantelor/ofxhost/overlay.h"

namespace vantelor::ofx::testing {
namespace {

using nlohmann::json;

// The record holds floats.
std::pair<float, float> centre(const json& state)
{
    const json& coord = state["vignette_options"]["position"]["coord"];
    return {coord["value0"].get<float>(), coord["value1"].get<float>()};
}

TEST(Vignette, TheCentreIsAPlainPairInMinusOneToOne)
{
    EffectHost h(test_effect("Vignette"));
    ofxhost::PropertySet& props =
        h.plugin().describe_in_context(kOfxImageEffectContextFilter).param("vignettePosition")->props();
    EXPECT_EQ(props.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypePlain) << "no host turns it into pixels";
    EXPECT_EQ(props.get_double(kOfxParamPropMin, 0), -1);
    EXPECT_EQ(props.get_double(kOfxParamPropMax, 1), 1);
}

// The overlay writes what the pen points at, and the render reads the same place: pixels are never
// read as -1..1.
TEST(Vignette, TheRecordHoldsWhereThePenPutTheCentre)
{
    EffectInstance e(test_effect("Vignette"));  // the project is the 8 x 6 source
    auto overlay = e->create_overlay();
    ASSERT_EQ(overlay->pen_down(2, 4.5), kOfxStatOK);
    const json dragging = e.render().state;
    EXPECT_TRUE(dragging["vignette_options"]["position"]["in_progress"].get<bool>());
    ASSERT_EQ(overlay->pen_up(2, 4.5), kOfxStatOK);
    const json state = e.render().state;
    EXPECT_EQ(centre(state), std::make_pair(-0.5f, 0.5f));
    EXPECT_FALSE(state["vignette_options"]["position"]["in_progress"].get<bool>());
}

TEST(Vignette, AHorizontalFilmGateTurnsTheCentreAQuarter)
{
    struct Case {
        bool overscan_on;
        int orientation;
        std::pair<float, float> stored;
    } cases[] = {{true, 1, {0.2f, -0.5f}}, {true, 0, {0.5f, 0.2f}}, {false, 1, {0.5f, 0.2f}}};
    for (const Case& c : cases) {
        EffectInstance e(test_effect("Overscan"));  // mask 0x201000: overscan and vignette
        e->set_value("overscanEnabled", c.overscan_on);
        e->set_value("overscanOrientation", c.orientation);
        e->set_value("vignettePosition", std::vector<double>{0.5, 0.2});
        EXPECT_EQ(centre(e.render().state), c.stored) << c.overscan_on << " " << c.orientation;
    }
    EffectInstance without(test_effect("Vignette"));  // no overscan tool
    without->set_value("vignettePosition", std::vector<double>{0.5, 0.2});
    EXPECT_EQ(centre(without.render().state), std::make_pair(0.5f, 0.2f));
}

TEST(Vignette, WritesItsSlidersAndSwitchesAndDisableAllToolsSwitchesItOff)
{
    EffectInstance e(test_effect("Vignette"));
    e->set_value("vignetteEnabled", true);
    e->set_value("vignetteMaskMode", true);
    e->set_value("vignetteExposure", 1.5);
    e->set_value("vignetteGradientFeather", 20.0);
    e->set_value("vignetteRatio", -30.0);
    json state = e.render().state["vignette_options"];
    EXPECT_TRUE(state["enabled"].get<bool>());
    EXPECT_TRUE(state["mask_view"]["mode"].get<bool>());
    EXPECT_EQ(state["exposure"]["value"], 1.5);
    EXPECT_EQ(state["gradient"]["value1"]["value"], 20);
    EXPECT_EQ(state["ratio"]["value"], -30);
    EXPECT_EQ(state["opacity"]["value"], 100) << "no parameter: as it came in";
    e->changed("allDisableButton");
    EXPECT_EQ(e->get_int("vignetteEnabled"), 0);
    EXPECT_FALSE(e.render().state["vignette_options"]["enabled"].get<bool>());
}

}  // namespace
}  // namespace vantelor::ofx::testing
