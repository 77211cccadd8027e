#pragma once
// The bundle built with every tool (the full tool mask, as VANTELOR_FULL_TOOL_MASK builds it) in the host
// library, with the demo's night street as its source.

#include "render_fixture.h"

#include "night_street.h"

#include <algorithm>

namespace vantelor::ofx::testing {

inline constexpr int width = 160, height = 90;

inline std::string full_mask_bundle()
{
    return test_effect("FullMask");
}

/// The demo's night street (scene-linear float, lights far above 1) as a host's float RGBA image.
inline HostImage sample_scene(int width, int height)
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
inline const char* const tool_switches[] = {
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

}  // namespace vantelor::ofx::testing
