// The false-colour overlay rendered through a build with the monitor colours tool: it is drawn as the
// load action's host setting says, keeping the frame's own alpha.
#include "render_fixture.h"

namespace vantelor::ofx::testing {
namespace {

TEST(MonitorColorsRender, FalseColoursKeepTheFramesAlpha)
{
    SceneInstance effect(test_effect("MonitorRender"), 256, 192);
    HostImage source = night_scene(256, 192);
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x)
            source.pixel<float>(x, y)[3] = 0.5f;
    effect.instance->set_source(source);
    effect.instance->set_value("falseColorEnabled", true);
    EXPECT_TRUE(of_type(effect.render(), "OfxMessageError").empty());
    const auto in = floats(source), out = effect.output();
    ASSERT_EQ(out.size(), in.size());
    std::size_t recoloured = 0, alpha_changed = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
        recoloured += out[i] != in[i] || out[i + 1] != in[i + 1] || out[i + 2] != in[i + 2];
        alpha_changed += out[i + 3] != 0.5f;
    }
    EXPECT_GT(recoloured, out.size() / 8) << "the frame is shown in false colours";
    EXPECT_EQ(alpha_changed, 0u) << "neither the colouring nor the legend's pictures touch the alpha";
}

}  // namespace
}  // namespace vantelor::ofx::testing
