#include "image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ofxImageEffect.h"

namespace vantelor::ofxrender {

namespace {

namespace fs = std::filesystem;

std::string extension_of(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool is_exr(const std::string& ext)
{
    return ext == ".exr";
}
bool is_tiff(const std::string& ext)
{
    return ext == ".tif" || ext == ".tiff";
}
bool holds_alpha(const std::string& ext)
{
    return ext == ".png" || is_tiff(ext) || is_exr(ext) || ext == ".webp";
}
bool holds_16(const std::string& ext)
{
    return ext == ".png" || is_tiff(ext);
}

// EXR colour is premultiplied by its alpha; the other formats keep it straight.
bool premultiplied_files(const std::string& ext)
{
    return is_exr(ext);
}

double unit_scale(int depth)
{
    switch (depth) {
    case CV_8U: return 1.0 / 255;
    case CV_16U: return 1.0 / 65535;
    default: return 1.0;
    }
}

// What the decoders write to the standard error while `read` runs (libpng, libjpeg and OpenCV report
// damage there), and the result of `read`.
template <class Read>
std::string decoder_messages(Read&& read)
{
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = capture ? dup(STDERR_FILENO) : -1;
    if (saved >= 0)
        dup2(fileno(capture), STDERR_FILENO);
    try {
        read();
    } catch (...) {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
        if (capture)
            std::fclose(capture);
        throw;
    }
    std::string text;
    if (saved >= 0) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::rewind(capture);
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, capture))
            text += buffer;
    }
    if (capture)
        std::fclose(capture);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ';');
    return text;
}

// Messages by which a decoder that still returned pixels says the file is damaged.
bool reports_damage(const std::string& messages)
{
    for (const char* sign : {"Premature end", "Corrupt", "error", "Error", "can't read"})
        if (messages.find(sign) != std::string::npos)
            return true;
    return false;
}

// The format a file's first bytes name, or "" for none the renderer knows.
std::string signature_format(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char b[4] = {};
    in.read(b, 4);
    const auto is = [&](const char* magic, int n) {
        return in.gcount() >= n && std::memcmp(b, magic, std::size_t(n)) == 0;
    };
    if (is("\x89PNG", 4))
        return "PNG";
    if (is("\xff\xd8", 2))
        return "JPEG";
    if (is("II*\0", 4) || is("MM\0*", 4))
        return "TIFF";
    if (is("v/1\x01", 4))
        return "EXR";
    return "";
}

// Whether an EXR file stores every channel as half floats: its header's "channels" list (name, pixel
// type 1 for half, linear flag, three reserved bytes, x and y sampling), read without decoding pixels.
bool exr_is_half(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> header(65536);
    in.read(header.data(), std::streamsize(header.size()));
    header.resize(std::size_t(in.gcount()));
    const char kName[] = "channels\0chlist";
    auto at = std::search(header.begin(), header.end(), kName, kName + sizeof kName);
    if (at == header.end())
        return false;
    std::size_t i = std::size_t(at - header.begin()) + sizeof kName + 4;  // after the attribute's size
    bool any = false;
    while (i < header.size() && header[i] != '\0') {
        while (i < header.size() && header[i] != '\0')
            ++i;  // channel name
        if (i + 17 > header.size())
            return false;
        std::int32_t type;
        std::memcpy(&type, &header[i + 1], 4);
        if (type != 1)
            return false;
        any = true;
        i += 17;
    }
    return any;
}

}  // namespace

ImageFile read_image(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw ImageFileError("cannot read image " + path.string() + ": no such file");
    cv::Mat file;
    std::string messages;
    try {
        messages = decoder_messages([&] { file = cv::imread(path.string(), cv::IMREAD_UNCHANGED); });
    } catch (const cv::Exception& e) {
        throw ImageFileError("cannot read image " + path.string() + ": " + e.what());
    }
    if (file.empty() && messages.empty()) {
        const std::string format = signature_format(path);
        messages = format.empty() ? "not an image file OpenCV reads"
                                  : "the " + format + " decoder could not decode it (damaged or truncated)";
    }
    if (file.empty())
        throw ImageFileError("cannot read image " + path.string() + ": " + messages);
    if (reports_damage(messages))
        throw ImageFileError("cannot read image " + path.string() + ": " + messages);
    const int channels = file.channels();
    if (channels < 1 || channels > 4)
        throw ImageFileError("cannot read image " + path.string() + ": " + std::to_string(channels) + " channels");

    ImageFile result;
    result.depth = file.depth();
    result.half = is_exr(extension_of(path)) && exr_is_half(path);
    result.grey = channels <= 2;
    result.alpha = channels == 2 || channels == 4;
    const char* depth = file.depth() == CV_8U    ? kOfxBitDepthByte
                        : file.depth() == CV_16U ? kOfxBitDepthShort
                                                 : kOfxBitDepthFloat;
    result.image = ofxhost::HostImage({0, 0, file.cols, file.rows}, depth, kOfxImageComponentRGBA);
    result.image.set_premultiplication(!result.alpha                             ? kOfxImageOpaque
                                       : premultiplied_files(extension_of(path)) ? kOfxImagePreMultiplied
                                                                                 : kOfxImageUnPreMultiplied);
    // Row by row into RGBA, bottom row first; OpenCV keeps colour as BGR.
    cv::Mat real_row;
    std::vector<float> rgba(std::size_t(file.cols) * 4);
    for (int row = 0; row < file.rows; ++row) {
        file.row(row).convertTo(real_row, CV_32F, unit_scale(file.depth()));
        const float* in = real_row.ptr<float>(0);
        for (int x = 0; x < file.cols; ++x, in += channels) {
            float* out = &rgba[std::size_t(x) * 4];
            if (result.grey)
                out[0] = out[1] = out[2] = in[0];
            else
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
            out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 1.0f;
        }
        ofxhost::write_rgba(result.image, file.rows - 1 - row, rgba.data());
    }
    return result;
}

void check_output(const fs::path& path, const ImageFile& input, const OutputFormat& format)
{
    const std::string ext = extension_of(path);
    const std::string name = path.string();
    std::error_code error;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        throw ImageFileError("cannot write " + name + ": no folder " + folder.string());
    if (access(folder.c_str(), W_OK) != 0)
        throw ImageFileError("cannot write " + name + ": the folder is not writable");
    if (fs::is_directory(path, error))
        throw ImageFileError("cannot write " + name + ": it is a folder");
    if (!cv::haveImageWriter(name))
        throw ImageFileError("cannot write " + name + ": unknown image format \"" + ext + "\"");
    const std::string& depth = format.depth;
    if ((depth == "half" && !is_exr(ext)) || (depth == "float" && !is_exr(ext) && !is_tiff(ext)) ||
        (depth == "16" && !holds_16(ext)) || (depth == "8" && is_exr(ext)))
        throw ImageFileError("cannot write " + name + ": the format does not hold --depth " + depth);
    if (input.alpha && !holds_alpha(ext)) {
        for (int y = 0; y < input.image.height(); ++y) {
            std::vector<float> rgba(std::size_t(input.image.width()) * 4);
            ofxhost::read_rgba(input.image, y, rgba.data());
            for (std::size_t i = 3; i < rgba.size(); i += 4)
                if (rgba[i] != 1.0f)
                    throw ImageFileError("cannot write " + name +
                                         ": the format holds no alpha and the input's is not opaque" +
                                         " (write PNG, TIFF or EXR)");
        }
    }
}

void write_image(const fs::path& path, const ofxhost::HostImage& image, const ImageFile& input,
                 const OutputFormat& format)
{
    const std::string ext = extension_of(path);
    const int width = image.width(), height = image.height();
    std::vector<float> rgba(std::size_t(width) * 4);

    // What the output needs: alpha when it has one that matters, colour when any pixel is not grey.
    const bool has_alpha = image.components() != kOfxImageComponentRGB;
    bool produced_alpha = false, grey = input.grey;
    for (int y = 0; y < height && (grey || (has_alpha && !produced_alpha)); ++y) {
        ofxhost::read_rgba(image, image.bounds().y1 + y, rgba.data());
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            produced_alpha |= rgba[i + 3] != 1.0f;
            grey &= rgba[i] == rgba[i + 1] && rgba[i] == rgba[i + 2];
        }
    }
    const bool alpha = has_alpha && holds_alpha(ext) && (input.alpha || produced_alpha);
    const int channels = grey && !alpha ? 1 : alpha ? 4 : 3;

    int depth = CV_8U;
    if (format.depth == "half" || format.depth == "float")
        depth = CV_32F;
    else if (format.depth == "16")
        depth = CV_16U;
    else if (format.depth.empty() && (is_exr(ext) || (is_tiff(ext) && input.depth == CV_32F)))
        depth = CV_32F;
    else if (format.depth.empty() && holds_16(ext) && input.depth != CV_8U)
        depth = CV_16U;
    const bool half = is_exr(ext) && (format.depth == "half" || (format.depth.empty() && input.half));

    // Colour as the format keeps it: multiplied by alpha for EXR, divided for the others (where alpha is 0
    // the colour stays as it is).
    const std::string& premultiplication = image.premultiplication();
    const int alpha_change = !alpha || premultiplication == kOfxImageOpaque                              ? 0
                             : premultiplied_files(ext) == (premultiplication == kOfxImagePreMultiplied) ? 0
                             : premultiplied_files(ext)                                                  ? 1
                                                                                                         : -1;
    cv::Mat file(height, width, CV_MAKETYPE(depth, channels));
    const double scale = 1.0 / unit_scale(depth);
    std::vector<float> row(std::size_t(width) * channels);
    for (int y = 0; y < height; ++y) {
        ofxhost::read_rgba(image, image.bounds().y1 + y, rgba.data());
        for (int x = 0; x < width; ++x) {
            float* in = &rgba[std::size_t(x) * 4];
            if (alpha_change != 0 && in[3] != 0.0f)
                for (int c = 0; c < 3; ++c)
                    in[c] = alpha_change > 0 ? in[c] * in[3] : in[c] / in[3];
            float* out = &row[std::size_t(x) * channels];
            if (channels == 1)
                out[0] = in[0];
            else
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
            if (channels == 4)
                out[3] = in[3];
        }
        cv::Mat target = file.row(height - 1 - y).reshape(1, 1);
        cv::Mat(1, width * channels, CV_32F, row.data()).convertTo(target, depth, scale);
    }
    std::vector<int> options;
    if (is_exr(ext))
        options = {cv::IMWRITE_EXR_TYPE, half ? cv::IMWRITE_EXR_TYPE_HALF : cv::IMWRITE_EXR_TYPE_FLOAT};
    bool written = false;
    std::string messages;
    try {
        messages = decoder_messages([&] { written = cv::imwrite(path.string(), file, options); });
    } catch (const cv::Exception& e) {
        throw ImageFileError("cannot write " + path.string() + ": " + e.what());
    }
    if (!written)
        throw ImageFileError("cannot write " + path.string() + (messages.empty() ? "" : ": " + messages));
}

}  // namespace vantelor::ofxrender
