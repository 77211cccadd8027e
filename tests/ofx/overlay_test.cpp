// The vignette-centre overlay through the host library: inert without the vignette parameters, and the
// drag rules where they exist.
#include "effect_fixture.h"

#include "vantelor/ofxhost/overlay.h"

namespace vantelor::ofx::testing {
namespace {

TEST(Overlay, IsInertWithoutTheVignetteTool)
{
    EffectInstance e(test_effect("Shipped"));
    auto overlay = e->create_overlay();
    // kOfxStatReplyDefault tells the host that the pen event was not taken, leaving it free for
    // other uses. Losing focus still answers kOfxStatOK.
    EXPECT_EQ(overlay->pen_down(960, 540), kOfxStatReplyDefault);
    EXPECT_EQ(overlay->pen_motion(100, 100), kOfxStatReplyDefault);
    EXPECT_EQ(overlay->pen_up(100, 100), kOfxStatReplyDefault);
    EXPECT_EQ(overlay->lose_focus(), kOfxStatOK);
    EXPECT_TRUE(e->edit_log().empty());
}

// The base class is built first, so the instance exists when the overlay is created from it. On
// destruction the order reverses and the overlay goes before its instance.
struct Dragged : EffectInstance {
    explicit Dragged(HostConfig config = {})
        : EffectInstance(test_effect("Vignette"), std::move(config)),
          overlay(instance->create_overlay())
    {}
    std::pair<double, double> position()
    {
        return {instance->get_double("vignettePosition", 0), instance->get_double("vignettePosition", 1)};
    }
    std::unique_ptr<ofxhost::Overlay> overlay;
};

TEST(Overlay, MapsThePenOntoTheProject)
{
    Dragged d;  // the project is the 8 x 6 source
    struct Case {
        // The centre of the project maps to 0 and its edges to -1 and 1, with y growing upwards in
        // value as the pen's y does. For pen (2, 4.5) on 8 x 6: (2 - 4) / 4 = -0.5 and (4.5 - 3) /
        // 3 = 0.5.
        double x, y, px, py;
    } cases[] = {{4, 3, 0, 0}, {0, 0, -1, -1}, {8, 6, 1, 1}, {2, 4.5, -0.5, 0.5}};
    for (const Case& c : cases) {
        // Pressing the pen already writes the position; no motion is needed.
        ASSERT_EQ(d.overlay->pen_down(c.x, c.y), kOfxStatOK);
        EXPECT_EQ(d->get_int("vignettePositionInteraction"), 1) << "flagged while dragging";
        EXPECT_EQ(d.position(), std::make_pair(c.px, c.py));
        ASSERT_EQ(d.overlay->pen_up(c.x, c.y), kOfxStatOK);
        EXPECT_EQ(d->get_int("vignettePositionInteraction"), 0);
    }
    // A block logs a begin and an end, so four drags leave eight entries.
    EXPECT_EQ(d->edit_log().size(), 2 * std::size(cases)) << "one edit block per drag";
}

TEST(Overlay, MotionAndPenUpOutsideADragChangeNothing)
{
    Dragged d;
    EXPECT_EQ(d.overlay->pen_motion(8, 6), kOfxStatReplyDefault);
    EXPECT_EQ(d.overlay->pen_up(8, 6), kOfxStatReplyDefault);
    EXPECT_EQ(d.position(), std::make_pair(0.0, 0.0));
    EXPECT_TRUE(d->edit_log().empty());
    // The finished drag leaves the position at (1, 1). A later motion to (0, 0) would give (-1,
    // -1) if the drag were still active.
    d.overlay->pen_down(8, 6);
    d.overlay->pen_up(8, 6);
    EXPECT_EQ(d.overlay->pen_motion(0, 0), kOfxStatReplyDefault) << "after the pen is up";
    EXPECT_EQ(d.position(), std::make_pair(1.0, 1.0));
}

TEST(Overlay, LosingFocusMidDragEndsTheEdit)
{
    Dragged d;
    d.overlay->pen_down(4, 3);
    d.overlay->lose_focus();
    // Losing focus closes the block that pen_down opened, so the host is not left with an open
    // edit when no pen_up arrives.
    EXPECT_EQ(d->edit_log(), (Strings{"begin vignettePositionInteraction", "end"}));
    EXPECT_EQ(d->get_int("vignettePositionInteraction"), 0);
    EXPECT_EQ(d.overlay->redraw_requests(), 1);
    EXPECT_EQ(d.overlay->pen_motion(8, 6), kOfxStatReplyDefault);
    // The drag has already ended, so this second call must leave the redraw count at 1.
    d.overlay->lose_focus();
    EXPECT_EQ(d.overlay->redraw_requests(), 1) << "no redraw while idle";
}

TEST(Overlay, LeavesTheHandleToAHostThatDrawsOne)
{
    HostConfig config;
    // Naming the parameter here marks it as one the host draws its own handle for, and the overlay
    // then declines the pen. Position (0, 0) proves it, since (8, 6) would write (1, 1).
    config.host_overlay_params = {"vignettePosition"};
    Dragged d(config);
    EXPECT_EQ(d.overlay->pen_down(8, 6), kOfxStatReplyDefault);
    EXPECT_EQ(d.overlay->pen_motion(8, 6), kOfxStatReplyDefault);
    EXPECT_EQ(d.position(), std::make_pair(0.0, 0.0));
}

TEST(Overlay, AHiddenOrDisabledPositionIsNotWritten)
{
    // The two properties work in opposite senses: secret blocks at 1, enabled blocks at 0.
    const std::pair<const char*, int> blocking[] = {{kOfxParamPropSecret, 1}, {kOfxParamPropEnabled, 0}};
    for (const auto& [property, value] : blocking) {
        Dragged d;
        // The property changes after the overlay was created, so the overlay has to respect its
        // state when the pen goes down, not a value remembered from creation.
        d->param("vignettePosition")->props().put(property, std::vector<int>{value});
        EXPECT_EQ(d.overlay->pen_down(8, 6), kOfxStatReplyDefault) << property;
        EXPECT_EQ(d.position(), std::make_pair(0.0, 0.0)) << property;
        EXPECT_TRUE(d->edit_log().empty()) << property;
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
