// The monitor colours and output tools through the host library: the two overlays that exclude each
// other on the user's edits, "Disable All Tools", and the total impact.
#include "effect_fixture.h"

namespace vantelor::ofx::testing {
namespace {

// Each declaration is compared as a whole list of strings, so a changed hint, default or order of
// the two switches fails the test just as a missing parameter would.
TEST(MonitorColors, DeclaresTwoOffSwitchesInAGroupOpenOnlyInTheMonitoringBuild)
{
    const Strings switches = {
        "falseColorEnabled Boolean 'False Color IRE, 16 zones' short='Check False Colors' long='Check False Colors' "
        "hint='' parent=falseColorGroup default=0 persistent static",
        "clippingColorsEnabled Boolean 'Clipping Indication' hint='' parent=falseColorGroup default=0 persistent "
        "static"};
    // Both expectations share the switch lines and differ only in the group line, where a trailing
    // "closed" marks a group that starts folded.
    Strings open = {"falseColorGroup Group 'Monitor' long='Monitor' hint='Monitor Group'"};
    open.insert(open.end(), switches.begin(), switches.end());
    Strings closed = {"falseColorGroup Group 'Monitor' long='Monitor' hint='Monitor Group' closed"};
    closed.insert(closed.end(), switches.begin(), switches.end());
    EXPECT_EQ(describe_group(monitoring, "falseColorGroup"), open) << "primary-tool word 0x2000";
    EXPECT_EQ(describe_group(test_effect("CompressionPrimary"), "falseColorGroup"), closed);
}

// The output group is expected closed even in the monitoring build, where the monitor group is
// open, so the fold state is set for each group and not for the whole build.
TEST(Output, DeclaresTheTotalImpact)
{
    EXPECT_EQ(describe_group(monitoring, "outputGroup"),
              (Strings{"outputGroup Group 'Output' long='Output' hint='Output Group' closed",
                       "outputImpact Double 'Total Impact' hint='Apply global film impact correction' "
                       "parent=outputGroup default=100 range=0..100 display=0..100 step=1 OfxParamDoubleTypeScale "
                       "persistent animates"}));
}

// One pair of flags serves for the parameter values and for the rendered record, so both can be
// checked against the same expectation.
struct Monitors {
    bool false_colors, clipping_colors;
    bool operator==(const Monitors&) const = default;
};

// GoogleTest finds this operator by argument lookup and uses it in failure messages and in
// PrintToString, which labels the traces below.
std::ostream& operator<<(std::ostream& out, const Monitors& m)
{
    return out << "false colours " << m.false_colors << ", clipping " << m.clipping_colors;
}

// The value goes in as a one-element int vector, 1 or 0, because this call also passes the reason
// for the change, on which the exclusion between the overlays depends.
OfxStatus set_switch(EffectInstance& e, const std::string& name, bool on, ChangeReason reason)
{
    return e->set_value(name, ofxhost::ParamValue(std::vector<int>{on ? 1 : 0}), reason);
}

// Reads the parameters only, without rendering; compare with rendered(), which shows what reached
// the render.
Monitors switches(EffectInstance& e)
{
    return {e->get_int("falseColorEnabled") != 0, e->get_int("clippingColorsEnabled") != 0};
}

// Every call renders a frame, so the result reflects the parameters at that moment. get<bool>()
// throws if the record holds something other than a boolean.
Monitors rendered(EffectInstance& e)
{
    const auto output = e.render().state["output"];
    return {output["false_colors"]["enabled"].get<bool>(), output["clipping_colors"]["enabled"].get<bool>()};
}

TEST(MonitorColors, ANewInstanceShowsNeitherOverlayAtFullImpact)
{
    EffectInstance e(monitoring);
    const auto report = e.render();
    EXPECT_EQ(report.state["output"]["opacity"]["value"], 100);
    EXPECT_EQ(rendered(e), (Monitors{false, false}));
    EXPECT_TRUE(report.presence["output.false_colors"].get<bool>());
    EXPECT_TRUE(report.presence["output"].get<bool>());
    EXPECT_EQ(report.presence["host_option2"], 1000) << "what the load action stores for the overlays";
}

// Turning one overlay on by the user's hand turns the other off; the plug-in's own edits and time changes
// turn nothing off, so that switching one off cannot switch the other back.
TEST(MonitorColors, TheUsersEditsKeepTheOverlaysExclusive)
{
    struct Case {
        const char* what;
        Monitors before;
        const char* name;
        bool value;
        ChangeReason reason;
        Monitors after;
    };
    // The reason decides the outcome: from {false, true}, switching false colours on gives {true,
    // false} for the user but {true, true} for the plug-in. Both overlays on at once is therefore
    // a state the render must accept.
    const Case cases[] = {
        {"false colours on", {false, true}, "falseColorEnabled", true, ChangeReason::user, {true, false}},
        {"clipping on", {true, false}, "clippingColorsEnabled", true, ChangeReason::user, {false, true}},
        {"false colours on alone", {false, false}, "falseColorEnabled", true, ChangeReason::user, {true, false}},
        {"false colours off", {true, false}, "falseColorEnabled", false, ChangeReason::user, {false, false}},
        {"false colours on by the plug-in",
         {false, true},
         "falseColorEnabled",
         true,
         ChangeReason::plugin,
         {true, true}},
        {"clipping on at a time change",
         {true, false},
         "clippingColorsEnabled",
         true,
         ChangeReason::time,
         {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectInstance e(monitoring);
        // The starting pair is set with the plug-in's reason so that the setup does not set off
        // the exclusion under test.
        set_switch(e, "falseColorEnabled", c.before.false_colors, ChangeReason::plugin);
        set_switch(e, "clippingColorsEnabled", c.before.clipping_colors, ChangeReason::plugin);
        // A wrong starting pair would make the case meaningless, so this assertion ends the whole
        // test, not just this round of the loop.
        ASSERT_EQ(switches(e), c.before);
        EXPECT_EQ(set_switch(e, c.name, c.value, c.reason), kOfxStatOK);
        EXPECT_EQ(switches(e), c.after);
        EXPECT_EQ(rendered(e), c.after) << "the next render shows the switches";
    }
}

TEST(MonitorColors, DisableAllToolsTurnsBothOverlaysOffAndLeavesTheImpact)
{
    for (const Monitors on : {Monitors{true, false}, Monitors{false, true}}) {
        SCOPED_TRACE(::testing::PrintToString(on));
        EffectInstance e(monitoring);
        e->set_value(on.false_colors ? "falseColorEnabled" : "clippingColorsEnabled", true);
        // 40 differs from the default of 100, so a button that also reset the impact would be
        // noticed.
        e->set_value("outputImpact", 40.0);
        ASSERT_EQ(rendered(e), on);
        // The button holds no value to set, so its press is reported to the instance as a change
        // of that name.
        EXPECT_EQ(e->changed("allDisableButton"), kOfxStatOK);
        EXPECT_EQ(switches(e), (Monitors{false, false}));
        EXPECT_EQ(e->get_double("outputImpact"), 40);
        const auto report = e.render();
        EXPECT_EQ(rendered(e), (Monitors{false, false}));
        EXPECT_EQ(report.state["output"]["opacity"]["value"], 40);
    }
}

TEST(Output, TheTotalImpactIsWrittenAsItStandsWithinItsRange)
{
    // 37.5 would reveal rounding to whole numbers, and 140 lies above the declared 0..100 range
    // and must be written as 100.
    for (const auto& [impact, written] : {std::pair{0.0, 0.0}, {100.0, 100.0}, {37.5, 37.5}, {140.0, 100.0}}) {
        SCOPED_TRACE(impact);
        EffectInstance e(monitoring);
        e->set_value("outputImpact", impact);
        EXPECT_EQ(e.render().state["output"]["opacity"]["value"], written);
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
