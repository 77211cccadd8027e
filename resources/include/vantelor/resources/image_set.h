#pragma once
// The artwork compiled into the library: ordered sets of complete PNG files.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantelor {

/// Ordered encoded images; position matters (a gate set's index is its frame number).
using ImageSet = std::vector<std::vector<std::uint8_t>>;

/// Roles of the six image sets of each film format, in their fixed order.
enum class GateRole : std::size_t {
    neat_normal = 0,
    neat_sharp = 1,
    neat_rounded = 2,
    empty = 3,
    negative_perforation = 4,
    positive_perforation = 5,
};

inline constexpr std::size_t gate_format_count = 7;
inline constexpr std::size_t gate_roles_per_format = 6;

/// The 42 gate sets, six per film format in catalogue order, in role order within a format. A plain
/// array so that catalogues built earlier during loading can take element addresses.
extern const ImageSet gate_frame_sets[gate_format_count * gate_roles_per_format];

inline const ImageSet* gate_frame_set(std::size_t format, GateRole role)
{
    return &gate_frame_sets[format * gate_roles_per_format + static_cast<std::size_t>(role)];
}

extern const ImageSet dust_images;
extern const ImageSet hairs_images;
extern const ImageSet scratches_images;

/// The false-colour legend pictures, 3840 x 2160 RGBA, each set holding its picture at the three legend
/// sizes (1k, 4k, 8k), which are the same picture: the grey ramp that the false-colour pass colours, and
/// the panel of marks and labels laid beside it.
extern const ImageSet false_color_gradient_images;
extern const ImageSet false_color_scale_images;

}  // namespace vantelor
