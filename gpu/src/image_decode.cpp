#include "vantelor/gpu/image_decode.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <optional>

namespace vantelor {

namespace {

using PixelFormat = TextureDesc::PixelFormat;

// Scale that brings a component of the image's depth to the target format. Unsigned components are
// normalised as CUDA's normalised-float read mode does (8-bit v / 255, 16-bit v / 65535), so white reads
// exactly 1; rgba32uint keeps the integer values themselves.
std::optional<double> depth_scale(int depth, PixelFormat format)
{
    const bool to8 = format == PixelFormat::rgba8uint;
    const bool to16 = format == PixelFormat::rgba16uint;
    const bool to32 = format == PixelFormat::rgba32uint;
    switch (depth) {
    case CV_8U:
    case CV_8S: return to8 || to32 ? 1.0 : to16 ? 65535.0 / 255.0 : 1.0 / 255.0;
    case CV_16U: return to16 || to32 ? 1.0 : to8 ? 255.0 / 65535.0 : 1.0 / 65535.0;
    case CV_32S: return to32 ? 1.0 : to8 ? 1.0 / 65536.0 : to16 ? 1.0 / 256.0 : 1.0 / 16777216.0;
    case CV_32F:
    case CV_64F:
    case CV_16F: return to8 ? 255.0 : to16 ? 65535.0 : 1.0;
    default: return std::nullopt;  // 16-bit signed
    }
}

struct ImageSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

std::uint64_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t bytes)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

std::uint64_t little_endian(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t bytes)
{
    std::uint64_t v = 0;
    for (std::size_t i = bytes; i-- > 0;)
        v = (v << 8) | b[at + i];
    return v;
}

/// The pixel size that the header of a PNG, JPEG, BMP or TIFF image announces, read before anything is
/// decoded; empty for other formats and for headers too short to tell.
std::optional<ImageSize> announced_size(const std::vector<std::uint8_t>& b)
{
    const auto has = [&](std::size_t at, std::size_t bytes) { return at + bytes <= b.size(); };
    if (has(0, 24) && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return ImageSize{big_endian(b, 16, 4), big_endian(b, 20, 4)};
    if (has(0, 26) && b[0] == 'B' && b[1] == 'M') {
        const auto height = static_cast<std::int32_t>(little_endian(b, 22, 4));
        return ImageSize{little_endian(b, 18, 4),
                         static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height)};
    }
    if (has(0, 4) && b[0] == 0xFF && b[1] == 0xD8) {
        // Markers up to the first start of frame (SOF0 to SOF15 but DHT, JPG and DAC), which holds the size.
        for (std::size_t at = 2; has(at, 4) && b[at] == 0xFF;) {
            const std::uint8_t marker = b[at + 1];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return has(at, 9) ? std::optional(ImageSize{big_endian(b, at + 7, 2), big_endian(b, at + 5, 2)})
                                  : std::nullopt;
            at += 2 + big_endian(b, at + 2, 2);
        }
        return std::nullopt;
    }
    const bool intel = has(0, 8) && b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0;
    const bool motorola = has(0, 8) && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42;
    if (intel || motorola) {
        const auto read = [&](std::size_t at, std::size_t bytes) {
            return intel ? little_endian(b, at, bytes) : big_endian(b, at, bytes);
        };
        const std::uint64_t ifd = read(4, 4);
        if (!has(ifd, 2))
            return std::nullopt;
        ImageSize size;
        const std::uint64_t entries = read(ifd, 2);
        for (std::uint64_t i = 0; i < entries && has(ifd + 2 + i * 12, 12); ++i) {
            const std::size_t entry = ifd + 2 + i * 12;
            const std::uint64_t tag = read(entry, 2), type = read(entry + 2, 2);
            const std::uint64_t value = type == 3 ? read(entry + 8, 2) : read(entry + 8, 4);  // SHORT or LONG
            if (tag == 256)
                size.width = value;
            else if (tag == 257)
                size.height = value;
        }
        return size;
    }
    return std::nullopt;
}

/// Refuses an image larger than the limit on either side; the decoder would otherwise allocate whatever
/// a few bytes of header ask for.
Error check_size(std::uint64_t width, std::uint64_t height)
{
    if (width <= max_decoded_image_side && height <= max_decoded_image_side)
        return {};
    return {ErrorCode::not_supported,
            error_format("Image of %llu x %llu pixels is larger than the %zu x %zu pixels that are decoded",
                         static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                         max_decoded_image_side, max_decoded_image_side)};
}

std::optional<int> rgba_conversion(int channels)
{
    switch (channels) {
    case 1: return cv::COLOR_GRAY2RGBA;
    case 3: return cv::COLOR_BGR2RGBA;
    case 4: return cv::COLOR_BGRA2RGBA;
    default: return std::nullopt;
    }
}

int target_type(PixelFormat format)
{
    switch (format) {
    case PixelFormat::rgba8uint: return CV_8UC4;
    case PixelFormat::rgba16uint: return CV_16UC4;
    case PixelFormat::rgba32uint: return CV_32SC4;
    default: return CV_32FC4;
    }
}

// Converts to four channels of the target format straight into `pixels`, rows without gaps: a
// decoded frame is copied once more at most, where converting first and copying out after took two
// more passes over it (at 8400 x 2808 a gate picture, over 90 MB as float). Conversion failures
// (depths the colour conversion refuses) come back as 400 with OpenCV's text, before `pixels` is
// touched.
Error convert_to_rgba(const cv::Mat& image, PixelFormat format, std::vector<std::uint8_t>& pixels)
{
    const auto scale = depth_scale(image.depth(), format);
    if (!scale)
        return {ErrorCode::not_supported, error_format("Image pixel depth is not supported")};
    const auto code = rgba_conversion(image.channels());
    if (!code)
        return {ErrorCode::not_supported, error_format("Image channels depth is not supported")};
    const int type = target_type(format);
    const auto place = [&] {
        pixels.resize(image.total() * CV_ELEM_SIZE(type));
        return cv::Mat(image.rows, image.cols, type, pixels.data());
    };
    // The colour conversion reads 8-bit, 16-bit and float images: those already of the target's depth
    // and scale go into `pixels` at once.
    const int depth = image.depth();
    if ((depth == CV_8U || depth == CV_16U || depth == CV_32F) && depth == CV_MAT_DEPTH(type) && *scale == 1.0) {
        cv::Mat out = place();
        cv::cvtColor(image, out, *code);
        return {};
    }
    cv::Mat rgba;
    cv::cvtColor(image, rgba, *code);
    cv::Mat out = place();
    rgba.convertTo(out, type, *scale, 0.0);
    return {};
}

}  // namespace

Error decode_image(const std::vector<std::uint8_t>& buffer, TextureDesc::PixelFormat pixel_format,
                   std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height, std::size_t& channels)
{
    width = height = channels = 0;
    try {
        if (const auto size = announced_size(buffer))
            if (Error error = check_size(size->width, size->height))
                return error;
        cv::Mat image = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
        // Formats whose header is not read above are checked before the conversion multiplies their size.
        if (Error error = check_size(static_cast<std::uint64_t>(image.cols), static_cast<std::uint64_t>(image.rows)))
            return error;
        if (image.empty())
            return {ErrorCode::exception, error_format("The bytes do not decode as an image")};
        if (Error error = convert_to_rgba(image, pixel_format, pixels))
            return error;
        width = static_cast<std::size_t>(image.cols);
        height = static_cast<std::size_t>(image.rows);
        channels = 4;
        return {};
    } catch (const std::exception& e) {
        // The decoder's own exceptions (an empty buffer, a corrupt stream) are reported, never thrown.
        return {ErrorCode::exception, e.what()};
    }
}

}  // namespace vantelor
