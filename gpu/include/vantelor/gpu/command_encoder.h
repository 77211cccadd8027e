#pragma once
// The arguments of one GPU launch, bound by index, and the launch geometry of an extent. The encoder owns a
// copy of every value given to it, so binders may pass temporaries.

#include <vantelor/math/matrix.h>
#include <vantelor/math/vector.h>
#include <vantelor/math/words.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantelor {

struct ColorSpace;
class MemoryHolder;
class TextureHolder;

class CommandEncoder {
public:
    /// A launch extent in threads (pixels).
    struct Size {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        std::uint64_t depth = 0;
        bool operator==(const Size&) const = default;
    };

    /// A launch geometry: `grid` in blocks, `block` in threads; `block_count` is grid width x height.
    struct ComputeSize {
        Size grid;
        Size block;
        std::uint64_t block_count = 0;
    };

    virtual ~CommandEncoder() = default;

    /// The device's thread limit per block.
    virtual std::uint64_t get_block_max_size() const = 0;

    /// The geometry that covers a texture (an empty pointer covers nothing), an extent, or width x height x
    /// depth.
    ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture);
    ComputeSize ask_compute_size(const Size& size);
    virtual ComputeSize ask_compute_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth) = 0;

    /// Binds the kernel parameter at `index` (0 for the first). Every index up to the highest one used must
    /// be bound before a launch.
    /// The colour-space record; defined by the settings model, which owns ColorSpace (link vantelor::states).
    void set(const ColorSpace& space, int index);
    virtual void set(const math::bool4& value, int index) = 0;
    virtual void set(const math::bool3& value, int index) = 0;
    virtual void set(const math::bool2& value, int index) = 0;
    virtual void set(const math::int4& value, int index) = 0;
    virtual void set(const math::int3& value, int index) = 0;
    virtual void set(const math::int2& value, int index) = 0;
    virtual void set(const math::uint4& value, int index) = 0;
    virtual void set(const math::uint3& value, int index) = 0;
    virtual void set(const math::uint2& value, int index) = 0;
    virtual void set(const math::float4x4& value, int index) = 0;
    virtual void set(const math::float3x3& value, int index) = 0;
    virtual void set(const math::float2x2& value, int index) = 0;
    virtual void set(const math::float4& value, int index) = 0;
    virtual void set(const math::float3& value, int index) = 0;
    virtual void set(const math::float2& value, int index) = 0;
    virtual void set(float value, int index) = 0;
    void set(std::uint32_t value, int index) { set(&value, sizeof value, index); }
    void set(std::uint16_t value, int index) { set(&value, sizeof value, index); }
    void set(std::uint8_t value, int index) { set(&value, sizeof value, index); }
    virtual void set(int value, int index) = 0;
    void set(std::int16_t value, int index) { set(&value, sizeof value, index); }
    void set(std::int8_t value, int index) { set(&value, sizeof value, index); }
    void set(char value, int index) { set(&value, sizeof value, index); }
    virtual void set(bool value, int index) = 0;
    /// The given bytes, unchanged; null or empty bytes throw std::invalid_argument.
    virtual void set(const void* bytes, std::uint64_t size, int index) = 0;
    /// The holder's device address; an empty pointer leaves the entry as it is.
    virtual void set(const std::shared_ptr<MemoryHolder>& memory, int index) = 0;
    /// The bytes of the texture's storage object.
    virtual void set(const std::shared_ptr<TextureHolder>& texture, int index) = 0;
};

/// Size in bytes of the colour-space record that `CommandEncoder::set(const ColorSpace&, int)` binds.
inline constexpr std::size_t color_space_record_size = 236;

}  // namespace vantelor
