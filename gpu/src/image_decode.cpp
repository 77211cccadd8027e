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

// Converts in place to four channels of the target format. Conversion failures (depths the colour
// conversion refuses, an empty image from undecodable bytes) come back as 400 with OpenCV's text.
Error convert_to_rgba(cv::Mat& image, PixelFormat format)
{
    const auto scale = depth_scale(image.depth(), format);
    if (!scale)
        return {ErrorCode::not_supported, error_format("Image pixel depth is not supported")};
    const auto code = rgba_conversion(image.channels());
    if (!code)
        return {ErrorCode::not_supported, error_format("Image channels depth is not supported")};
    cv::cvtColor(image, image, *code);
    image.convertTo(image, target_type(format), *scale, 0.0);
    return {};
}

}  // namespace

Error decode_image(const std::vector<std::uint8_t>& buffer, TextureDesc::PixelFormat pixel_format,
                   std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                   std::size_t& channels)
{
    width = height = channels = 0;
    try {
        cv::Mat image = cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
        if (Error error = convert_to_rgba(image, pixel_format))
            return error;
        const cv::Mat contiguous = image.isContinuous() ? image : image.clone();
        const auto* begin = contiguous.ptr<std::uint8_t>();
        pixels.assign(begin, begin + contiguous.total() * contiguous.elemSize());
        width = static_cast<std::size_t>(contiguous.cols);
        height = static_cast<std::size_t>(contiguous.rows);
        channels = static_cast<std::size_t>(contiguous.channels());
        return {};
    } catch (const std::exception& e) {
        // The decoder's own exceptions (an empty buffer, a corrupt stream) are reported, never thrown.
        return {ErrorCode::exception, e.what()};
    }
}

}  // namespace vantelor
