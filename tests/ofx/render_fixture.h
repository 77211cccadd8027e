#pragma once
// Frames rendered through a loaded effect by the host library: a small night scene as the source, the
// output's pixels and the host messages of a render.

#include "effect_fixture.h"

#ifdef VANTELOR_CPU_LAYER
#include <cudacpu/control.h>
#endif
#include <cuda_runtime.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vantelor::ofx::testing {

using ofxhost::HostImage;
using ofxhost::Message;
using ofxhost::RenderOptions;

inline std::string render_effect()
{
    return test_effect("Render");
}

/// Float RGBA on a dark ground with a bright lamp far above 1 and a lit edge: halation shows around both.
inline HostImage night_scene(int width, int height)
{
    HostImage image({0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = image.pixel<float>(x, y);
            const float lamp = std::hypot(float(x - width / 3), float(y - height / 2)) < 3.0f ? 40.0f : 0.0f;
            const float edge = x > width * 3 / 4 ? 2.5f : 0.0f;
            p[0] = 0.02f + lamp + edge;
            p[1] = 0.018f + lamp * 0.8f + edge;
            p[2] = 0.015f + lamp * 0.6f + edge * 0.9f;
            p[3] = 1.0f;
        }
    return image;
}

inline std::vector<float> floats(const HostImage& image)
{
    const auto* p = reinterpret_cast<const float*>(image.data());
    return {p, p + image.byte_size() / sizeof(float)};
}

/// What a test fills the output with before a render: every byte 0x7f (each float about 3.4e38).
inline constexpr std::byte sentinel_byte{0x7f};

/// The float RGBA pixels of `window`, row by row from the bottom, wherever the image's layout keeps them.
inline std::vector<float> pixels_in(const HostImage& image, const OfxRectI& window)
{
    std::vector<float> result;
    for (int y = window.y1; y < window.y2; ++y) {
        const float* row = image.pixel<float>(window.x1, y);
        result.insert(result.end(), row, row + std::size_t(window.x2 - window.x1) * 4);
    }
    return result;
}

/// Whether every byte of the image's memory outside the pixels of `window`, row padding included, still
/// holds the sentinel.
inline bool holds_sentinel_outside(const HostImage& image, const OfxRectI& window)
{
    HostImage marked = image;
    for (int y = window.y1; y < window.y2; ++y)
        std::memset(marked.pixel<float>(window.x1, y), std::to_integer<int>(sentinel_byte),
                    std::size_t(window.x2 - window.x1) * 4 * sizeof(float));
    for (std::size_t i = 0; i < marked.byte_size(); ++i)
        if (marked.data()[i] != sentinel_byte)
            return false;
    return true;
}

inline bool all_zero(const HostImage& image)
{
    for (std::size_t i = 0; i < image.byte_size(); ++i)
        if (image.data()[i] != std::byte{0})
            return false;
    return true;
}

inline std::vector<Message> of_type(const std::vector<Message>& messages, const std::string& type)
{
    std::vector<Message> found;
    for (const auto& m : messages)
        if (m.type == type)
            found.push_back(m);
    return found;
}

/// The largest difference of two frames relative to max(1, reference), over every component.
inline float relative_difference(const std::vector<float>& a, const std::vector<float>& reference)
{
    float worst = a.size() == reference.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < reference.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - reference[i]) / std::max(1.0f, std::abs(reference[i])));
    return worst;
}

/// One instance of a bundle with the night scene as its source.
struct SceneInstance : EffectHost {
    SceneInstance(const std::string& bundle, int width, int height, HostConfig config = {})
        : EffectHost(bundle, std::move(config)),
          instance(plugin().create_instance())
    {
        instance->set_source(night_scene(width, height));
    }
    /// Renders, expecting the render action to answer `status`, and returns the messages of the render.
    std::vector<Message> render(RenderOptions options = {}, OfxStatus status = kOfxStatOK)
    {
        instance->clear_messages();
        EXPECT_EQ(instance->render(options), status);
        return instance->messages();
    }
    std::vector<float> output() const { return floats(instance->output()); }

    std::unique_ptr<Instance> instance;
};

}  // namespace vantelor::ofx::testing
