#pragma once
// A named colour space with the parametric and the table part of its conversion. The processing chain
// hands these to its stream-transform kernel verbatim; only six fields are persisted, by states::Input.

#include <vantelor/math/matrix.h>

#include <array>
#include <cstdint>
#include <string>

namespace vantelor {

/// The parametric part of a colour-space conversion. The meaning of the words in `params` and
/// `extra_params` belongs to the kernel; they are bound as raw bytes.
struct TransformFunction {
    struct Params {
        std::int32_t kind = 0;
        std::array<float, 6> values{};
    };

    bool is_identity = true;
    math::float4x4 matrix_a = math::float4x4::identity();
    math::float4x4 matrix_b = math::float4x4::identity();
    Params params{};
    std::array<std::uint32_t, 11> extra_params{};
};
static_assert(sizeof(TransformFunction::Params) == 28);
static_assert(sizeof(TransformFunction{}.extra_params) == 44);

/// The table part of a colour-space conversion: references to built-in cube tables, never owned.
struct TransformLut {
    struct Table {
        /// One RGBA entry of zeros: what `data` points at while no table is set.
        static constexpr float empty_table[4] = {0.0f, 0.0f, 0.0f, 0.0f};

        bool has_table = false;
        std::int32_t size = 1;      ///< entries per axis
        std::int32_t channels = 4;  ///< floats per entry
        const float* data = empty_table;
    };

    bool is_identity = true;
    Table forward;  ///< used by the conversion in direction 0
    Table inverse;  ///< used by the conversion in direction 1
};

struct ColorSpace {
    /// `type` of the camera input, whose conversion comes from a camera profile.
    static constexpr std::int32_t camera_type = 30;

    std::int32_t type = 0;
    bool expandable = false;
    TransformFunction transform_func;
    TransformLut transform_lut;
    std::string id = "rec_709_g22";
    std::string name = "Rec.709";
};

}  // namespace vantelor
