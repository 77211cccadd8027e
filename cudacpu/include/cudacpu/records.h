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
/// coordinates already read as clamp, as CUDA samples them. A coordinate c becomes a position in 1/256
/// texel steps as c * step_scale - step_offset: the scale holds the size with normalized coordinates
/// (else 1) times 256; the offset moves linear filtering to texel centres and rounds its 8-bit weights
/// (128 - 0.5), and is 0 for point sampling. Sampling then needs no per-call decisions for them.
struct TextureRecord {
    ImageView image;
    std::uint32_t address[3];
    std::uint32_t filter;
    std::uint32_t read_mode;
    std::uint32_t normalized;
    float border[4];
    float step_scale[3];
    float step_offset;
};

/// A surface object.
struct SurfaceRecord {
    ImageView image;
};

}  // namespace cudacpu
