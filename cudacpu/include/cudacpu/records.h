#pragma once
// The records behind texture and surface object handles. A handle is the address of its record, so kernel
// code reads texels through it without a lookup; the layout is shared by the layer and the kernel modules.

#include <cstdint>

namespace cudacpu {

/// Element type of the four channels of an array texel.
enum class Element : std::uint32_t { float32, float16, unsigned8, unsigned16, unsigned32 };

/// The storage of one CUDA array: texels of four channels, rows of `row_pitch` bytes, slices of
/// `slice_pitch` bytes. One-dimensional arrays have height and depth 1, two-dimensional ones depth 1.
struct ImageView {
    unsigned char* data;
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t depth;
    std::uint64_t row_pitch;
    std::uint64_t slice_pitch;
    Element element;
    std::uint32_t texel_bytes;
};

/// A texture object. Address modes are stored as they act: wrap and mirror without normalized
/// coordinates already read as clamp, as CUDA samples them. `scale` turns a coordinate into texels (the
/// size with normalized coordinates, else 1) and `shift` moves it to texel centres (0.5 for linear
/// filtering, else 0), so sampling needs no per-call decisions for them.
struct TextureRecord {
    ImageView image;
    std::uint32_t address[3];
    std::uint32_t filter;
    std::uint32_t read_mode;
    std::uint32_t normalized;
    float border[4];
    float scale[3];
    float shift;
};

/// A surface object.
struct SurfaceRecord {
    ImageView image;
};

}  // namespace cudacpu
