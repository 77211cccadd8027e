/*
 * Encodes small OpenCV matrices to image files in memory, passes them to decode_image and compares
 * the RGBA pixels, sizes and errors that come back. The conversion cases go through an encoding
 * helper and a one-pixel decoding helper, while grey with alpha comes from a PNG assembled byte by
 * byte. The refusal cases fill the outputs with marker values first, which shows what a failed
 * decode resets and what it keeps. The tests share no state, so their order does not matter.
 */
#include "vantelor/gpu/image_decode.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>

using namespace vantelor;
using PixelFormat = TextureDesc::PixelFormat;

namespace {

// The TIFF setting is passed whatever the extension, so callers choose a file format by the
// extension alone.
std::vector<std::uint8_t> encode(const cv::Mat& image, const char* extension = ".png")
{
    std::vector<std::uint8_t> bytes;
    // Uncompressed TIFF: its default for float colour images is lossy.
    const std::vector<int> params = {cv::IMWRITE_TIFF_COMPRESSION, 1};
    // ASSERT_TRUE would not compile here, since it returns without a value. A failed encode is
    // recorded and the test carries on with the bytes it has.
    EXPECT_TRUE(cv::imencode(extension, image, bytes, params)) << extension;
    return bytes;
}

// A 1 x 1 grey-with-alpha PNG, which the encoder cannot write: chunks by hand, the pixel row in one
// stored (uncompressed) deflate block. The decoder expands grey with alpha to four channels.
std::vector<std::uint8_t> grey_alpha_png(std::uint8_t grey, std::uint8_t alpha)
{
    // Bitwise CRC-32, low bit first. 0u - (crc & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is applied without a branch. PNG requires both the all-ones
    // start and the final complement.
    const auto crc32 = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t crc = 0xffffffffu;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // PNG integers are big-endian: 1 is appended as 0, 0, 0, 1.
    const auto put32 = [&png](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    // The length counts the data alone, but the checksum covers the type and the data. That is why
    // start is taken after the length has been written. An empty chunk still has its four type
    // bytes to sum.
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(static_cast<std::uint32_t>(data.size()));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(crc32(&png[start], png.size() - start));
    };
    chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 4, 0, 0, 0});  // 8-bit, colour type 4
    const std::uint8_t row[3] = {0, grey, alpha};            // filter byte, then the pixel
    // Adler-32 of the uncompressed row, filter byte included, which ends the zlib stream. For grey
    // 17 and alpha 51, a goes 1, 18, 69 and b goes 1, 19, 88, giving 0x00580045.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : row) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const std::uint32_t adler = (b << 16) | a;
    // The stored block gives its length, 3, and then the complement of that length, both low byte
    // first, whereas the Adler sum goes high byte first. A longer row needs both length fields
    // changed.
    chunk("IDAT", {0x78, 0x01, 0x01, 3, 0, 0xfc, 0xff, row[0], row[1], row[2], std::uint8_t(adler >> 24),
                   std::uint8_t(adler >> 16), std::uint8_t(adler >> 8), std::uint8_t(adler)});
    chunk("IEND", {});
    return png;
}

// One pixel of a decoded 1 x 1 image, its four components as doubles.
template <typename T>
std::array<double, 4> components(const std::vector<std::uint8_t>& pixels)
{
    EXPECT_EQ(pixels.size(), 4 * sizeof(T));
    T values[4] = {};
    // Copied, not cast, because a byte buffer may not be read through a pointer to a wider type.
    std::memcpy(values, pixels.data(), sizeof values);
    return {double(values[0]), double(values[1]), double(values[2]), double(values[3])};
}

// The format picks the component type used to read the bytes. Formats without a case are read as
// float, so a new integer or half-float case in the tests needs its own line in the switch.
std::array<double, 4> decode_pixel(const std::vector<std::uint8_t>& bytes, PixelFormat format)
{
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    const Error error = decode_image(bytes, format, pixels, width, height, channels);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(channels, 4u);
    switch (format) {
    case PixelFormat::rgba8uint: return components<std::uint8_t>(pixels);
    case PixelFormat::rgba16uint: return components<std::uint16_t>(pixels);
    case PixelFormat::rgba32uint: return components<std::uint32_t>(pixels);
    default: return components<float>(pixels);
    }
}

}  // namespace

TEST(DecodeImage, ConvertsChannelsAndDepthsToRgba)
{
    struct Case {
        const char* what;
        // OpenCV stores blue first, so Scalar(1, 2, 3) is expected back as 3, 2, 1.
        cv::Mat image;
        const char* extension;
        PixelFormat format;
        // In the units of the requested format: 2056 / 257 = 8, and 0.25 * 65535 = 16383.75 rounds
        // to 16384. An 8-bit source keeps its scale in 32-bit integers, so its opaque alpha is 255
        // there.
        std::array<double, 4> rgba;
    };
    // Unsigned components are normalised by their largest value, as the GPU's normalised reads are:
    // 8-bit 255 and 16-bit 65535 are exactly 1.
    const Case cases[] = {
        {"8-bit BGRA to float",
         cv::Mat(1, 1, CV_8UC4, cv::Scalar(0, 128, 255, 64)),
         ".png",
         PixelFormat::rgba32float,
         {1.0, 128 / 255.0, 0, 64 / 255.0}},
        {"8-bit BGR gets an opaque alpha",
         cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 20, 30)),
         ".png",
         PixelFormat::rgba32float,
         {30 / 255.0, 20 / 255.0, 10 / 255.0, 1.0}},
        {"16-bit grey to float",
         cv::Mat(1, 1, CV_16UC1, cv::Scalar(1000)),
         ".png",
         PixelFormat::rgba32float,
         {1000 / 65535.0, 1000 / 65535.0, 1000 / 65535.0, 1.0}},
        {"8-bit stays unscaled in 8-bit",
         cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)),
         ".png",
         PixelFormat::rgba8uint,
         {3, 2, 1, 255}},
        {"8-bit times 257 in 16-bit",
         cv::Mat(1, 1, CV_8UC1, cv::Scalar(7)),
         ".png",
         PixelFormat::rgba16uint,
         {7 * 257, 7 * 257, 7 * 257, 65535}},
        {"16-bit over 257 in 8-bit",
         cv::Mat(1, 1, CV_16UC3, cv::Scalar(514, 1028, 2056)),
         ".png",
         PixelFormat::rgba8uint,
         {8, 4, 2, 255}},
        {"float stays float",
         cv::Mat(1, 1, CV_32FC3, cv::Scalar(0.25, 0.5, 2.0)),
         ".tiff",
         PixelFormat::rgba32float,
         {2.0, 0.5, 0.25, 1.0}},
        {"float times 65535 in 16-bit",
         cv::Mat(1, 1, CV_32FC1, cv::Scalar(0.25)),
         ".tiff",
         PixelFormat::rgba16uint,
         {16384, 16384, 16384, 65535}},
        {"8-bit integers in 32-bit",
         cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)),
         ".png",
         PixelFormat::rgba32uint,
         {3, 2, 1, 255}},
    };
    // The tolerance leaves room for float rounding of fractions such as 30 / 255, yet is far too
    // small to hide an integer that is off by one.
    for (const Case& c : cases) {
        const auto rgba = decode_pixel(encode(c.image, c.extension), c.format);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(rgba[i], c.rgba[i], 1e-7) << c.what << ", component " << i;
    }
    // 17 / 255 is 1 / 15 and 51 / 255 is 0.2. The grey value must appear in all three colour
    // components.
    const auto grey_alpha = decode_pixel(grey_alpha_png(17, 51), PixelFormat::rgba32float);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(grey_alpha[i], i < 3 ? 1 / 15.0 : 0.2, 1e-7) << "grey with alpha, component " << i;
}

TEST(DecodeImage, ReportsSizeAndRowsWithoutGaps)
{
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    // cv::Mat takes rows before columns, so this image is 3 wide and 2 high: 3 * 2 * 4 = 24 bytes
    // in 8-bit RGBA.
    const auto bytes = encode(cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3)));
    ASSERT_FALSE(decode_image(bytes, PixelFormat::rgba8uint, pixels, width, height, channels));
    EXPECT_EQ(pixels.size(), 24u);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    // The vector still holds the first result. A size of 96 shows that it is replaced, since
    // appending would give 120.
    ASSERT_FALSE(decode_image(bytes, PixelFormat::rgba32float, pixels, width, height, channels));
    EXPECT_EQ(pixels.size(), 96u);
}

// On failure the pixel vector keeps its old contents, but width, height and channels are set to
// zero.
TEST(DecodeImage, BadInputIsReportedNeverThrownAndLeavesTheOutputs)
{
    const std::vector<std::uint8_t> png = encode(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(9)));
    const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // Eight bytes are the PNG signature without any chunk.
    const std::vector<std::uint8_t> header_only(png.begin(), png.begin() + 8);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int code;
        std::string message;  // empty: any text
    };
    const Case cases[] = {
        {"empty buffer", {}, 400, ""},
        {"truncated PNG", truncated, 400, ""},
        {"signature only", header_only, 400, ""},
        {"not an image", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, 400, ""},
        {"16-bit signed", encode(cv::Mat(1, 1, CV_16SC1, cv::Scalar(-5)), ".tiff"), 300,
         "Vantelor error: Image pixel depth is not supported"},
        {"64-bit float, refused by the colour conversion", encode(cv::Mat(1, 1, CV_64FC1, cv::Scalar(0.5)), ".tiff"),
         400, ""},
    };
    for (const Case& c : cases) {
        // Non-empty and non-zero markers, so that an untouched output can be told from a cleared
        // one.
        std::vector<std::uint8_t> pixels = {42};
        std::size_t width = 5, height = 5, channels = 5;
        Error error;
        EXPECT_NO_THROW(error = decode_image(c.bytes, PixelFormat::rgba32float, pixels, width, height, channels))
            << c.what;
        EXPECT_EQ(error.code.value(), c.code) << c.what;
        EXPECT_FALSE(error.message().empty()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
        EXPECT_EQ(pixels, std::vector<std::uint8_t>{42}) << c.what;
        EXPECT_EQ(width + height + channels, 0u) << c.what;
    }
}

TEST(DecodeImage, ImagesLargerThanTheLimitAreRefusedBeforeDecoding)
{
    // A PNG whose header asks for 100000 x 100000 pixels: the decoder would allocate 40 GB for it (the
    // rest of the file need not even be valid).
    auto forged = encode(cv::Mat(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
    // The width starts at byte 16, after the 8-byte signature, the chunk length and the chunk
    // type, and the height follows at 20. Both become 0x000186A0, which is 100000. The header's
    // checksum is left as it was.
    for (std::size_t at : {16u, 20u}) {
        forged[at] = 0;
        forged[at + 1] = 0x01;
        forged[at + 2] = 0x86;
        forged[at + 3] = 0xA0;
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The limit holds for each side, not for the pixel count: one row or column a single pixel too
    // long must be refused, and such images stay small to encode.
    const std::size_t over = max_decoded_image_side + 1;
    const Case cases[] = {
        {"forged PNG", forged},
        {"wide PNG", encode(cv::Mat(1, static_cast<int>(over), CV_8UC1, cv::Scalar(9)))},
        {"tall JPEG", encode(cv::Mat(static_cast<int>(over), 1, CV_8UC3, cv::Scalar(9)), ".jpg")},
        {"wide TIFF", encode(cv::Mat(1, static_cast<int>(over), CV_8UC1, cv::Scalar(9)), ".tiff")},
        {"wide BMP", encode(cv::Mat(1, static_cast<int>(over), CV_8UC3, cv::Scalar(9)), ".bmp")},
        {"wide PGM, checked after decoding",
         encode(cv::Mat(1, static_cast<int>(over), CV_8UC1, cv::Scalar(9)), ".pgm")},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels{7};
        std::size_t width = 1, height = 1, channels = 1;
        const Error error = decode_image(c.bytes, PixelFormat::rgba32float, pixels, width, height, channels);
        EXPECT_EQ(error.code.value(), 300) << c.what;
        // Only this part of the text is matched, so the wording before it may differ between
        // cases.
        EXPECT_NE(error.text.find("pixels is larger than the 16384 x 16384 pixels that are decoded"), std::string::npos)
            << c.what << ": " << error.text;
        EXPECT_EQ(pixels, std::vector<std::uint8_t>{7}) << c.what;
        EXPECT_EQ(width + height + channels, 0u) << c.what;
    }
    // At the limit an image decodes.
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    // The limit itself is allowed. This matrix is given no fill value, so its pixels are
    // unspecified and just the decode's success and the width are checked.
    EXPECT_FALSE(decode_image(encode(cv::Mat(1, static_cast<int>(max_decoded_image_side), CV_8UC1)),
                              PixelFormat::rgba8uint, pixels, width, height, channels));
    EXPECT_EQ(width, max_decoded_image_side);
}
