#pragma once
// The demo's sample scene: a night street in scene-linear float RGBA (OpenCV's BGRA order), with street
// lamps and a neon sign far above 1 on a dark street, a lit window, fine detail, and a face-toned patch
// beside a highlight. Laid out for 1920 x 1080 and scaled with the height.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace vantelor::demo {

struct Rgb {
    float r, g, b;
};

class Scene {
public:
    Scene(int width, int height) : image(height, width, CV_32FC4), s(float(height) / 1080.0f) {}

    /// Adds light (a soft disc) on top of what is there.
    void lamp(float cx, float cy, float radius, float peak, Rgb tint)
    {
        const float r = radius * s, fx = cx * s, fy = cy * s;
        for (int y = int(fy - 2 * r) - 1; y <= int(fy + 2 * r) + 1; ++y)
            for (int x = int(fx - 2 * r) - 1; x <= int(fx + 2 * r) + 1; ++x) {
                const float d = std::hypot(float(x) + 0.5f - fx, float(y) + 0.5f - fy) / r;
                const float v = peak * std::clamp(1.5f - d, 0.0f, 1.0f);
                if (v > 0)
                    add(x, y, {v * tint.r, v * tint.g, v * tint.b});
            }
    }
    void box(float x0, float y0, float x1, float y1, Rgb c)
    {
        for (int y = int(y0 * s); y < int(y1 * s); ++y)
            for (int x = int(x0 * s); x < int(x1 * s); ++x)
                put(x, y, c);
    }
    /// A glowing tube along a polyline segment, `width` pixels thick (at 1080 lines).
    void tube(float x0, float y0, float x1, float y1, float width, float peak, Rgb tint)
    {
        const float len = std::hypot(x1 - x0, y1 - y0) * s;
        const int steps = std::max(1, int(len));
        for (int i = 0; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            const float cx = (x0 + (x1 - x0) * t) * s, cy = (y0 + (y1 - y0) * t) * s, r = width * s / 2;
            for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
                for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
                    if (std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) <= r)
                        put(x, y, {peak * tint.r, peak * tint.g, peak * tint.b});
        }
    }

    cv::Mat image;
    const float s;

private:
    cv::Vec4f* at(int x, int y)
    {
        return (x < 0 || y < 0 || x >= image.cols || y >= image.rows) ? nullptr : &image.at<cv::Vec4f>(y, x);
    }
    void put(int x, int y, Rgb c)
    {
        if (auto* p = at(x, y))
            *p = {c.r, c.g, c.b, 1.0f};
    }
    void add(int x, int y, Rgb c)
    {
        if (auto* p = at(x, y))
            *p += cv::Vec4f{c.r, c.g, c.b, 0.0f};
    }
};

/// Rows top-down.
inline cv::Mat night_street(int width, int height)
{
    Scene sc(width, height);
    // Sky above the roofs, darker toward the top; the street below, lit from the lamps.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = float(y) / float(height);
            const Rgb c = v < 0.62f ? Rgb{0.002f + 0.006f * v, 0.003f + 0.008f * v, 0.008f + 0.012f * v}
                                    : Rgb{0.012f, 0.011f, 0.01f};
            sc.image.at<cv::Vec4f>(y, x) = {c.r, c.g, c.b, 1.0f};
        }
    // Two house fronts with a lit window each, the first with window bars.
    sc.box(60, 180, 760, 670, {0.008f, 0.007f, 0.006f});
    sc.box(1180, 140, 1880, 670, {0.01f, 0.008f, 0.007f});
    sc.box(180, 300, 420, 520, {3.2f, 2.4f, 1.5f});
    sc.box(296, 300, 304, 520, {0.02f, 0.016f, 0.012f});
    sc.box(180, 406, 420, 414, {0.02f, 0.016f, 0.012f});
    sc.box(1320, 260, 1480, 420, {1.2f, 1.1f, 0.9f});
    // Brick courses: one-pixel lines at diffuse level, which must stay crisp.
    for (int i = 0; i < 24; ++i)
        sc.box(470, 220 + float(i) * 8, 740, 221 + float(i) * 8, {0.12f, 0.08f, 0.06f});
    for (int i = 0; i < 30; ++i)
        sc.box(1520 + float(i) * 11, 200, 1521 + float(i) * 11, 440, {0.5f, 0.5f, 0.48f});
    // A neon sign on the right house: a red frame and a cyan zigzag.
    const Rgb red{1.0f, 0.015f, 0.03f}, cyan{0.01f, 0.6f, 1.0f};
    sc.tube(1240, 480, 1620, 480, 6, 9.0f, red);
    sc.tube(1240, 600, 1620, 600, 6, 9.0f, red);
    sc.tube(1240, 480, 1240, 600, 6, 9.0f, red);
    sc.tube(1620, 480, 1620, 600, 6, 9.0f, red);
    for (int i = 0; i < 6; ++i)
        sc.tube(1280 + float(i) * 55, i % 2 ? 510 : 570, 1335 + float(i) * 55, i % 2 ? 570 : 510, 4, 7.0f, cyan);
    // Street lamps: a pole and a very bright head; a warm one, a cool one, a far small one.
    sc.box(898, 260, 906, 900, {0.03f, 0.03f, 0.03f});
    sc.lamp(902, 250, 14, 40.0f, {1.0f, 0.78f, 0.45f});
    sc.box(1098, 380, 1102, 820, {0.02f, 0.02f, 0.02f});
    sc.lamp(1100, 372, 7, 25.0f, {0.75f, 0.85f, 1.0f});
    sc.lamp(980, 420, 3, 18.0f, {1.0f, 0.7f, 0.4f});
    // Car tail lights and reflections on the wet street.
    sc.lamp(600, 820, 6, 14.0f, {1.0f, 0.05f, 0.03f});
    sc.lamp(690, 820, 6, 14.0f, {1.0f, 0.05f, 0.03f});
    sc.box(880, 700, 925, 1000, {0.35f, 0.26f, 0.16f});
    sc.box(1280, 720, 1600, 740, {0.25f, 0.02f, 0.03f});
    // A face-toned patch with a specular highlight beside it.
    sc.box(380, 700, 520, 900, {0.36f, 0.22f, 0.15f});
    sc.lamp(540, 720, 5, 10.0f, {1.0f, 0.95f, 0.9f});
    cv::Mat bgra;
    cv::cvtColor(sc.image, bgra, cv::COLOR_RGBA2BGRA);
    return bgra;
}

}  // namespace vantelor::demo
