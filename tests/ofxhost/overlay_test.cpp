#include <gtest/gtest.h>

#include "gain_fixture.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/overlay.h"

namespace vantelor::ofxhost {
namespace {

using testing::GainInstance;

TEST(Overlay, DraggingMovesTheCenterInsideAnEditBlock)
{
    GainInstance h;
    h.instance->set_source(testing::ramp({0, 0, 4, 2}));
    auto overlay = h.instance->create_overlay();
    EXPECT_EQ(overlay->draw(), kOfxStatReplyDefault);
    EXPECT_EQ(overlay->pen_motion(1, 1), kOfxStatReplyDefault);  // no drag yet
    EXPECT_EQ(h.instance->get_double("center", 0), 2.0);         // the middle of the 4 x 2 project

    EXPECT_EQ(overlay->pen_down(1, 0.5), kOfxStatOK);
    EXPECT_EQ(h.instance->get_double("center", 0), 1.0);
    EXPECT_EQ(h.instance->get_double("center", 1), 0.5);
    EXPECT_EQ(h.instance->get_int("dragging"), 1);
    EXPECT_EQ(overlay->pen_motion(4, 2), kOfxStatOK);
    EXPECT_EQ(h.instance->get_double("center", 0), 4.0);
    EXPECT_EQ(overlay->pen_up(4, 2), kOfxStatOK);
    EXPECT_EQ(h.instance->get_int("dragging"), 0);
    EXPECT_EQ(h.instance->edit_log(), (std::vector<std::string>{"begin center", "end"}));
    EXPECT_EQ(h.instance->get_string("history"), "dragging:plugin;center:plugin;center:plugin;dragging:plugin;");

    EXPECT_EQ(overlay->redraw_requests(), 0);
    EXPECT_EQ(overlay->lose_focus(), kOfxStatOK);
    EXPECT_EQ(overlay->redraw_requests(), 1);
}

TEST(Overlay, AHostHandleLeavesTheParameterAlone)
{
    HostConfig config;
    config.host_overlay_params = {"center"};
    GainInstance h(config);
    auto overlay = h.instance->create_overlay();
    EXPECT_EQ(overlay->pen_down(1, 1), kOfxStatReplyDefault);
    EXPECT_EQ(h.instance->get_double("center", 0), 960.0);
    EXPECT_TRUE(h.instance->edit_log().empty());
}

// A host that passes no action name gets a status back from both entry points, not a crash.
TEST(Overlay, ANullActionIsRefused)
{
    GainInstance h;
    auto overlay = h.instance->create_overlay();
    auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(
        h.instance->props().get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
    EXPECT_EQ(entry(nullptr, overlay->handle(), nullptr, nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(h.plugin().call(nullptr, h.instance->handle(), nullptr, nullptr), kOfxStatErrBadHandle);
}

// The interact fetches a parameter the general context does not declare: the support layer's status
// reaches the host and no interact exists.
TEST(Overlay, AnInteractThatFailsToConstructIsRefused)
{
    testing::GainHost h;
    auto instance = h.plugin().create_instance(kOfxImageEffectContextGeneral);
    try {
        instance->create_overlay();
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(e.status(), kOfxStatErrUnknown);
    }
}

}  // namespace
}  // namespace vantelor::ofxhost
