// The demo's sample scene and its before/after picture.
//
//   vantelor_demo_scene SCENE.exr [WIDTH HEIGHT]
//     writes a night street in scene-linear float RGBA (1920 x 1080 by default): street lamps and a neon
//     sign far above 1 on a dark street, a lit window, fine detail, and a face-toned patch beside a
//     highlight.
//   vantelor_demo_scene --export SCENE.exr FRAME.png
//     writes the scene as an editor exports it for a display: through the display mapping below into a
//     16-bit sRGB PNG, white at 1 and the lights clipped there.
//   vantelor_demo_scene --compare BEFORE AFTER OUT.png
//     writes both frames side by side as an 8-bit sRGB PNG: float frames (EXR) through the display mapping,
//     display-referred frames (8- or 16-bit PNG) as they are.
//   vantelor_demo_scene --help
//     prints these forms.

#include "night_street.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// Scene-linear to sRGB in [0, 1] through a gentle shoulder, so that lights above 1 keep some shape.
float display_value(float v)
{
    v = std::max(v, 0.0f);
    const float t = v / (1.0f + v / 4.0f) * 1.25f;  // 1 -> 1, 4 -> 2.5 before the clip
    const float e = t <= 0.0031308f ? 12.92f * t : 1.055f * std::pow(std::min(t, 1.0f), 1 / 2.4f) - 0.055f;
    return std::min(e, 1.0f);
}

/// A scene-linear BGRA frame through the display mapping, 8-bit (CV_8U) or 16-bit (CV_16U) BGR.
cv::Mat display(const cv::Mat& linear, int depth)
{
    const float top = depth == CV_16U ? 65535.0f : 255.0f;
    cv::Mat out(linear.rows, linear.cols, CV_MAKETYPE(depth, 3));
    for (int y = 0; y < linear.rows; ++y)
        for (int x = 0; x < linear.cols; ++x) {
            const auto& p = linear.at<cv::Vec4f>(y, x);
            for (int c = 0; c < 3; ++c) {
                const float v = display_value(p[c]) * top + 0.5f;
                if (depth == CV_16U)
                    out.at<cv::Vec3w>(y, x)[c] = cv::saturate_cast<unsigned short>(v);
                else
                    out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<unsigned char>(v);
            }
        }
    return out;
}

/// A frame file as 8-bit sRGB BGR: a float frame through the display mapping, an integer one as it is.
cv::Mat read_for_display(const std::string& path)
{
    cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (m.empty())
        return m;
    if (m.channels() == 4)
        cv::cvtColor(m, m, cv::COLOR_BGRA2BGR);
    else if (m.channels() == 1)
        cv::cvtColor(m, m, cv::COLOR_GRAY2BGR);
    if (m.depth() == CV_32F) {
        cv::cvtColor(m, m, cv::COLOR_BGR2BGRA);
        return display(m, CV_8U);
    }
    m.convertTo(m, CV_8U, m.depth() == CV_16U ? 255.0 / 65535.0 : 1.0);
    return m;
}

void usage(std::FILE* to, const char* name)
{
    std::fprintf(to,
                 "usage: %s SCENE.exr [WIDTH HEIGHT]\n       %s --export SCENE.exr FRAME.png\n"
                 "       %s --compare BEFORE AFTER OUT.png\n",
                 name, name, name);
}

/// The command of `argv`; usage and 1 for arguments of no command.
int run(int argc, char** argv)
{
    const std::string first = argv[1];
    if (first == "--compare" && argc == 5) {
        const cv::Mat before = read_for_display(argv[2]), after = read_for_display(argv[3]);
        if (before.empty() || after.empty() || before.size() != after.size()) {
            std::fprintf(stderr, "cannot read two frames of one size from %s and %s\n", argv[2], argv[3]);
            return 1;
        }
        cv::Mat both;
        cv::hconcat(before, after, both);
        return cv::imwrite(argv[4], both) ? 0 : 1;
    }
    if (first == "--export" && argc == 4) {
        cv::Mat scene = cv::imread(argv[2], cv::IMREAD_UNCHANGED);
        if (scene.empty() || scene.depth() != CV_32F || scene.channels() != 4) {
            std::fprintf(stderr, "cannot read a float RGBA frame from %s\n", argv[2]);
            return 1;
        }
        return cv::imwrite(argv[3], display(scene, CV_16U)) ? 0 : 1;
    }
    // An option of the wrong count, or one that is none, is not taken for a file name.
    if (first[0] == '-' || (argc != 2 && argc != 4)) {
        usage(stderr, argv[0]);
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

}  // namespace

int main(int argc, char** argv)
{
    setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout, argv[0]);
        return 0;
    }
    if (argc < 2) {
        usage(stderr, argv[0]);
        return 1;
    }
    try {
        return run(argc, argv);
    } catch (const cv::Exception& e) {
        // OpenCV throws for a file name whose extension names no format it writes.
        std::fprintf(stderr, "%s\n", e.err.c_str());
        return 1;
    }
}
