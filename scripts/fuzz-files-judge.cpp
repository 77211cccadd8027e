// The second decoder of scripts/fuzz-files.sh: reads an input file without OpenImageIO (OpenCV, and a
// DPX reader of its own) and tells whether the renderer's 16-bit PNG output shows the same picture
// within the precision of the input's format.
//
//   fuzz-files-judge INPUT OUTPUT.png
//
// Exit 0: the same picture; 1: a different one (the largest difference is printed); 2: the judge cannot
// read INPUT (the reason is printed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

// A picture as straight RGBA floats, top row first, and the difference its format allows.
struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgba;
    double tolerance = 0;
    std::string error;
};

Picture failed(std::string reason)
{
    Picture p;
    p.error = std::move(reason);
    return p;
}

// DPX as the format lays it out: the first element's samples from its data offset, lines of 8 or 16
// bits a sample, of 12 bits filled into 16, of 10 bits filled three to a 32-bit word (packing 1: from
// the top bits, 2: from the bottom) or packed (0) from the low bits of each word up, each line starting a
// new word and followed by its padding.
Picture read_dpx(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 2048)
        return failed("short header");
    const bool big = std::string(b.begin(), b.begin() + 4) == "SDPX";
    if (!big && std::string(b.begin(), b.begin() + 4) != "XPDS")
        return failed("no DPX magic");
    const auto u32 = [&](std::size_t at, std::size_t from = 0) -> std::uint32_t {
        const unsigned char* p = &b[from + at];
        return big ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    };
    const auto u16 = [&](std::size_t at) -> int { return big ? b[at] << 8 | b[at + 1] : b[at + 1] << 8 | b[at]; };
    const std::uint64_t width = u32(772), height = u32(776);
    const int descriptor = b[800], bits = b[803], packing = u16(804), encoding = u16(806);
    const std::uint64_t offset = u32(808), padding = u32(812) == 0xFFFFFFFF ? 0 : u32(812);
    const int channels = descriptor == 50 ? 3 : descriptor == 51 ? 4 : descriptor <= 6 && descriptor != 5 ? 1 : 0;
    if (channels == 0 || encoding != 0 || (u32(780) != 0 && u32(780) != 0xFFFFFFFF) || width == 0 || height == 0 ||
        width * height > (1u << 26) || (packing > 2 && (bits == 10 || bits == 12)) ||
        (bits != 8 && bits != 10 && bits != 12 && bits != 16))
        return failed("unsupported descriptor, encoding, sign, size, packing or depth");
    if (offset < 2048)
        return failed("data inside the headers");
    const std::uint64_t count = width * channels;
    const std::uint64_t line = bits == 10 && packing != 0               ? (count + 2) / 3 * 4
                               : (bits == 10 || bits == 12) && !packing ? (count * bits + 31) / 32 * 4
                                                                        : count * (bits == 8 ? 1 : 2);
    if (offset + (height - 1) * (line + padding) + line > b.size())
        return failed("truncated data");
    Picture p;
    p.width = int(width), p.height = int(height);
    p.tolerance = 1.01 / ((1 << bits) - 1);
    p.rgba.resize(std::size_t(width * height * 4));
    const double top = (1 << bits) - 1;
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::size_t start = std::size_t(offset + y * (line + padding));
        std::vector<float> samples(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t v;
            if (bits == 8)
                v = b[start + i];
            else if (bits == 16 || (bits == 12 && packing != 0))
                v = std::uint32_t(u16(start + 2 * i)) >> (bits == 12 && packing == 1 ? 4 : 0);
            else if (bits == 10 && packing != 0)
                v = u32(i / 3 * 4, start) >> (packing == 1 ? 22 - 10 * (i % 3) : 20 - 10 * (i % 3)) & 0x3FF;
            else {
                const std::uint64_t bit = i * bits;
                const std::uint64_t pair =
                    u32(bit / 32 * 4, start) |
                    (bit % 32 + bits > 32 ? std::uint64_t(u32(bit / 32 * 4 + 4, start)) << 32 : 0);
                v = std::uint32_t(pair >> (bit % 32)) & ((1u << bits) - 1);
            }
            samples[i] = float(v / top);
        }
        for (std::uint64_t x = 0; x < width; ++x) {
            float* out = &p.rgba[std::size_t((y * width + x) * 4)];
            const float* in = &samples[x * channels];
            for (int c = 0; c < 3; ++c)
                out[c] = in[channels == 1 ? 0 : c];
            out[3] = channels == 4 ? in[3] : 1.0f;
        }
    }
    return p;
}

std::string extension(const std::string& file)
{
    std::string ext = file.substr(std::min(file.size(), file.rfind('.')));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A PNG through OpenCV, which reads the chunks after the image data too: a file whose chunks after its
// last IDAT are damaged is read again up to there, with an IEND of its own, for its picture is whole.
cv::Mat read_png(const std::string& file)
{
    cv::Mat image = cv::imread(file, cv::IMREAD_UNCHANGED);
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (!image.empty() || b.size() < 8)
        return image;
    std::size_t at = 8, end = 0;
    while (at + 12 <= b.size()) {
        const std::size_t length = std::size_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        if (length > b.size() - at - 12)
            break;
        at += 12 + length;
        if (std::string(b.begin() + std::ptrdiff_t(at - length - 8), b.begin() + std::ptrdiff_t(at - length - 4)) ==
            "IDAT")
            end = at;
    }
    if (end == 0)
        return image;
    std::vector<unsigned char> whole(b.begin(), b.begin() + std::ptrdiff_t(end));
    whole.insert(whole.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return cv::imdecode(whole, cv::IMREAD_UNCHANGED);
}

// Any other format through OpenCV. EXR colour is premultiplied, and OpenCV gives 8-bit TIFF colour
// premultiplied whatever the file keeps: both are divided by alpha, as the renderer writes a PNG.
Picture read_opencv(const std::string& file, const std::string& ext, double tolerance)
{
    const cv::Mat image = ext == ".png" ? read_png(file) : cv::imread(file, cv::IMREAD_UNCHANGED);
    if (image.empty())
        return failed("OpenCV cannot read it");
    const bool premultiplied =
        ext == ".exr" || ((ext == ".tif" || ext == ".tiff") && image.depth() == CV_8U && image.channels() == 4);
    if (image.dims != 2 || (image.channels() != 1 && image.channels() != 3 && image.channels() != 4))
        return failed("unexpected channels");
    Picture p;
    p.width = image.cols, p.height = image.rows;
    p.rgba.resize(std::size_t(p.width) * p.height * 4);
    cv::Mat floats;
    const double scale = image.depth() == CV_8U ? 1 / 255.0 : image.depth() == CV_16U ? 1 / 65535.0 : 1.0;
    image.convertTo(floats, CV_32F, scale);
    p.tolerance = image.depth() == CV_8U ? 1.01 / 255 : image.depth() == CV_16U ? 1.01 / 65535 : 1e-3;
    p.tolerance = std::max(p.tolerance, tolerance);
    const int n = image.channels();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const float* in = floats.ptr<float>(y) + std::size_t(x) * n;
            float* out = &p.rgba[(std::size_t(y) * p.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = n == 1 ? in[0] : in[2 - c];
            out[3] = n == 4 ? in[3] : 1.0f;
            if (premultiplied && out[3] != 0)
                for (int c = 0; c < 3; ++c)
                    out[c] /= out[3];
        }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::string ext = extension(argv[1]);
    const Picture input = ext == ".dpx" ? read_dpx(argv[1]) : read_opencv(argv[1], ext, ext == ".jpg" ? 3.0 / 255 : 0);
    if (!input.error.empty()) {
        std::printf("cannot judge: %s\n", input.error.c_str());
        return 2;
    }
    const Picture output = read_opencv(argv[2], ".png", 0);
    if (!output.error.empty() || output.width != input.width || output.height != input.height) {
        std::printf("differs: the output is %dx%d, the input %dx%d\n", output.width, output.height, input.width,
                    input.height);
        return 1;
    }
    // Both clamped to what a 16-bit PNG holds; colour weighed by its alpha, for under no alpha it shows
    // nothing and a premultiplied file keeps none.
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < input.rgba.size(); ++i) {
        const auto clamped = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
        const double weight = i % 4 == 3 ? 1.0 : clamped(input.rgba[i - i % 4 + 3]);
        const double difference = std::abs(clamped(input.rgba[i]) - clamped(output.rgba[i])) * weight;
        if (!(difference <= worst)) {
            worst = difference;
            at = i;
        }
    }
    const std::size_t pixel = at / 4;
    if (worst > input.tolerance + 1.0 / 65535) {
        std::printf("differs: %.5f at (%zu, %zu) channel %zu, %.5f allowed\n", worst, pixel % input.width,
                    pixel / input.width, at % 4, input.tolerance);
        return 1;
    }
    std::printf("same: %.5f at most\n", worst);
    return 0;
}
