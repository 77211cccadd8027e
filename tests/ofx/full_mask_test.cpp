// The bundle built with every tool renders the demo's night street with every tool switched on, on two
// instances at once. The frame is small so that the thread sanitizer runs it in seconds.
#include "full_mask_fixture.h"

#include <algorithm>
#include <string>
#include <thread>

namespace vantelor::ofx::testing {
namespace {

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

// The tools at their defaults (the tools the bundle switches on, then every tool), on scene-linear frames
// whose every value is above 0: no tool (the grain on the dark ground above all) drives a value below 0,
// where a later log or power would give NaN.
TEST(FullMask, PositiveLightComesOutNeverNegative)
{
    struct Frame {
        const char* name;
        float (*value)(int x, int y, int c);  // an RGB value of a dark ramp, or null for the night street
    };
    const Frame frames[] = {
        {"night street", nullptr},
        // Black to mid-grey over the width, from about 1e-4 up: the ground that grain darkens most.
        {"dark ramp",
         [](int x, int y, int c) {
             return 1e-4f +
                    0.2f * float(x * x) / float(width * width) * (1.0f + 0.1f * float(c) + 0.05f * float(y % 3));
         }},
    };
    for (const Frame& f : frames)
        for (const bool every_tool : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (every_tool ? ", every tool on" : ", the bundle's defaults"));
            HostImage image = sample_scene(width, height);
            if (f.value)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int k = 0; k < 3; ++k)
                            image.pixel<float>(x, y)[k] = f.value(x, y, k);
            const auto in = floats(image);
            ASSERT_GT(*std::min_element(in.begin(), in.end()), 0.0f);
            SceneRender r;
            r.instance->set_source(std::move(image));
            if (every_tool)
                r.switch_all(true);
            r.render();
            ASSERT_TRUE(r.finite());
            const auto out = floats(r.instance->output());
            ASSERT_NE(out, in);
            const auto lowest = std::min_element(out.begin(), out.end());
            EXPECT_GE(*lowest, 0.0f) << "component " << (lowest - out.begin()) << " of "
                                     << std::count_if(out.begin(), out.end(), [](float v) { return v < 0.0f; })
                                     << " below 0";
        }
}

// Halation on, the rest off: a light far above the half range comes through the whole chain as bright as it
// went in at float quality and at the largest half at half quality, never darker than the frame around it.
TEST(FullMask, LightsAboveTheHalfRangeComeThroughTheChain)
{
    const int w = 64, h = 48, y = 24;
    const float levels[] = {1e6f, 1e38f};
    const int columns[] = {20, 44};
    for (const char* quality : {"normal", "half"}) {
        SCOPED_TRACE(quality);
        SceneRender r(w, h);
        r.switch_all(false);
        ASSERT_EQ(r.instance->set_value("halationEnabled", true), kOfxStatOK);
        ASSERT_EQ(r.instance->set_value("precisionComputation", quality), kOfxStatOK);
        HostImage image({0, 0, w, h}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                float* p = image.pixel<float>(i, j);
                p[0] = p[1] = p[2] = 0.125f;
                p[3] = 1.0f;
            }
        for (int l = 0; l < 2; ++l) {
            float* p = image.pixel<float>(columns[l], y);
            p[0] = p[1] = p[2] = levels[l];
        }
        r.instance->set_source(std::move(image));
        r.render();
        const auto out = floats(r.instance->output());
        const bool half = std::string(quality) == "half";
        for (int l = 0; l < 2; ++l)
            for (int c = 0; c < 3; ++c)
                EXPECT_GE(out[std::size_t(y * w + columns[l]) * 4 + c], half ? 65504.0f : levels[l]) << levels[l];
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_GE(out[i], 0.12f) << "component " << i;
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
