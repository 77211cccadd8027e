/*
 * Stores an image's pixels in one heap block sized from its row stride and height, and converts
 * rows between pixel formats. A conversion passes through a row of RGBA floats: read_row widens
 * the stored components and write_row narrows them again, so no pair of formats needs code of its
 * own. read_rgba and write_rgba offer one half of that path each for a whole row, while
 * convert_pixels runs both halves over the area two images share. Formats are named by strings,
 * which depth_bytes and component_count turn into numbers, with 0 for a name they don't know.
 */
#include "vantelor/ofxhost/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <tbb/parallel_for.h>

#include "ofxImageEffect.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

int depth_bytes(const std::string& depth)
{
    if (depth == kOfxBitDepthByte)
        return 1;
    if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf)
        return 2;
    if (depth == kOfxBitDepthFloat)
        return 4;
    return 0;
}

int component_count(const std::string& components)
{
    if (components == kOfxImageComponentRGBA)
        return 4;
    if (components == kOfxImageComponentRGB)
        return 3;
    if (components == kOfxImageComponentAlpha)
        return 1;
    return 0;
}

HostImage::HostImage(const OfxRectI& bounds, const std::string& depth, const std::string& components, RowLayout layout)
    : bounds_(bounds),
      depth_(depth),
      components_(components),
      premultiplication_(kOfxImageUnPreMultiplied),
      pixel_bytes_(depth_bytes(depth) * component_count(components)),
      layout_(layout)
{
    // The size is a product, so one unknown name is enough to make it 0: float RGB gives 4 * 3 =
    // 12, an unknown depth gives 0 * 3 = 0.
    if (pixel_bytes_ == 0)
        throw HostError("unsupported image format " + depth + " " + components, kOfxStatErrFormat);
    if (width() <= 0 || height() <= 0)
        throw HostError("empty image bounds", kOfxStatErrValue);
    if (layout.padding < 0)
        throw HostError("negative row padding", kOfxStatErrValue);
    // Only the magnitude of the stride counts here: -400 bytes over 10 rows still needs 4000. Both
    // factors are widened before the multiplication, so the product of a large image isn't
    // computed in int.
    byte_size_ = std::size_t(std::abs(row_bytes())) * std::size_t(height());
    // calloc hands out zeroed memory, so a new image starts with zero in its pixels and in its
    // padding.
    pixels_.reset(static_cast<std::byte*>(std::calloc(byte_size_, 1)));
    if (!pixels_)
        throw std::bad_alloc();
}

HostImage::HostImage(const HostImage& other)
    : bounds_(other.bounds_),
      depth_(other.depth_),
      components_(other.components_),
      premultiplication_(other.premultiplication_),
      pixel_bytes_(other.pixel_bytes_),
      layout_(other.layout_),
      byte_size_(other.byte_size_)
{
    if (other.empty())
        return;
    pixels_.reset(static_cast<std::byte*>(std::malloc(byte_size_)));
    if (!pixels_)
        throw std::bad_alloc();
    // The layout was copied too, so the block has the same shape and can be copied whole, padding
    // included.
    std::memcpy(pixels_.get(), other.pixels_.get(), byte_size_);
}

HostImage& HostImage::operator=(const HostImage& other)
{
    // The copy is made first and then moved in, so if its allocation throws, this image still has
    // its old pixels.
    if (this != &other)
        *this = HostImage(other);
    return *this;
}

// A moved-from image is empty, as a moved-from vector was.
HostImage::HostImage(HostImage&& other) noexcept
    : bounds_(other.bounds_),
      depth_(std::move(other.depth_)),
      components_(std::move(other.components_)),
      premultiplication_(std::move(other.premultiplication_)),
      pixel_bytes_(other.pixel_bytes_),
      layout_(other.layout_),
      pixels_(std::move(other.pixels_)),
      byte_size_(std::exchange(other.byte_size_, 0))
{}

// The byte size travels with the buffer and leaves 0 behind. The source keeps its old bounds and
// layout, so those don't tell whether it still has pixels.
HostImage& HostImage::operator=(HostImage&& other) noexcept
{
    bounds_ = other.bounds_;
    depth_ = std::move(other.depth_);
    components_ = std::move(other.components_);
    premultiplication_ = std::move(other.premultiplication_);
    pixel_bytes_ = other.pixel_bytes_;
    layout_ = other.layout_;
    pixels_ = std::move(other.pixels_);
    byte_size_ = std::exchange(other.byte_size_, 0);
    return *this;
}

void HostImage::fill(std::byte value)
{
    const int byte = std::to_integer<int>(value);
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot see oneTBB's hand-overs: its builds fill on the calling thread.
    std::memset(pixels_.get(), byte, byte_size_);
#else
    // A range is split only while it is longer than this, so an image of up to 1048576 bytes is
    // filled in one piece. The fill runs over the whole block, row padding included.
    constexpr std::size_t grain = std::size_t(1) << 20;
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, byte_size_, grain),
        [&](const tbb::blocked_range<std::size_t>& r) { std::memset(pixels_.get() + r.begin(), byte, r.size()); });
#endif
}

namespace {

enum class Depth { byte, short_, float_ };

Depth depth_of(const std::string& depth)
{
    if (depth == kOfxBitDepthByte)
        return Depth::byte;
    if (depth == kOfxBitDepthShort)
        return Depth::short_;
    // Whatever is neither byte nor short ends up here, half too, which would then be read at 4
    // bytes a component instead of 2. That is why check_convertible has to run before a conversion
    // relies on this result.
    return Depth::float_;
}

// One row of n pixels of c components to RGBA floats, and back.
void read_row(const std::byte* in, Depth depth, int c, int n, float* rgba)
{
    for (int x = 0; x < n; ++x) {
        // Components the format lacks keep these values: RGB comes out opaque, and a lone alpha
        // comes out with black colour.
        float v[4] = {0, 0, 0, 1};
        // A single component is alpha, so it goes to the fourth slot and not to red.
        float* first = c == 1 ? v + 3 : v;
        for (int k = 0; k < c; ++k) {
            switch (depth) {
            case Depth::byte: first[k] = float(std::uint8_t(in[k])) / 255.0f; break;
            case Depth::short_: {
                std::uint16_t s;
                // memcpy reads the value without asking for an aligned address or a typed object
                // in the byte buffer.
                std::memcpy(&s, in + 2 * k, 2);
                first[k] = float(s) / 65535.0f;
                break;
            }
            case Depth::float_: std::memcpy(&first[k], in + 4 * k, 4); break;
            }
        }
        in += c * (depth == Depth::byte ? 1 : depth == Depth::short_ ? 2 : 4);
        std::copy(v, v + 4, rgba + 4 * x);
    }
}

// Integer depths round to the nearest step and clamp to 0..1; NaN becomes 0.
template <class T>
T quantised(float v, float top)
{
    // Written as a negation because NaN fails every comparison: v <= 0 would let it through to the
    // cast below.
    if (!(v > 0))
        return 0;
    // Adding a half before the cut rounds to nearest: 0.5 in bytes is 127.5 + 0.5 = 128. Values
    // from 1 up, infinity included, skip the arithmetic, since casting a number beyond T's range
    // is undefined.
    return v >= 1 ? T(top) : T(v * top + 0.5f);
}

void write_row(const float* rgba, Depth depth, int c, int n, std::byte* out)
{
    for (int x = 0; x < n; ++x) {
        // An alpha target takes the fourth float and drops the colour; an RGB target takes the
        // first three and drops alpha.
        const float* first = c == 1 ? rgba + 4 * x + 3 : rgba + 4 * x;
        for (int k = 0; k < c; ++k) {
            switch (depth) {
            case Depth::byte: out[k] = std::byte(quantised<std::uint8_t>(first[k], 255.0f)); break;
            case Depth::short_: {
                const std::uint16_t s = quantised<std::uint16_t>(first[k], 65535.0f);
                std::memcpy(out + 2 * k, &s, 2);
                break;
            }
            case Depth::float_: std::memcpy(out + 4 * k, &first[k], 4); break;
            }
        }
        out += c * (depth == Depth::byte ? 1 : depth == Depth::short_ ? 2 : 4);
    }
}

void check_convertible(const HostImage& image)
{
    if (image.depth() == kOfxBitDepthHalf)
        throw HostError("no conversion from or to " + image.depth(), kOfxStatErrFormat);
}

}  // namespace

// Reads the full width from the left edge, so rgba must have room for width() * 4 floats.
void read_rgba(const HostImage& image, int y, float* rgba)
{
    check_convertible(image);
    read_row(image.pixel<std::byte>(image.bounds().x1, y), depth_of(image.depth()), component_count(image.components()),
             image.width(), rgba);
}

void write_rgba(HostImage& image, int y, const float* rgba)
{
    check_convertible(image);
    write_row(rgba, depth_of(image.depth()), component_count(image.components()), image.width(),
              image.pixel<std::byte>(image.bounds().x1, y));
}

void convert_pixels(const HostImage& source, HostImage& target)
{
    const OfxRectI& s = source.bounds();
    const OfxRectI& t = target.bounds();
    // The shared area, with the upper ends exclusive: x from 0 to 10 and from 4 to 20 share 4 to
    // 10, six pixels. Target pixels outside it keep what they had.
    const int x1 = std::max(s.x1, t.x1), x2 = std::min(s.x2, t.x2);
    const int y1 = std::max(s.y1, t.y1), y2 = std::min(s.y2, t.y2);
    if (x1 >= x2 || y1 >= y2)
        return;
    // Equal formats are copied as bytes and skip the check, so half images can be copied though
    // they can't be converted.
    const bool same = source.depth() == target.depth() && source.components() == target.components();
    if (!same) {
        check_convertible(source);
        check_convertible(target);
    }
    const Depth from = depth_of(source.depth()), to = depth_of(target.depth());
    const int cf = component_count(source.components()), ct = component_count(target.components());
    std::vector<float> row(same ? 0 : std::size_t(x2 - x1) * 4);
    for (int y = y1; y < y2; ++y) {
        const std::byte* in = source.pixel<std::byte>(x1, y);
        std::byte* out = target.pixel<std::byte>(x1, y);
        if (same) {
            std::memcpy(out, in, std::size_t(x2 - x1) * source.pixel_bytes());
            continue;
        }
        read_row(in, from, cf, x2 - x1, row.data());
        write_row(row.data(), to, ct, x2 - x1, out);
    }
}

HostImage converted(const HostImage& source, const std::string& depth, const std::string& components)
{
    HostImage result(source.bounds(), depth, components);
    // The state is carried over as a label; convert_pixels neither multiplies nor divides by
    // alpha.
    result.set_premultiplication(source.premultiplication());
    convert_pixels(source, result);
    return result;
}

}  // namespace vantelor::ofxhost
