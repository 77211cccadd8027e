#pragma once
// Pixel buffers in host memory, laid out as OpenFX images: row y at (y - bounds.y1) row bytes from the
// first row, rows packed bottom row first unless a row layout says otherwise.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ofxCore.h"

namespace vantelor::ofxhost {

// Bytes of one component of a depth ("OfxBitDepthFloat" 4, ...) and components in a pixel
// ("OfxImageComponentRGBA" 4, ...); 0 for unknown names.
int depth_bytes(const std::string& depth);
int component_count(const std::string& components);

// How the rows of an image lie in memory: `padding` bytes after each row's pixels, and the top row first
// (negative row bytes) when `top_down`. Both are legal OpenFX images.
struct RowLayout {
    int padding = 0;
    bool top_down = false;
};

class HostImage {
public:
    HostImage() = default;
    // HostError for an unknown depth or components, empty bounds or a negative padding.
    HostImage(const OfxRectI& bounds, const std::string& depth, const std::string& components, RowLayout layout = {});
    HostImage(const HostImage& other);
    HostImage& operator=(const HostImage& other);
    HostImage(HostImage&& other) noexcept;
    HostImage& operator=(HostImage&& other) noexcept;

    const OfxRectI& bounds() const { return bounds_; }
    int width() const { return bounds_.x2 - bounds_.x1; }
    int height() const { return bounds_.y2 - bounds_.y1; }
    const std::string& depth() const { return depth_; }
    const std::string& components() const { return components_; }
    // "OfxImageAlphaUnPremultiplied" (the default), "OfxImageAlphaPremultiplied" or "OfxImageOpaque".
    const std::string& premultiplication() const { return premultiplication_; }
    void set_premultiplication(const std::string& premultiplication) { premultiplication_ = premultiplication; }
    int pixel_bytes() const { return pixel_bytes_; }
    const RowLayout& layout() const { return layout_; }
    // The distance from one row to the next above it: negative for images stored top row first.
    int row_bytes() const
    {
        const int stride = width() * pixel_bytes_ + layout_.padding;
        return layout_.top_down ? -stride : stride;
    }
    // The block of all rows, padding included: data() is its lowest address, not always row bounds.y1.
    std::size_t byte_size() const { return byte_size_; }
    std::byte* data() { return pixels_.get(); }
    const std::byte* data() const { return pixels_.get(); }
    // Where row bounds.y1 starts in the block: what the OpenFX image's data pointer gives.
    std::size_t first_row_offset() const
    {
        return layout_.top_down ? std::size_t(height() - 1) * std::size_t(-row_bytes()) : 0;
    }
    bool empty() const { return byte_size_ == 0; }
    // Sets every byte to zero, on several threads: one core clears a 4K float frame in some 6 ms.
    void clear() { fill(std::byte{0}); }
    // Sets every byte, padding included, to `value`.
    void fill(std::byte value);

    // Pixel (x, y) in image coordinates, as T (float for "OfxBitDepthFloat", ...).
    template <class T>
    T* pixel(int x, int y)
    {
        return reinterpret_cast<T*>(data() + first_row_offset() + std::ptrdiff_t(y - bounds_.y1) * row_bytes() +
                                    std::ptrdiff_t(x - bounds_.x1) * pixel_bytes_);
    }
    template <class T>
    const T* pixel(int x, int y) const
    {
        return const_cast<HostImage*>(this)->pixel<T>(x, y);
    }

private:
    OfxRectI bounds_{};
    std::string depth_;
    std::string components_;
    std::string premultiplication_;
    int pixel_bytes_ = 0;
    RowLayout layout_;
    // Zeroed by calloc, which takes a large block as fresh zero pages from the system: its memory is
    // committed only where it is written, so a frame that a damaged file never fills costs nothing.
    struct Free {
        void operator()(std::byte* pixels) const { std::free(pixels); }
    };
    std::unique_ptr<std::byte[], Free> pixels_;
    std::size_t byte_size_ = 0;
};

// Row y of an image as RGBA floats, one pixel per column of its bounds, and back: integer depths stand
// for 0..1 (written rounded and clamped), RGB gains an opaque alpha, alpha alone has black colour.
void read_rgba(const HostImage& image, int y, float* rgba);
void write_rgba(HostImage& image, int y, const float* rgba);

// Converts the pixels of `source` that lie inside the bounds of `target` into its depth and components:
// integer depths stand for 0..1, RGB gains an opaque alpha, alpha alone has black colour.
void convert_pixels(const HostImage& source, HostImage& target);
// A copy of `source` in another depth and components (same bounds and premultiplication).
HostImage converted(const HostImage& source, const std::string& depth, const std::string& components);

}  // namespace vantelor::ofxhost
