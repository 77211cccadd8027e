#pragma once
// The test gain plug-in, loaded into a host of a given configuration, with one instance.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vantelor/ofxhost/host.h"

namespace vantelor::ofxhost::testing {

inline constexpr const char* kGainBundle = TEST_GAIN_BUNDLE;

struct GainHost {
    explicit GainHost(HostConfig config = {}) : host(std::move(config)), plugins(load_plugins(host, kGainBundle)) {}
    Plugin& plugin() { return *plugins.at(0); }

    Host host;
    std::vector<std::unique_ptr<Plugin>> plugins;
};

struct GainInstance : GainHost {
    explicit GainInstance(HostConfig config = {}) : GainHost(std::move(config)), instance(plugin().create_instance()) {}
    std::unique_ptr<Instance> instance;
};

/// The host's suite `name` of `version`, as a plug-in fetches it; null when the host has none.
template <class Suite>
const Suite* fetch(Host& host, const char* name, int version = 1)
{
    OfxHost* ofx = host.ofx_host();
    return static_cast<const Suite*>(ofx->fetchSuite(ofx->host, name, version));
}

// A float RGBA image whose pixel (x, y) holds (x / 10, y / 10, 0.25, 0.5 + x / 100).
inline HostImage ramp(const OfxRectI& bounds, RowLayout layout = {})
{
    HostImage image(bounds, kOfxBitDepthFloat, kOfxImageComponentRGBA, layout);
    for (int y = bounds.y1; y < bounds.y2; ++y)
        for (int x = bounds.x1; x < bounds.x2; ++x) {
            float* p = image.pixel<float>(x, y);
            p[0] = x / 10.0f;
            p[1] = y / 10.0f;
            p[2] = 0.25f;
            p[3] = 0.5f + x / 100.0f;
        }
    return image;
}

}  // namespace vantelor::ofxhost::testing
