#include "image_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <tiffio.h>

#include "cineon_header.h"
#include "dpx_header.h"
#include "exr_header.h"
#include "frame_bounds.h"
#include "input_format.h"
#include "ofxImageEffect.h"
#include "temporary_file.h"
#include "tiff_header.h"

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
bool is_dpx(const std::string& ext)
{
    return ext == ".dpx";
}
bool holds_16(const std::string& ext)
{
    return ext == ".png" || is_tiff(ext) || is_dpx(ext);
}

// EXR colour is premultiplied by its alpha; the other formats are written straight.
bool premultiplied_files(const std::string& ext)
{
    return is_exr(ext);
}

// A decoder's message on one line.
std::string one_line(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ';');
    return text.empty() ? "the decoder gave no reason" : text;
}

// What libtiff warns of while it decodes (a strip that overruns its rows, ...): the decoder drops it and
// goes on, so the first warning is kept here and refuses the file after the read. The decoder sets
// libtiff's plain handlers; the one with client data, which libtiff calls as well, is this one.
class TiffWarnings {
public:
    static TiffWarnings& instance()
    {
        static TiffWarnings warnings;
        return warnings;
    }
    // The first warning since the last call, or "".
    std::string take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(first_, std::string());
    }

private:
    TiffWarnings() { TIFFSetWarningHandlerExt(&TiffWarnings::keep); }
    static void keep(thandle_t, const char* module, const char* format, va_list arguments)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        TiffWarnings& warnings = instance();
        const std::lock_guard<std::mutex> lock(warnings.mutex_);
        if (warnings.first_.empty())
            warnings.first_ = std::string(module ? module : "libtiff") + ": " + text;
    }

    std::mutex mutex_;
    std::string first_;
};

// Reads rows into RGBA, bottom row first, band by band (one row of tiles for tiled files, one row
// otherwise): the whole file is never held twice. Every read is checked, for a decoder may report damage
// and still return success, or only warn. The frame is allocated once the first band has been read, and
// its memory is committed only as rows are written to it: a file whose rows end early fails without
// having taken the frame's memory. The band's buffers are left uninitialised, so that the memory of a
// band is taken only as the decoder fills it.
void read_rows(OIIO::ImageInput& in, ImageFile& result, int alpha_channel, const std::string& premultiplication)
{
    const OIIO::ImageSpec& spec = in.spec();
    const int width = spec.width, height = spec.height, channels = spec.nchannels;
    // Scanline files are read up to 64 rows (and 8 MB) a call: each call allocates a conversion buffer, and
    // for EXR decodes a whole compressed chunk (16 or 32 rows), so a call a row costs dearly. TIFF is the
    // exception, read a row a call: the library reports a damaged strip only then. Tiled files are read a
    // row of tiles a call.
    const std::size_t row_bytes = std::size_t(width) * std::size_t(channels) * sizeof(float);
    const int band =
        spec.tile_width > 0 ? std::max(spec.tile_height, 1)
        : std::string(in.format_name()) != "tiff"
            ? int(std::clamp<std::size_t>((std::size_t(8) << 20) / std::max<std::size_t>(row_bytes, 1), 1, 64))
            : 1;
    const std::unique_ptr<float[]> rows(new float[std::size_t(width) * std::size_t(channels) * std::size_t(band)]);
    const std::unique_ptr<float[]> rgba(new float[std::size_t(width) * 4]);
    for (int top = 0; top < height; top += band) {
        const int count = std::min(band, height - top);
        const int y = spec.y + top;
        const bool read =
            spec.tile_width > 0
                ? in.read_tiles(0, 0, spec.x, spec.x + width, y, y + count, spec.z, spec.z + 1, 0, channels,
                                OIIO::TypeDesc::FLOAT, rows.get())
                : in.read_scanlines(0, 0, y, y + count, spec.z, 0, channels, OIIO::TypeDesc::FLOAT, rows.get());
        if (!read || in.has_error())
            throw ImageFileError(one_line(in.geterror()));
        if (const std::string warning = TiffWarnings::instance().take(); !warning.empty())
            throw ImageFileError(one_line(warning));
        if (top == 0) {
            result.image = ofxhost::HostImage({0, 0, width, height}, result.depth, kOfxImageComponentRGBA);
            result.image.set_premultiplication(premultiplication);
        }
        for (int r = 0; r < count; ++r) {
            const float* pixel = &rows[std::size_t(r) * std::size_t(width) * std::size_t(channels)];
            for (int x = 0; x < width; ++x, pixel += channels) {
                float* out = &rgba[std::size_t(x) * 4];
                if (result.grey)
                    out[0] = out[1] = out[2] = pixel[0];
                else
                    out[0] = pixel[0], out[1] = pixel[1], out[2] = pixel[2];
                out[3] = alpha_channel >= 0 ? pixel[alpha_channel] : 1.0f;
            }
            ofxhost::write_rgba(result.image, height - 1 - (top + r), rgba.get());
        }
    }
}

// Why `path` names no file to read, or "" when it does. A folder, FIFO or device is refused before it is
// opened: opening a FIFO would wait for a writer.
std::string not_a_file(const fs::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return "it is a folder";
    if (S_ISFIFO(status.st_mode))
        return "it is a FIFO";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return "it is a device";
    if (!S_ISREG(status.st_mode))
        return "it is not a file";
    return "";
}

// OpenFX depth of a file's pixel type: 8 bits stay bytes, up to 16 bits shorts, the rest floats.
const char* depth_of(const OIIO::TypeDesc& format)
{
    if (format == OIIO::TypeDesc::UINT8)
        return kOfxBitDepthByte;
    if (format == OIIO::TypeDesc::UINT16)
        return kOfxBitDepthShort;
    return kOfxBitDepthFloat;
}

}  // namespace

std::string frame_did_not_fit(int width, int height, std::uint64_t bytes)
{
    return "the frame (" + std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bytes) +
           " bytes) did not fit in memory";
}

ImageFile read_image(const fs::path& path)
{
    const std::string name = path.string();
    if (const std::string fault = not_a_file(path); !fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + fault);
    const std::string format = input_format(path);
    if (format.empty())
        throw ImageFileError("cannot read image " + name + ": it is no file of the formats this renderer reads (" +
                             read_formats + ")");
    // The decoder trusts these fields: a damaged one is refused before it opens the file.
    const DpxLayout dpx = dpx_layout(path);
    if (!dpx.fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + dpx.fault);
    if (const std::string fault = cineon_fault(path); !fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + fault);
    if (const std::string fault = jpeg_size_fault(path); !fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + fault);
    if (const std::string fault = exr_header_fault(path); !fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + fault);
    // Alpha as the file keeps it: straight colour is not premultiplied on the way in.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    TiffWarnings& tiff_warnings = TiffWarnings::instance();
    // Opened by the decoder of the format its bytes show: the name's extension chooses none.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(format, false, &config);
    OIIO::ImageSpec opened;
    if (!in || !in->open(name, opened, config))
        throw ImageFileError("cannot read image " + name + ": " + one_line(in ? in->geterror() : OIIO::geterror()));
    tiff_warnings.take();  // of the directory (tags it does not know, ...), not of the samples
    const OIIO::ImageSpec& spec = in->spec();
    const int channels = spec.nchannels;
    if (channels < 1 || channels > 4)
        throw ImageFileError("cannot read image " + name + ": " + std::to_string(channels) + " channels");
    if (spec.depth > 1 || spec.deep)
        throw ImageFileError("cannot read image " + name + ": volume and deep images are not supported");

    ImageFile result;
    result.depth = depth_of(spec.format);
    result.bits = spec.get_int_attribute("oiio:BitsPerSample", int(spec.format.size()) * 8);
    if (const std::string fault =
            size_fault(*in, path, result.bits, dpx.needed, 4 * ofxhost::depth_bytes(result.depth));
        !fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + fault);
    // After the size check: a claim the data cannot hold is named as such before its strips are inflated.
    if (const std::string fault = tiff_fault(path); !fault.empty())
        throw ImageFileError("cannot read image " + name + ": " + fault);
    // Colour is read from the first three channels, which the decoder puts in the order R, G, B when an
    // EXR file has them: an EXR file of other channels (a damaged name, or not colour) is not guessed at.
    if (std::string(in->format_name()) == "openexr" && channels >= 3) {
        const auto named = [&](int c, const char* colour) {
            const std::string& channel = spec.channelnames[std::size_t(c)];
            return channel.substr(channel.rfind('.') + 1) == colour;
        };
        if (!named(0, "R") || !named(1, "G") || !named(2, "B"))
            throw ImageFileError("cannot read image " + name + ": its channels " + spec.channelnames[0] + ", " +
                                 spec.channelnames[1] + ", " + spec.channelnames[2] + " are not R, G and B");
    }
    // The decoder gives LogLuv TIFF as 8-bit display values, clipped at 1: its floats would be lost.
    const int photometric = spec.get_int_attribute("tiff:PhotometricInterpretation", -1);
    if (photometric == 32844 || photometric == 32845)
        throw ImageFileError("cannot read image " + name +
                             ": LogLuv-encoded TIFF is not supported (write the floats uncompressed or with ZIP)");
    result.half = spec.format == OIIO::TypeDesc::HALF;
    result.grey = channels <= 2;
    const int alpha_channel = spec.alpha_channel >= 0          ? spec.alpha_channel
                              : channels == 2 || channels == 4 ? channels - 1
                                                               : -1;
    result.alpha = alpha_channel >= 0;
    try {
        read_rows(*in, result, alpha_channel,
                  !result.alpha                                      ? kOfxImageOpaque
                  : spec.get_int_attribute("oiio:UnassociatedAlpha") ? kOfxImageUnPreMultiplied
                                                                     : kOfxImagePreMultiplied);
    } catch (const std::bad_alloc&) {
        const std::uint64_t bytes = std::uint64_t(spec.width) * std::uint64_t(spec.height) * 4 *
                                    std::uint64_t(ofxhost::depth_bytes(result.depth));
        throw ImageFileError("cannot read image " + name + ": " + frame_did_not_fit(spec.width, spec.height, bytes));
    } catch (const std::exception& e) {
        throw ImageFileError("cannot read image " + name + ": " + e.what());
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
    const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(name);
    if (!out) {
        OIIO::geterror();
        throw ImageFileError("cannot write " + name + ": unknown image format \"" + ext + "\" for writing");
    }
    const std::string& depth = format.depth;
    if ((depth == "half" && !is_exr(ext)) || (depth == "float" && !is_exr(ext) && !is_tiff(ext)) ||
        (depth == "16" && !holds_16(ext)) || (depth == "8" && is_exr(ext)))
        throw ImageFileError("cannot write " + name + ": the format does not hold --depth " + depth);
    if (input.alpha && !out->supports("alpha")) {
        std::vector<float> rgba(std::size_t(input.image.width()) * 4);
        for (int y = 0; y < input.image.height(); ++y) {
            ofxhost::read_rgba(input.image, y, rgba.data());
            for (std::size_t i = 3; i < rgba.size(); i += 4)
                if (rgba[i] != 1.0f)
                    throw ImageFileError("cannot write " + name +
                                         ": the format holds no alpha and the input's is not opaque" +
                                         " (write PNG, TIFF, EXR or DPX)");
        }
    }
}

void write_image(const fs::path& path, const ofxhost::HostImage& image, const ImageFile& input,
                 const OutputFormat& format)
{
    const std::string ext = extension_of(path);
    const std::string name = path.string();
    const int width = image.width(), height = image.height();
    std::vector<float> rgba(std::size_t(width) * 4);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(name);
    if (!out)
        throw ImageFileError("cannot write " + name + ": " + one_line(OIIO::geterror()));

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
    const bool alpha = has_alpha && out->supports("alpha") && (input.alpha || produced_alpha);
    const int channels = grey && !alpha ? 1 : alpha ? 4 : 3;

    OIIO::TypeDesc type = OIIO::TypeDesc::UINT8;
    if (is_exr(ext) && (format.depth == "half" || (format.depth.empty() && input.half)))
        type = OIIO::TypeDesc::HALF;
    else if (format.depth == "half" || format.depth == "float" ||
             (format.depth.empty() && (is_exr(ext) || (is_tiff(ext) && input.depth == kOfxBitDepthFloat))))
        type = OIIO::TypeDesc::FLOAT;
    else if (format.depth == "16" || (format.depth.empty() && holds_16(ext) && input.depth != kOfxBitDepthByte))
        type = OIIO::TypeDesc::UINT16;
    OIIO::ImageSpec spec(width, height, channels, type);
    if (channels == 1)
        spec.channelnames = {"Y"};
    if (!premultiplied_files(ext))
        spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("tiff:write_exif", 0);  // this encoder fails on the empty Exif block it would add
    if (is_dpx(ext) && type == OIIO::TypeDesc::UINT16 && format.depth.empty() && (input.bits == 10 || input.bits == 12))
        spec.attribute("oiio:BitsPerSample", input.bits);

    // A link is followed: the file it names is replaced, the link stays.
    std::error_code error;
    const fs::path target = fs::is_symlink(path, error) ? fs::weakly_canonical(path, error) : path;
    TemporaryFile file(target.empty() ? path : target);
    // The encoder's messages name the file it writes: the one the user named.
    const auto failed = [&](std::string reason) {
        out.reset();
        for (std::size_t at; (at = reason.find(file.name())) != std::string::npos;)
            reason.replace(at, file.name().size(), name);
        return ImageFileError("cannot write " + name + ": " + one_line(reason));
    };
    // The JPEG encoder ends the process when a write fails: its file is encoded in memory (a few bytes a
    // pixel) and written from there.
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory(encoded);
    const bool in_memory = std::string(out->format_name()) == "jpeg";
    if ((in_memory && !out->set_ioproxy(&memory)) || !out->open(file.name(), spec))
        throw failed(out->geterror());

    // Colour as the format keeps it: multiplied by alpha for EXR, divided for the others (where alpha is 0
    // the colour stays as it is).
    const std::string& premultiplication = image.premultiplication();
    const int alpha_change = !alpha || premultiplication == kOfxImageOpaque                              ? 0
                             : premultiplied_files(ext) == (premultiplication == kOfxImagePreMultiplied) ? 0
                             : premultiplied_files(ext)                                                  ? 1
                                                                                                         : -1;
    std::vector<float> row(std::size_t(width) * std::size_t(channels));
    for (int y = 0; y < height; ++y) {
        ofxhost::read_rgba(image, image.bounds().y2 - 1 - y, rgba.data());
        for (int x = 0; x < width; ++x) {
            float* in = &rgba[std::size_t(x) * 4];
            if (alpha_change != 0 && in[3] != 0.0f)
                for (int c = 0; c < 3; ++c)
                    in[c] = alpha_change > 0 ? in[c] * in[3] : in[c] / in[3];
            std::copy(in, in + channels, &row[std::size_t(x) * std::size_t(channels)]);
        }
        if (!out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data()) || out->has_error())
            throw failed(out->geterror());
    }
    if (!out->close() || out->has_error())
        throw failed(out->geterror());
    if (in_memory)
        file.write(encoded);
    file.commit();
}

}  // namespace vantelor::ofxrender
