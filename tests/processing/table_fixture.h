#pragma once
// Square table images and the XMP profile files that carry them, made by the tests: a table of N = L^2
// points per axis is an L^3 x L^3 image of L x L tiles, red along x and green along y inside a tile,
// blue counting the tiles row by row.

#include "profiles/xmp_fixture.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vantelor::test {

using Rgb = std::array<float, 3>;
using ColourMap = std::function<Rgb(Rgb)>;

inline Rgb identity_map(Rgb c)
{
    return c;
}

/// The 8-bit PNG of the table of `map` with L = `tiles` (grid values i / (N - 1)).
inline std::vector<std::uint8_t> table_png(int tiles, const ColourMap& map = identity_map)
{
    const int n = tiles * tiles, side = tiles * n;
    cv::Mat image(side, side, CV_8UC3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Rgb c{float(x % n) / float(n - 1), float(y % n) / float(n - 1),
                        float((y / n) * tiles + x / n) / float(n - 1)};
            const Rgb v = map(c);
            const auto byte = [](float f) { return cv::saturate_cast<std::uint8_t>(std::lround(f * 255.0f)); };
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(byte(v[2]), byte(v[1]), byte(v[0]));  // stored blue first
        }
    std::vector<std::uint8_t> png;
    cv::imencode(".png", image, png);
    return png;
}

/// A profile file with the given tables: a single-LUT (camera) packet for one table and `single`, else a
/// multi-LUT (film) packet.
inline std::string profile_packet(const std::vector<std::vector<std::uint8_t>>& tables, bool single)
{
    XmpFixture fixture;
    if (single)
        fixture.attribute_list = "clutAttributes.undo";
    fixture.attributes = {{"nsid", "fixture"}, {"nscaption", "Fixture"}};
    for (const auto& table : tables)
        fixture.luts.push_back(base64_encode(table));
    return fixture.packet();
}

inline void write_file(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace vantelor::test
