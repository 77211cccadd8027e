// Pixel conversion between the depths and components the host hands effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ofxImageEffect.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/image.h"

namespace vantelor::ofxhost {
namespace {

// One pixel of four floats through a conversion to another format and back to float RGBA.
std::vector<float> round_trip(const std::vector<float>& rgba, const char* depth, const char* components)
{
    HostImage source({0, 0, 1, 1}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    // Sixteen bytes are one pixel of four 4-byte floats, so `rgba` must hold four values; a
    // shorter vector would be read past its end.
    std::memcpy(source.data(), rgba.data(), 16);
    // The inner conversion loses what the format cannot hold, and the outer one only brings the
    // remainder back to float, so the result shows what survived the format.
    const HostImage back = converted(converted(source, depth, components), kOfxBitDepthFloat, kOfxImageComponentRGBA);
    std::vector<float> result(4);
    std::memcpy(result.data(), back.data(), 16);
    return result;
}

TEST(Image, ConversionsRoundClampAndFillChannels)
{
    // NaN is expected back as 0 in bytes. It could not stand in an expected list, since it
    // compares unequal even to itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<float> in;
        const char* depth;
        const char* components;
        // What must come back. Halves go up: 0.5 * 255 = 127.5 returns as step 128, and 0.5 *
        // 65535 = 32767.5 as step 32768.
        std::vector<float> out;
    } cases[] = {
        {"bytes round to the nearest step",
         {0.5f, 0.1f, 1.0f, 0.0f},
         kOfxBitDepthByte,
         kOfxImageComponentRGBA,
         {128 / 255.0f, 26 / 255.0f, 1.0f, 0.0f}},
        {"bytes clamp and drop NaN",
         {-0.5f, 2.0f, nan, 1.0f},
         kOfxBitDepthByte,
         kOfxImageComponentRGBA,
         {0.0f, 1.0f, 0.0f, 1.0f}},
        {"shorts keep 16 bits",
         {0.5f, 1 / 65535.0f, 0.0f, 1.0f},
         kOfxBitDepthShort,
         kOfxImageComponentRGBA,
         {32768 / 65535.0f, 1 / 65535.0f, 0.0f, 1.0f}},
        {"floats keep everything",
         {-0.5f, 2.0f, 0.25f, 0.75f},
         kOfxBitDepthFloat,
         kOfxImageComponentRGBA,
         {-0.5f, 2.0f, 0.25f, 0.75f}},
        {"RGB gains an opaque alpha",
         {0.25f, 0.5f, 0.75f, 0.1f},
         kOfxBitDepthFloat,
         kOfxImageComponentRGB,
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"alpha alone has black colour",
         {0.25f, 0.5f, 0.75f, 0.1f},
         kOfxBitDepthFloat,
         kOfxImageComponentAlpha,
         {0.0f, 0.0f, 0.0f, 0.1f}},
        {"alpha alone in bytes",
         {0.25f, 0.5f, 0.75f, 0.2f},
         kOfxBitDepthByte,
         kOfxImageComponentAlpha,
         {0.0f, 0.0f, 0.0f, 51 / 255.0f}},
    };
    for (const auto& c : cases) {
        const auto out = round_trip(c.in, c.depth, c.components);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.what << " channel " << i;
    }
}

// Only the overlap of the bounds is converted; the rest of the target stays as it was.
TEST(Image, ConversionCoversTheOverlapOnly)
{
    // Bounds leave out their upper edge, so the source covers x 2 to 4 and y 1 to 2. The target
    // ends at x 3, which leaves columns 2 and 3 of rows 1 and 2 shared: four of its sixteen pixels
    // turn 1.
    HostImage source({2, 1, 5, 3}, kOfxBitDepthByte, kOfxImageComponentRGBA);
    std::memset(source.data(), 255, source.byte_size());
    // The zeros expected outside the overlap are those a new image starts with; nothing here
    // clears the target.
    HostImage target({0, 0, 4, 4}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    convert_pixels(source, target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.pixel<float>(x, y)[0], x >= 2 && y >= 1 && y < 3 ? 1.0f : 0.0f) << x << "," << y;
    // This pixel lies within the target's bounds, so the refusal is owed to the depth and not to
    // an empty overlap.
    HostImage half({0, 0, 1, 1}, kOfxBitDepthHalf, kOfxImageComponentRGBA);
    EXPECT_THROW(convert_pixels(half, target), HostError);  // no half conversion: refused, not garbage
}

}  // namespace
}  // namespace vantelor::ofxhost
