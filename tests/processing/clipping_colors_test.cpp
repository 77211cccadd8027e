// Clipping colours: which pixels are marked, and with which colour.

#include "chain_fixture.h"

#include <vantelor/processing/kernels/clipping_colors.h>

namespace {

using vantelor::ClippingColorsKernel;

class ClippingColors : public ChainTest {};

TEST_F(ClippingColors, MarksClippedHighlightsRedAndCrushedShadowsBlue)
{
    const float low = 5.0f / 255.0f, high = 250.0f / 255.0f;
    // Each pixel with the colour it must show.
    const std::vector<std::pair<Pixel, Pixel>> cases = {
        {{0.5f, 0.5f, 0.5f, 0.3f}, {0.5f, 0.5f, 0.5f, 0.3f}},     // midtone: unchanged, alpha too
        {{0.99f, 0.2f, 0.1f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},    // one channel clipped
        {{high, high, high, 0.5f}, {1.0f, 0.0f, 0.0f, 0.5f}},     // at the threshold counts
        {{0.0f, 0.01f, low, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},     // every channel crushed
        {{0.0f, 0.5f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}},     // a saturated colour is not crushed
        {{-0.2f, -0.1f, -1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},  // below black
    };
    std::vector<float> frame;
    for (const auto& [in, out] : cases)
        frame.insert(frame.end(), in.begin(), in.end());
    ClippingColorsKernel kernel(stream, {}, nullptr, nullptr, no_wait, "");
    kernel.set_thresholds(low, high);
    const auto out = run(kernel, frame, cases.size(), 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(out[i * 4 + c], cases[i].second[c]) << "pixel " << i << " channel " << c;
}

}  // namespace
