// The bundle built with every tool (the full tool mask, as VANTELOR_FULL_TOOL_MASK builds it) through the
// host library: the demo's night street rendered with every tool switched on, on two instances at once,
// and the gate and patch textures freed when the user switches overscan or film damage off. Frames are
// small so that the thread sanitizer runs it in seconds.
#include "render_fixture.h"

#include "night_street.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace vantelor::ofx::testing {
namespace {

constexpr int width = 160, height = 90;

std::string full_mask_bundle()
{
    return test_effect("FullMask");
}

/// The demo's night street (scene-linear float, lights far above 1) as a host's float RGBA image.
HostImage sample_scene(int width, int height)
{
    const cv::Mat bgra = demo::night_street(width, height);
    HostImage image({0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& p = bgra.at<cv::Vec4f>(y, x);
            float* q = image.pixel<float>(x, y);
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
    return image;
}

// The switch of every tool that has one; export has none (it acts on its button only). The film profile's
// developer needs mask bit 0x80000 and the input's purple defringe bit 0x4, both in the full mask.
const char* const tool_switches[] = {
    "inputEnabled",
    "profileEnabled",
    "developerEnabled",
    "filmCompressionGroupEnabled",
    "expandEnabled",
    "printCorrectionEnabled",
    "colorHeadEnabled",
    "grainEnabled",
    "halationEnabled",
    "bloomCorrectionEnabled",
    "filmDamageEnabled",
    "filmBreathEnabled",
    "gateWeaveEnabled",
    "overscanEnabled",
    "vignetteEnabled",
    "falseColorEnabled",
    "clippingColorsEnabled",
    "blurEnabled",
    "cc_Enabled",
};

struct SceneRender {
    explicit SceneRender(int width_ = width, int height_ = height)
        : effect(full_mask_bundle()),
          instance(effect.plugin().create_instance())
    {
        instance->set_source(sample_scene(width_, height_));
    }
    void switch_all(bool on)
    {
        for (const char* name : tool_switches)
            ASSERT_EQ(instance->set_value(name, on), kOfxStatOK) << name;
    }
    void render()
    {
        instance->clear_messages();
        EXPECT_EQ(instance->render(), kOfxStatOK);
        EXPECT_TRUE(instance->messages().empty()) << instance->messages().front().text;
    }
    bool finite() const
    {
        const auto pixels = floats(instance->output());
        return std::all_of(pixels.begin(), pixels.end(), [](float v) { return std::isfinite(v); });
    }

    EffectHost effect;
    std::unique_ptr<Instance> instance;
};

TEST(FullMask, TheSampleSceneRendersWithEveryToolOn)
{
    SceneRender off, on[2];
    off.switch_all(false);
    off.render();
    const auto untouched = floats(off.instance->output());
    for (SceneRender& r : on)
        r.switch_all(true);

    // Two instances at once, as a host's frame threads render them: they share the gate and patch caches
    // and the device's queues.
    std::thread other([&] { on[1].render(); });
    on[0].render();
    other.join();

    for (const SceneRender& r : on) {
        const auto pixels = floats(r.instance->output());
        ASSERT_EQ(pixels.size(), std::size_t(width * height * 4));
        EXPECT_TRUE(r.finite());
        EXPECT_NE(pixels, untouched) << "every tool on changes the frame";
    }
}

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
    r.render();
    const auto before = cudacpu::counters().live_arrays;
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
