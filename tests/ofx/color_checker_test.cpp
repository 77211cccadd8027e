// The colour checker tool through the host library: the chart choice, its switch, and that "Disable All
// Tools" leaves it alone. (The effect-state document leaves its record out: the state file tests.)
#include "effect_fixture.h"

namespace vantelor::ofx::testing {
namespace {

const std::string monitoring = test_effect("Monitoring");

TEST(ColorChecker, DeclaresTheThreeChartsAndAnOffSwitch)
{
    EXPECT_EQ(describe_group(monitoring, "cc_Group"),
              (Strings{"cc_Group Group 'Color Checker Generator' long='Color Checker Generator' "
                       "hint='Color Checker Group'",
                       "cc_Selector Choice 'CC Type' hint='CC Type' parent=cc_Group default=0 options=SG140, R0 "
                       "(Vantelor Colour Lab);SG96, R0 (Vantelor Colour Lab);CC24 Passport; persistent static",
                       "cc_Enabled Boolean 'Enabled' hint='' parent=cc_Group default=0 persistent static"}));
}

// Renders a frame and returns the tool's record from the reported state. The record has to be
// present even while the tool is switched off, as it is in a new instance.
nlohmann::json checker(EffectInstance& e)
{
    const auto report = e.render();
    EXPECT_TRUE(report.presence["color_checker"].get<bool>());
    return report.state.at("color_checker");
}

TEST(ColorChecker, TheChoiceWritesItsChartTypeKeptAmongTheCharts)
{
    {
        EffectInstance e(monitoring);
        EXPECT_EQ(checker(e), (nlohmann::json{{"chart", 0}, {"enabled", false}})) << "a new instance";
    }
    // Pairs of the value set and the chart expected. Values outside the list are clamped to its
    // ends: 3 becomes 2 and -5 becomes 0.
    for (const auto& [index, chart] : {std::pair{1, 1}, {2, 2}, {3, 2}, {-5, 0}}) {
        SCOPED_TRACE(index);
        EffectInstance e(monitoring);
        e->set_value("cc_Selector", index);
        EXPECT_EQ(checker(e)["chart"], chart);
    }
}

TEST(ColorChecker, DisableAllToolsLeavesTheSwitchOn)
{
    EffectInstance e(monitoring);
    // Both values differ from their defaults, so a reset by the button would show in either.
    e->set_value("cc_Enabled", true);
    e->set_value("cc_Selector", 2);
    EXPECT_EQ(e->changed("allDisableButton"), kOfxStatOK);
    EXPECT_EQ(e->get_int("cc_Enabled"), 1);
    // The parameter alone is not enough: the rendered state must still carry the switch and the
    // chosen chart.
    EXPECT_EQ(checker(e), (nlohmann::json{{"chart", 2}, {"enabled", true}}));
}

}  // namespace
}  // namespace vantelor::ofx::testing
