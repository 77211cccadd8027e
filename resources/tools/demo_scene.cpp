// The demo's sample scene and its before/after picture.
//
//   vantelor_demo_scene SCENE.exr [WIDTH HEIGHT]
//     writes a night street in scene-linear float RGBA (1920 x 1080 by default): street lamps and a neon
//     sign far above 1 on a dark street, a lit window, fine detail, and a face-toned patch beside a
//     highlight.
//   vantelor_demo_scene --compare BEFORE.exr AFTER.exr OUT.png
//     writes both frames side by side as an 8-bit sRGB PNG, through the same display mapping.

#include "night_street.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// Scene-linear to 8-bit sRGB through a gentle shoulder, so that lights above 1 keep some shape.
cv::Mat display(const cv::Mat& linear)
{
    cv::Mat out(linear.rows, linear.cols, CV_8UC3);
    for (int y = 0; y < linear.rows; ++y)
        for (int x = 0; x < linear.cols; ++x) {
            const auto& p = linear.at<cv::Vec4f>(y, x);
            for (int c = 0; c < 3; ++c) {
                const float v = std::max(p[c], 0.0f);
                const float t = v / (1.0f + v / 4.0f) * 1.25f;  // 1 -> 1, 4 -> 2.5 before the clip
                const float e = t <= 0.0031308f ? 12.92f * t : 1.055f * std::pow(std::min(t, 1.0f), 1 / 2.4f) - 0.055f;
                out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<unsigned char>(std::min(e, 1.0f) * 255.0f + 0.5f);
            }
        }
    return out;
}

cv::Mat read_linear(const std::string& path)
{
    cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (m.empty())
        return m;
    m.convertTo(m, CV_32F);
    if (m.channels() == 3)
        cv::cvtColor(m, m, cv::COLOR_BGR2BGRA);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
    if (argc == 5 && std::string(argv[1]) == "--compare") {
        const cv::Mat before = read_linear(argv[2]), after = read_linear(argv[3]);
        if (before.empty() || after.empty() || before.size() != after.size()) {
            std::fprintf(stderr, "cannot read two frames of one size from %s and %s\n", argv[2], argv[3]);
            return 1;
        }
        cv::Mat both;
        cv::hconcat(display(before), display(after), both);
        return cv::imwrite(argv[4], both) ? 0 : 1;
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s SCENE.exr [WIDTH HEIGHT]\n       %s --compare BEFORE.exr AFTER.exr OUT.png\n",
                     argv[0], argv[0]);
        return 1;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 1920, height = argc == 4 ? std::atoi(argv[3]) : 1080;
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "width and height must be 1 to 16384\n");
        return 1;
    }
    if (!cv::imwrite(argv[1], vantelor::demo::night_street(width, height))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
