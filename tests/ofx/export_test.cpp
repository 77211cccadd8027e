// The export tool through the host library: the LUT size codes, the input-transform switch, parameters
// that ask for no new render, and settings that "Disable All Tools" leaves alone.
#include "effect_fixture.h"

namespace vantelor::ofx::testing {
namespace {

TEST(Export, DeclaresItsChoicesWithoutRendersAndTheButton)
{
    EXPECT_EQ(describe_group(monitoring, "exportGroup"),
              (Strings{"exportGroup Group 'LUT Generator' long='LUT Generator' hint='LUT Generator Group' closed",
                       "exportDisableInputTransform Boolean 'Disable Input Transform' hint='' parent=exportGroup "
                       "default=0 persistent static no-render",
                       "sizeSelector Choice 'LUT Size' hint='LUT Size' parent=exportGroup default=0 "
                       "options=Small (17x17x17);Normal (33x33x33); persistent static no-render",
                       "exportButton PushButton 'Export LUT' hint='LUT includes all currently enabled plugin settings "
                       "(except Grain, Bloom, Halation and Vignette effects).' parent=exportGroup"}));
}

TEST(Export, TheSizeChoiceWritesItsCodeAndTheSwitchTheInputTransform)
{
    struct Case {
        int size;  // -1: left at its default
        bool disable_input_transform;
        int resolution;
        bool camera_profile;
    };
    // A new instance writes code 0 ("Small"), although the record's own default is 1; sizes a host sends
    // beyond the two options take the nearest.
    for (const Case& c : {Case{-1, false, 0, true}, Case{1, false, 1, true}, Case{0, true, 0, false},
                          Case{7, false, 1, true}, Case{-3, false, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.size) + (c.disable_input_transform ? " without input transform" : ""));
        EffectInstance e(monitoring);
        if (c.size != -1)
            e->set_value("sizeSelector", c.size);
        e->set_value("exportDisableInputTransform", c.disable_input_transform);
        const auto report = e.render();
        EXPECT_EQ(report.state["export_options"]["options.resolution"], c.resolution);
        EXPECT_EQ(report.state["export_options"]["enabled.camera_profile"], c.camera_profile);
    }
}

TEST(Export, DisableAllToolsLeavesTheExportSettings)
{
    EffectInstance e(monitoring);
    e->set_value("sizeSelector", 1);
    e->set_value("exportDisableInputTransform", true);
    const auto before = e.render().state["export_options"];
    EXPECT_EQ(e->changed("allDisableButton"), kOfxStatOK);
    EXPECT_EQ(e->get_int("exportDisableInputTransform"), 1);
    EXPECT_EQ(e.render().state["export_options"], before);
}

}  // namespace
}  // namespace vantelor::ofx::testing
