// The bundle built with every tool on frames of a pixel or two, and the gate and patch textures freed when
// the user switches overscan or film damage off.
#include "full_mask_fixture.h"

#include <utility>

namespace vantelor::ofx::testing {
namespace {

// Frames of a pixel or two: the gate is too small to cut into its strips, and the stages that reduce the
// frame reach a single pixel.
TEST(FullMask, TinyFramesRenderWithEveryToolOn)
{
    for (const auto& [w, h] : {std::pair{1, 1}, {2, 2}, {7, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        SceneRender r(w, h);
        r.switch_all(true);
        r.render();
        EXPECT_TRUE(r.finite());
    }
}

// The switch-off that frees a tool's cached textures: only the user's own, never "Disable All Tools" or a
// change the plug-in or host makes.
struct SwitchCase {
    const char* name;
    const char* tool;
    const char* change;   // the parameter changed
    ChangeReason reason;  // and by whom
    bool frees;           // the tool's textures are freed
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class SwitchOff : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchOff, FreesTheToolsTexturesOnlyForTheUser)
{
    const SwitchCase& c = GetParam();
    SceneRender r;
    r.switch_all(false);
    ASSERT_EQ(r.instance->set_value(c.tool, true), kOfxStatOK);
    // With its amount jittered, film damage draws no picture at all on some frames, and caches nothing.
    if (std::string(c.tool) == "filmDamageEnabled") {
        ASSERT_EQ(r.instance->set_value("filmDamageAmountJitter", false), kOfxStatOK);
    }
    r.render();
    const auto before = cudacpu::counters().live_arrays;
    ASSERT_GT(before, 0u) << "the render caches the tool's textures";
    if (std::string(c.change) == "allDisableButton")
        ASSERT_EQ(r.instance->changed(c.change), kOfxStatOK);
    else
        ASSERT_EQ(r.instance->set_value(c.change, std::vector<int>{0}, c.reason), kOfxStatOK);
    const auto after = cudacpu::counters().live_arrays;
    if (c.frees)
        EXPECT_LT(after, before) << "the cache's textures are freed";
    else
        EXPECT_EQ(after, before) << "the cache keeps its textures";

    // Back on, the next render prepares what it needs again.
    ASSERT_EQ(r.instance->set_value(c.tool, true), kOfxStatOK);
    EXPECT_EQ(cudacpu::counters().live_arrays, after) << "switching on frees nothing";
    r.render();
}

const SwitchCase switch_cases[] = {
    {"OverscanByUser", "overscanEnabled", "overscanEnabled", ChangeReason::user, true},
    {"OverscanByPlugin", "overscanEnabled", "overscanEnabled", ChangeReason::plugin, false},
    {"OverscanByDisableAll", "overscanEnabled", "allDisableButton", ChangeReason::user, false},
    {"FilmDamageByUser", "filmDamageEnabled", "filmDamageEnabled", ChangeReason::user, true},
    {"FilmDamageByPlugin", "filmDamageEnabled", "filmDamageEnabled", ChangeReason::plugin, false},
    {"FilmDamageByDisableAll", "filmDamageEnabled", "allDisableButton", ChangeReason::user, false},
};

INSTANTIATE_TEST_SUITE_P(Caches, SwitchOff, ::testing::ValuesIn(switch_cases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantelor::ofx::testing
