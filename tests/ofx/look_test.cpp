// The halation look as a user gets it from the shipped bundle at its default preset: display-referred
// frames through the command-line renderer (8- and 16-bit PNG, float EXR in 0..1), float frames with
// headroom through the host library in both qualities. Every frame is 1080 lines tall, so the glow has the
// size it has at 1920 x 1080; each case checks a direction and a bound.
#include "render_fixture.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace vantelor::ofx::testing {
namespace {

namespace fs = std::filesystem;

constexpr int width = 160, height = 1080, cx = 80, cy = 540;

struct Rgb {
    float r, g, b;
};

/// A frame of `ground` with what `paint` sets, as float RGB rows.
using Frame = std::vector<Rgb>;

Frame frame_of(Rgb ground, const std::function<bool(int x, int y)>& inside, Rgb light)
{
    Frame f(std::size_t(width) * height, ground);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (inside(x, y))
                f[std::size_t(y) * width + x] = light;
    return f;
}

bool disc(int x, int y, int radius)
{
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

/// The frame rendered through the shipped bundle by the host library in float RGBA; `settings` sets
/// parameters first.
Frame render_float(
    const Frame& frame, const char* quality, const std::function<void(Instance&)>& settings = [](Instance&) {})
{
    EffectHost host(shipped_bundle());
    auto instance = host.plugin().create_instance();
    HostImage image({0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = frame[std::size_t(y) * width + x];
            float* p = image.pixel<float>(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 1.0f;
        }
    instance->set_source(std::move(image));
    instance->set_value("precisionComputation", quality);
    settings(*instance);
    instance->clear_messages();
    EXPECT_EQ(instance->render({}), kOfxStatOK);
    const auto out = floats(instance->output());
    Frame result(frame.size());
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = {out[i * 4], out[i * 4 + 1], out[i * 4 + 2]};
    return result;
}

/// The frame as a file of `depth` stores it: in whole steps of 8 or 16 bits, or as it is in float.
Frame stored(Frame frame, int depth)
{
    const float top = depth == CV_8U ? 255.0f : depth == CV_16U ? 65535.0f : 0.0f;
    if (top > 0)
        for (Rgb& c : frame)
            for (float* v : {&c.r, &c.g, &c.b})
                *v = std::round(std::clamp(*v, 0.0f, 1.0f) * top) / top;
    return frame;
}

/// The frame written as an image file of `depth` (CV_8U or CV_16U PNG, CV_32F EXR), rendered by ofxrender
/// through the shipped bundle, and read back in 0..1.
Frame render_file(const Frame& frame, int depth)
{
    setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
    const fs::path folder = fs::temp_directory_path() / ("look_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string ext = depth == CV_32F ? ".exr" : ".png";
    const std::string in = (folder / ("in" + ext)).string(), out = (folder / ("out" + ext)).string();
    const double top = depth == CV_8U ? 255.0 : depth == CV_16U ? 65535.0 : 1.0;
    cv::Mat image(height, width, CV_32FC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = frame[std::size_t(y) * width + x];
            image.at<cv::Vec3f>(y, x) = {c.b, c.g, c.r};
        }
    cv::Mat stored;
    image.convertTo(stored, CV_MAKETYPE(depth, 3), top);
    EXPECT_TRUE(cv::imwrite(in, stored));
    const std::string command = std::string(OFXRENDER) + " " + shipped_bundle() + " " + in + " " + out + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    cv::Mat read = cv::imread(out, cv::IMREAD_UNCHANGED), result_image;
    fs::remove_all(folder);
    EXPECT_EQ(read.depth(), depth);
    read.convertTo(result_image, CV_32F, 1.0 / top);
    Frame result(frame.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float* p = result_image.ptr<float>(y) + x * result_image.channels();
            result[std::size_t(y) * width + x] = {p[2], p[1], p[0]};
        }
    return result;
}

/// What the render added to channel c along the row through the light, from x = first on.
std::vector<float> gains(const Frame& before, const Frame& after, int first, float Rgb::*c)
{
    std::vector<float> g;
    for (int x = first; x < width; ++x) {
        const std::size_t i = std::size_t(cy) * width + x;
        g.push_back(after[i].*c - before[i].*c);
    }
    return g;
}

float largest_change(const Frame& a, const Frame& b)
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    return worst;
}

// Display-referred frames, as most hosts send them: a clipped light on a dark ground gets a red-orange glow
// several 8-bit steps strong a few pixels out, red over green over blue, gone far away; a frame whose
// brightest values are mid-tones is given back as it came.
TEST(Look, DisplayReferredFramesGlowAroundClippedLightsOnly)
{
    const float ground = 20.0f / 255.0f;
    const Frame lamp = frame_of({ground, ground, ground}, [](int x, int y) { return disc(x, y, 12); }, {1, 1, 1});
    // Mid-tones up to 0.58: a gradient and a bright skin-like patch.
    Frame mid = frame_of({0, 0, 0}, [](int x, int y) { return disc(x, y, 30); }, {0.58f, 0.45f, 0.38f});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!disc(x, y, 30))
                mid[std::size_t(y) * width + x] = {0.58f * x / width, 0.5f * y / height, 0.3f};
    struct Case {
        const char* name;
        int depth;
        float step;  // one step of the format, or of the default (half) quality's rounding near 0.6
    };
    for (const Case& c : {Case{"8-bit PNG", CV_8U, 1 / 255.0f}, Case{"16-bit PNG", CV_16U, 1 / 2048.0f},
                          Case{"float EXR", CV_32F, 1 / 2048.0f}}) {
        SCOPED_TRACE(c.name);
        const Frame out = render_file(lamp, c.depth);
        const auto red = gains(lamp, out, cx + 13, &Rgb::r), green = gains(lamp, out, cx + 13, &Rgb::g),
                   blue = gains(lamp, out, cx + 13, &Rgb::b);
        EXPECT_GT(green[0], blue[0]);
        for (int d : {0, 3}) {  // 1 and 4 pixels out
            EXPECT_GT(red[d], 6 / 255.0f) << d;
            EXPECT_GT(red[d], 1.5f * green[d]) << d;
            EXPECT_GE(green[d], blue[d]) << d;
            EXPECT_LE(blue[d], c.step) << d;
        }
        EXPECT_LE(std::abs(red[60]), c.step) << "60 pixels out";
        const Frame mid_stored = stored(mid, c.depth);
        EXPECT_LE(largest_change(render_file(mid_stored, c.depth), mid_stored), c.step / 2 + 1 / 65535.0f);
    }
}

/// The distance from the first sample at which the gains stay below `level`.
int reach(const std::vector<float>& gain, float level)
{
    int last = -1;
    for (std::size_t i = 0; i < gain.size(); ++i)
        if (gain[i] >= level)
            last = int(i);
    return last + 1;
}

// Float frames with headroom, in both qualities: a brighter light spreads its glow visibly further, and the
// glow falls to zero smoothly (no step larger than its neighbours), never below the source.
TEST(Look, BrighterLightsReachFurtherAndTheGlowFadesSmoothly)
{
    for (const char* quality : {"normal", "half"}) {
        SCOPED_TRACE(quality);
        std::vector<int> reaches;
        for (float level : {2.0f, 10.0f, 100.0f}) {
            const Frame f =
                frame_of({0.02f, 0.02f, 0.02f}, [](int x, int y) { return disc(x, y, 4); }, {level, level, level});
            const Frame out = render_float(f, quality);
            const auto red = gains(f, out, cx + 5, &Rgb::r);
            reaches.push_back(reach(red, 2e-3f));
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_GE(out[i].r, f[i].r * (1 - 1e-3f)) << i;
                ASSERT_GE(out[i].g, f[i].g * (1 - 1e-3f)) << i;
            }
            // Outward from the light the glow only falls, and its tail (below 0.02) falls without a step:
            // no drop more than twice the larger of its neighbours', nor a last step to 0 above 1e-3.
            for (std::size_t i = 0; i + 1 < red.size(); ++i)
                EXPECT_LE(red[i + 1], red[i] + 1e-4f) << level << " at " << i;
            for (std::size_t i = 1; i + 2 < red.size(); ++i) {
                const float drop = red[i] - red[i + 1];
                if (red[i] < 0.02f && drop > 1e-4f) {
                    EXPECT_LE(drop, 2 * std::max(red[i - 1] - red[i], red[i + 1] - red[i + 2]) + 1e-4f)
                        << level << " at " << i;
                }
            }
            const int end = reach(red, 1e-12f);
            if (end > 0 && end < int(red.size())) {
                EXPECT_LT(red[end - 1], 1e-3f) << level;
            }
        }
        EXPECT_GT(reaches[1], reaches[0] + 2);
        EXPECT_GT(reaches[2], reaches[1] + 2);
        EXPECT_GE(reaches[2], 3 * reaches[0] / 2);
    }
}

/// Where the gains fall below `level` for good, between samples: the distance of the last sample at or above
/// it plus the fraction of the way to the next at which a straight line between the two crosses it.
float crossing(const std::vector<float>& gain, float level)
{
    const int last = reach(gain, level) - 1;
    if (last < 0 || last + 1 >= int(gain.size()))
        return float(last + 1);
    return float(last) + (gain[last] - level) / (gain[last] - gain[last + 1]);
}

// Film's halo has a long tail: on a float frame each stop brighter adds about as much reach to a small light's
// red glow (where it falls below 1/1000) as the stop before, from a light at white to one four stops over.
TEST(Look, EachStopBrighterAddsAboutTheSameReach)
{
    std::vector<float> reaches;
    for (float level : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f}) {
        const Frame f =
            frame_of({0.02f, 0.02f, 0.02f}, [](int x, int y) { return disc(x, y, 4); }, {level, level, level});
        reaches.push_back(crossing(gains(f, render_float(f, "normal"), cx + 5, &Rgb::r), 1e-3f));
    }
    const float first = reaches[1] - reaches[0];
    EXPECT_GT(first, 2.0f);
    for (std::size_t i = 2; i < reaches.size(); ++i) {
        const float step = reaches[i] - reaches[i - 1];
        EXPECT_GT(step, first / 1.3f) << "stop " << i << " of reaches " << ::testing::PrintToString(reaches);
        EXPECT_LT(step, first * 1.3f) << "stop " << i << " of reaches " << ::testing::PrintToString(reaches);
    }
}

// The reach of a small light's red glow on a float frame (where it falls below 1/1000), stop by stop from a
// light at white to one six stops over, as the look was tuned: a smoother enlargement of the halation's
// long tail from its reduced size must neither lengthen nor shorten it.
TEST(Look, TheGlowReachesAsFarAsTunedAtEveryStop)
{
    struct Case {
        float level, reach;
    };
    for (const Case c :
         {Case{1, 20.8f}, Case{2, 24.5f}, Case{4, 27.8f}, Case{8, 31.0f}, Case{16, 34.6f}, Case{64, 41.8f}}) {
        const Frame f =
            frame_of({0.02f, 0.02f, 0.02f}, [](int x, int y) { return disc(x, y, 4); }, {c.level, c.level, c.level});
        const auto red = gains(f, render_float(f, "normal"), cx + 5, &Rgb::r);
        EXPECT_NEAR(crossing(red, 1e-3f), c.reach, 1.0f) << "a light of " << c.level;
    }
}

// What feeds the glow: a one-pixel line a small part of a wide bar at the same value; a red light about as
// much as a white light with the same red, a blue light far less; and every glow red to orange.
TEST(Look, TheGlowFollowsTheLightThatMakesIt)
{
    const Rgb ground{0.02f, 0.02f, 0.02f};
    const auto glow_of = [&](const std::function<bool(int, int)>& inside, Rgb light, int edge) {
        const Frame f = frame_of(ground, inside, light);
        const Frame out = render_float(f, "normal");
        const std::size_t i = std::size_t(cy) * width + edge + 3;  // 3 pixels out
        EXPECT_LE(out[i].g - f[i].g, 0.5f * (out[i].r - f[i].r)) << "orange at most";
        EXPECT_LE(out[i].b - f[i].b, 1e-6f);
        return out[i].r - f[i].r;
    };
    const auto line = [](int x, int) { return x == cx; };
    const auto bar = [](int x, int) { return x > cx - 40 && x <= cx; };
    const float line_glow = glow_of(line, {8, 8, 8}, cx), bar_glow = glow_of(bar, {8, 8, 8}, cx);
    EXPECT_GT(line_glow, 0.0f);
    EXPECT_LT(line_glow, 0.35f * bar_glow);
    const auto lamp = [](int x, int y) { return disc(x, y, 8); };
    const float white = glow_of(lamp, {8, 8, 8}, cx + 8);
    EXPECT_GT(white, 0.05f);
    EXPECT_GT(glow_of(lamp, {8, 0, 0}, cx + 8), 0.8f * white);
    EXPECT_LT(glow_of(lamp, {0, 0, 8}, cx + 8), 0.1f * white);
    EXPECT_LT(glow_of(lamp, {0, 4, 4}, cx + 8), 0.2f * white);
}

// Blue compensation at full strength lowers blue where the glow lands on a blue surface and leaves the
// pixels of lights of any colour as they were, glow landing on them or not, in both qualities.
TEST(Look, BlueCompensationLeavesTheLightsThemselves)
{
    const auto full_compensation = [](Instance& e) {
        e.set_value("halationProfileSelector", "custom");
        e.set_value("halationDefringe", 100.0);
    };
    struct Case {
        const char* name;
        Rgb light;
    };
    for (const char* quality : {"normal", "half"}) {
        const float tolerance = std::string(quality) == "half" ? 2e-3f : 1e-6f;
        for (const Case& c : {Case{"white lamp", {4, 4, 4}}, Case{"cyan lamp", {0, 4, 4}},
                              Case{"clipped display white", {1, 1, 1}}, Case{"bright sky", {0.6f, 0.8f, 1.0f}}}) {
            SCOPED_TRACE(std::string(quality) + ", " + c.name);
            Frame f = frame_of(
                {0.05f, 0.05f, 0.3f}, [](int x, int y) { return disc(x, y, 12); }, c.light);
            for (int y = cy - 20; y <= cy + 20; ++y)  // a white lamp beside it, whose glow lands on it
                for (int x = cx - 24; x < cx - 14; ++x)
                    f[std::size_t(y) * width + x] = {4, 4, 4};
            const Frame out = render_float(f, quality, full_compensation);
            for (int y = cy - 12; y <= cy + 12; ++y)
                for (int x = cx - 12; x <= cx + 12; ++x)
                    if (disc(x, y, 12)) {
                        const std::size_t i = std::size_t(y) * width + x;
                        ASSERT_NEAR(out[i].b, f[i].b, tolerance * f[i].b) << x << "," << y;
                    }
        }
        // On the blue ground beside a clipped white light, blue comes down.
        const Frame f = frame_of({0.05f, 0.05f, 0.3f}, [](int x, int y) { return disc(x, y, 12); }, {1, 1, 1});
        const Frame out = render_float(f, quality, full_compensation);
        EXPECT_LT(out[std::size_t(cy) * width + cx + 14].b, 0.28f) << quality;
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
