// The second decoder of scripts/fuzz-files.sh: reads an input file without OpenImageIO (OpenCV, and DPX
// and Cineon readers of its own) and tells whether the renderer's 16-bit PNG output shows the same picture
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

// The samples of a DPX or Cineon file, as both formats lay them out from `offset`: `channels` samples a
// pixel, lines of 8, 16 or 32 (integer) bits a sample, of 12 bits filled into 16 (packing 1: from the top
// bits), of 10 bits filled three to a 32-bit word (packing 1: from the top bits, 2: from the bottom) or of
// 10 and 12 bits packed (0) from the low bits of each word up, each line starting a new word and followed
// by `padding` bytes. One channel is grey, two grey and alpha, three RGB, four RGBA.
struct Layout {
    bool big = true;
    std::uint64_t offset = 0, width = 0, height = 0, padding = 0;
    int channels = 0, bits = 0, packing = 0;
};

Picture read_samples(const std::vector<unsigned char>& b, const Layout& l)
{
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        const unsigned char* p = &b[at];
        return l.big ? std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                     : std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    };
    const auto u16 = [&](std::size_t at) -> int { return l.big ? b[at] << 8 | b[at + 1] : b[at + 1] << 8 | b[at]; };
    const int bits = l.bits, packing = l.packing;
    if (l.width == 0 || l.height == 0 || l.width * l.height > (1u << 26) ||
        (packing > 2 && (bits == 10 || bits == 12)) ||
        (bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32) || l.channels < 1 || l.channels > 4)
        return failed("unsupported size, packing, depth or channels");
    if (l.offset < 2048)
        return failed("data inside the headers");
    const std::uint64_t count = l.width * std::uint64_t(l.channels);
    const std::uint64_t line = bits == 10 && packing != 0 ? (count + 2) / 3 * 4
                               : (bits == 10 || bits == 12) && !packing
                                   ? (count * bits + 31) / 32 * 4
                                   : count * std::uint64_t(bits == 12 ? 16 : bits) / 8;
    if (l.offset + (l.height - 1) * (line + l.padding) + line > b.size())
        return failed("truncated data");
    Picture p;
    p.width = int(l.width), p.height = int(l.height);
    const double top = std::ldexp(1.0, bits) - 1;
    p.tolerance = 1.01 / top;
    p.rgba.resize(std::size_t(l.width * l.height * 4));
    for (std::uint64_t y = 0; y < l.height; ++y) {
        const std::size_t start = std::size_t(l.offset + y * (line + l.padding));
        std::vector<float> samples(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t v;
            if (bits == 8)
                v = b[start + i];
            else if (bits == 32)
                v = u32(start + 4 * i);
            else if (bits == 16 || (bits == 12 && packing != 0))
                v = std::uint32_t(u16(start + 2 * i)) >> (bits == 12 && packing == 1 ? 4 : 0);
            else if (bits == 10 && packing != 0)
                v = u32(start + i / 3 * 4) >> (packing == 1 ? 22 - 10 * (i % 3) : 20 - 10 * (i % 3)) & 0x3FF;
            else {
                const std::uint64_t bit = i * bits;
                const std::uint64_t pair =
                    u32(start + bit / 32 * 4) |
                    (bit % 32 + bits > 32 ? std::uint64_t(u32(start + bit / 32 * 4 + 4)) << 32 : 0);
                v = std::uint32_t(pair >> (bit % 32)) & ((1u << bits) - 1);
            }
            samples[i] = float(double(v) / top);
        }
        for (std::uint64_t x = 0; x < l.width; ++x) {
            float* out = &p.rgba[std::size_t((y * l.width + x) * 4)];
            const float* in = &samples[x * l.channels];
            for (int c = 0; c < 3; ++c)
                out[c] = in[l.channels <= 2 ? 0 : c];
            out[3] = l.channels == 2 || l.channels == 4 ? in[l.channels - 1] : 1.0f;
        }
    }
    return p;
}

std::vector<unsigned char> contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

// Header fields in the byte order `big`.
std::uint32_t field32(const std::vector<unsigned char>& b, bool big, std::size_t at)
{
    return big ? std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]
               : std::uint32_t(b[at + 3]) << 24 | b[at + 2] << 16 | b[at + 1] << 8 | b[at];
}

// DPX: the first element's samples, of the descriptors R, G, B, A, luma (one channel), RGB and RGBA.
Picture read_dpx(const std::string& file)
{
    const std::vector<unsigned char> b = contents(file);
    if (b.size() < 2048)
        return failed("short header");
    const bool big = std::string(b.begin(), b.begin() + 4) == "SDPX";
    if (!big && std::string(b.begin(), b.begin() + 4) != "XPDS")
        return failed("no DPX magic");
    const int descriptor = b[800];
    const int encoding = big ? b[806] << 8 | b[807] : b[807] << 8 | b[806];
    const int channels = descriptor == 50 ? 3 : descriptor == 51 ? 4 : descriptor <= 6 && descriptor != 5 ? 1 : 0;
    if (channels == 0 || encoding != 0 || field32(b, big, 780) != 0 || b[803] == 32)
        return failed("unsupported descriptor, encoding, sign or float samples");
    Layout l;
    l.big = big, l.channels = channels, l.bits = b[803];
    l.width = field32(b, big, 772), l.height = field32(b, big, 776), l.offset = field32(b, big, 808);
    l.packing = big ? b[804] << 8 | b[805] : b[805] << 8 | b[804];
    l.padding = field32(b, big, 812) == 0xFFFFFFFF ? 0 : field32(b, big, 812);
    return read_samples(b, l);
}

// Cineon: one to four channels of one depth and size, interleaved by pixel; 10 bits filled from the top
// (packing 5) or the bottom (6) of a word, or packed (0), 12 bits packed, 8, 16 and 32 bits in cells of
// their own size or less. Orientations that turn the picture, signed samples and padded lines are not
// judged.
Picture read_cineon(const std::string& file)
{
    const std::vector<unsigned char> b = contents(file);
    if (b.size() < 2048)
        return failed("short header");
    const bool big = field32(b, true, 0) == 0x802A5FD7;
    if (!big && field32(b, false, 0) != 0x802A5FD7)
        return failed("no Cineon magic");
    Layout l;
    l.big = big, l.channels = b[193], l.bits = b[198];
    l.width = field32(b, big, 200), l.height = field32(b, big, 204), l.offset = field32(b, big, 4);
    for (int c = 1; c < l.channels && c < 8; ++c)
        if (b[198 + 28 * c] != l.bits || field32(b, big, 200 + 28 * c) != l.width ||
            field32(b, big, 204 + 28 * c) != l.height)
            return failed("channels of other depths or sizes");
    const int packing = b[681], cell = packing & 0x7F, padding = int(field32(b, big, 684));
    if ((b[192] >= 4 && b[192] <= 7) || (b[680] != 0 && b[680] != 0xFF && l.channels > 1) ||
        (b[682] != 0 && b[682] != 0xFF) || (padding != 0 && padding != -1))
        return failed("unsupported orientation, interleave, sign or padding");
    if (l.bits == 10 && (packing == 5 || packing == 6))
        l.packing = packing - 4;
    else if ((l.bits == 8 && cell > 2) || (l.bits == 16 && cell > 4) || (l.bits == 32 && cell > 6) ||
             ((l.bits == 10 || l.bits == 12) && packing != 0))
        return failed("unsupported packing");
    return read_samples(b, l);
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
    const Picture input = ext == ".dpx"   ? read_dpx(argv[1])
                          : ext == ".cin" ? read_cineon(argv[1])
                                          : read_opencv(argv[1], ext, ext == ".jpg" ? 3.0 / 255 : 0);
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
