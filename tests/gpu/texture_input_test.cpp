// Textures from encoded images and raw buffers: shapes, values, and every refusal as an Error.

#include "image_fixture.h"

#include "vantelor/gpu/texture_input.h"

#include <opencv2/imgcodecs.hpp>

#include <cstring>

namespace {

using vantelor::Error;
using vantelor::TextureInput;
using Type = vantelor::TextureDesc::Type;

// Checks how a TextureInput turns encoded images and raw pixel buffers into textures, and how it
// refuses bad ones. The tests build an input for one pixel format, load into it, then read the
// texture back through get_texture, floats_of or get_bytes. Images come from encode, which
// compresses a cv::Mat in memory, so no files are needed. A load returns an Error that converts to
// false on success, which is why good loads stand inside ASSERT_FALSE. A refused load must leave
// the texture that was there before.
std::vector<std::uint8_t> encode(const cv::Mat& image, const char* extension = ".png")
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes)) << extension;
    return bytes;
}

class TextureInputs : public ImageTest {};

TEST_F(TextureInputs, AnEncodedImageBecomesATwoDimensionalTexture)
{
    // OpenCV orders channels blue first, so the expected texture has red and blue exchanged: red
    // 255/255 = 1.0, green 51/255 = 0.2, blue 0, alpha 102/255 = 0.4.
    cv::Mat image(2, 2, CV_8UC4, cv::Scalar(0, 51, 255, 102));  // blue, green, red, alpha
    TextureInput input(stream, Format::rgba32float);
    EXPECT_FALSE(input.get_texture());
    const auto bytes = encode(image);
    ASSERT_FALSE(input.load_from_data(bytes.data(), bytes.size()));
    const auto& texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_type(), Type::texture_2d);
    EXPECT_EQ(texture->get_width(), 2u);
    EXPECT_EQ(texture->get_height(), 2u);
    expect_constant(floats_of(texture), {1.0f, 0.2f, 0.0f, 0.4f}, 1e-7f);

    // A half-float input stores the same values as halves.
    TextureInput half_input(stream, Format::rgba16float);
    ASSERT_FALSE(half_input.load_from_data(bytes));
    EXPECT_EQ(half_input.get_texture()->get_pixel_format(), Format::rgba16float);
    // The tolerance is wider because halves near 0.4 lie 2^-12, about 0.00024, apart, so rounding
    // alone can move the value by 0.00012.
    expect_constant(floats_of(half_input.get_texture()), {1.0f, 0.2f, 0.0f, 0.4f}, 2e-4f);

    // An 8-bit input keeps 8-bit values unscaled.
    TextureInput bytes_input(stream, Format::rgba8uint);
    ASSERT_FALSE(bytes_input.load_from_data(bytes));
    std::vector<std::uint8_t> raw;
    ASSERT_FALSE(bytes_input.get_texture()->get_bytes(raw));
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ((std::vector<std::uint8_t>(raw.begin(), raw.begin() + 4)), (std::vector<std::uint8_t>{255, 51, 0, 102}));

    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    // cv::Mat takes rows before columns, so this image is 3 wide and 2 high, and 3 * 10 + 2 = 32
    // would become 23 if the sides were exchanged. Three channels widen to four: 3 * 2 * 4 = 24
    // bytes.
    ASSERT_FALSE(bytes_input.decode_image(encode(cv::Mat(2, 3, CV_8UC3)), pixels, width, height, channels));
    EXPECT_EQ(pixels.size(), 24u);
    EXPECT_EQ(width * 10 + height, 32u);
    EXPECT_EQ(channels, 4u);
}

TEST_F(TextureInputs, BadBytesAreReportedAndKeepThePreviousTexture)
{
    TextureInput input(stream, Format::rgba32float);
    const auto png = encode(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(9)));
    ASSERT_FALSE(input.load_from_data(png));
    // A copy rather than a reference, so it still names the first texture if a later load replaces
    // the one inside the input.
    const auto previous = input.get_texture();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int code;
        std::string message;  // empty: any text
    };
    // The first three fail in decoding and give 400 with any text. The last uses TIFF because PNG
    // has no signed samples; it is refused for its pixel depth, hence the separate code 300 and
    // the exact message.
    const Case cases[] = {
        {"empty", {}, 400, ""},
        {"truncated", std::vector<std::uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), 400, ""},
        {"not an image", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, 400, ""},
        {"16-bit signed", encode(cv::Mat(1, 1, CV_16SC1, cv::Scalar(-5)), ".tiff"), 300,
         "Vantelor error: Image pixel depth is not supported"},
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_NO_THROW(error = input.load_from_data(c.bytes)) << c.what;
        EXPECT_EQ(error.code.value(), c.code) << c.what;
        EXPECT_FALSE(error.message().empty()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
        EXPECT_EQ(input.get_texture(), previous) << c.what;
    }
    // A null pointer that claims 10 bytes is a bad argument, 603. With a size of 0 it counts as
    // empty input and gets the same 400 as the empty vector above.
    const Error missing = input.load_from_data(nullptr, 10);
    EXPECT_EQ(missing.code.value(), 603);
    EXPECT_EQ(input.load_from_data(nullptr, 0).code.value(), 400);  // no bytes: nothing to decode
}

TEST_F(TextureInputs, RawBuffersTakeTheirShapeFromTheirSize)
{
    struct Case {
        std::size_t width, height, depth;
        Type type;
    };
    // Depth 0 and depth 1 both mean a flat image, and a height of 1 still gives a two-dimensional
    // texture. A volume needs a depth above 1, as in 33 x 33 x 33.
    const Case cases[] = {{256, 1, 1, Type::texture_2d}, {4, 16, 0, Type::texture_2d}, {33, 33, 33, Type::texture_3d}};
    TextureInput input(stream, Format::rgba32float);
    for (const Case& c : cases) {
        // Depth 0 must count as one layer here, or the buffer would be empty: 4 x 16 x 0 needs 4 *
        // 16 * 1 * 4 = 256 floats.
        std::vector<float> pixels(c.width * c.height * std::max<std::size_t>(c.depth, 1) * 4, 0.5f);
        ASSERT_FALSE(input.load_from_memory(pixels, c.width, c.height, c.depth)) << c.width;
        EXPECT_EQ(input.get_texture()->get_type(), c.type) << c.width;
        EXPECT_EQ(input.get_texture()->get_width(), c.width);
    }
    std::vector<float> flat(6 * 4 * 4, 0.25f);
    ASSERT_FALSE(input.load_from_memory(flat.data(), 6, 4));
    EXPECT_EQ(floats_of(input.get_texture()), flat);
    // Byte buffers are measured in bytes: an rgba32float pixel takes 16, so 6 x 4 needs 384.
    std::vector<std::uint8_t> bytes(6 * 4 * 16, 0);
    ASSERT_FALSE(input.load_from_memory(bytes, 6, 4));
    EXPECT_EQ(input.get_texture()->get_type(), Type::texture_2d);
}

TEST_F(TextureInputs, ShortBuffersAndUnsupportedFormsAreRefused)
{
    TextureInput input(stream, Format::rgba32float);
    std::vector<float> pixels(4 * 4 * 4, 1.0f);
    ASSERT_FALSE(input.load_from_memory(pixels, 4, 4));
    const auto previous = input.get_texture();

    // The buffer holds 64 floats, while 4 x 5 needs 80 and 4 x 4 x 2 needs 128.
    EXPECT_EQ(input.load_from_memory(pixels, 4, 5).code.value(), 603);
    EXPECT_EQ(input.load_from_memory(pixels, 4, 4, 2).code.value(), 603);
    EXPECT_EQ(input.load_from_memory(std::vector<std::uint8_t>(10), 4, 4).code.value(), 603);
    EXPECT_EQ(input.load_from_memory(static_cast<float*>(nullptr), 4, 4).code.value(), 603);
    // The calls with a width alone are refused for their form, not their size, since 16 pixels of
    // four floats fill the buffer exactly. This message is compared whole and has no "Vantelor
    // error: " prefix.
    for (const Error& e : {input.load_from_memory(pixels.data(), 16), input.load_from_memory(pixels, 16)}) {
        EXPECT_EQ(e.code.value(), 300);
        EXPECT_EQ(e.message(), "Not supported format");
    }
    EXPECT_EQ(input.get_texture(), previous);
}

TEST_F(TextureInputs, AFailedUploadIsReportedWithItsText)
{
    TextureInput input(stream, Format::rgba32float);
    // The texture needs 64 * 64 * 16 = 65536 bytes, far above this budget, so a correctly sized
    // buffer still fails when the array is allocated.
    cudacpu::set_memory_budget(0, 1024);
    std::vector<float> pixels(64 * 64 * 4, 1.0f);
    const Error error = input.load_from_memory(pixels, 64, 64);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_FALSE(error.message().empty());
    EXPECT_FALSE(input.get_texture());
}

}  // namespace
