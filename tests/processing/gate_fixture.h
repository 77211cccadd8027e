#pragma once
// A small film-gate bundle for the overscan tests: a 64 x 36 canvas with the picture window at 16..48 x
// 2..34, whose frames are solid greys that tell which frame they are.

#include <vantelor/resources/gate_catalogue.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantelor::test {

/// An 8-bit RGBA PNG of one grey level.
inline std::vector<std::uint8_t> solid_png(int width, int height, int level, int alpha = 255)
{
    const cv::Mat image(height, width, CV_8UC4, cv::Scalar(level, level, level, alpha));
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png);
    return png;
}

/// Grey levels (of 255): gate frame i, and perforation frame i of the negative (0) or positive (1) set.
inline int gate_level(int i)
{
    return 10 + 10 * i;
}
inline int perforation_level(int set, int i)
{
    return 120 + 60 * set + 5 * i;
}

/// The frame a texel of a solid frame came from, by its grey level; -1 when it is no gate level.
inline int gate_frame_of(float grey)
{
    const int level = static_cast<int>(std::lround(grey * 255.0f));
    return level >= 10 && level % 10 == 0 && level < 120 ? level / 10 - 1 : -1;
}

/// Owns the image sets its bundle points to: not copied or moved.
struct SmallGate {
    /// `frames` gate frames (shape "film_gate_neat_normal"), a one-frame shape "single", and perforation sets
    /// of `perforations` frames of `strip_width` x 36 each.
    explicit SmallGate(int frames = 4, int perforations = 3, int strip_width = 8, std::string id = "small_gate")
    {
        for (int i = 0; i < frames; ++i)
            gate_frames.push_back(solid_png(64, 36, gate_level(i)));
        single.push_back(solid_png(64, 36, gate_level(0)));
        for (int i = 0; i < perforations; ++i) {
            negative.push_back(solid_png(strip_width, 36, perforation_level(0, i)));
            positive.push_back(solid_png(strip_width, 36, perforation_level(1, i)));
        }
        bundle = std::make_shared<OverscanBundleDefinition>();
        bundle->id = std::move(id);
        bundle->geometry.canvas = {64, 36};
        bundle->geometry.corner0 = {16, 2};
        bundle->geometry.corner1 = {16, 34};
        bundle->geometry.corner2 = {48, 34};
        bundle->geometry.corner3 = {48, 2};
        bundle->shapes.resize(2);
        bundle->shapes[0].state.id = "film_gate_neat_normal";
        bundle->shapes[0].images = &gate_frames;
        bundle->shapes[1].state.id = "single";
        bundle->shapes[1].images = &single;
        bundle->negative_perforation.images = &negative;
        bundle->negative_perforation.second_side = 0;
        bundle->positive_perforation.images = &positive;
    }
    SmallGate(const SmallGate&) = delete;
    SmallGate& operator=(const SmallGate&) = delete;

    /// Moves the picture window by (dx, dy) canvas pixels.
    void move_window(float dx, float dy)
    {
        for (math::float2* corner : {&bundle->geometry.corner0, &bundle->geometry.corner1, &bundle->geometry.corner2,
                                     &bundle->geometry.corner3})
            *corner = {corner->x.get() + dx, corner->y.get() + dy};
    }

    ImageSet gate_frames;
    ImageSet single;
    ImageSet negative;
    ImageSet positive;
    std::shared_ptr<OverscanBundleDefinition> bundle;
};

}  // namespace vantelor::test
