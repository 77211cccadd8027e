#pragma once
// The built-in colour tables: for each of four colour spaces a pair of 65^3 cube tables between the
// film chain's working space and the space, generated from formulas on first use.
//
// A table holds size^3 RGBA float entries; entry (r, g, b) lies at r + size * (g + size * b) (red
// fastest) and is the output colour for the input (r, g, b) / (size - 1); alpha is 1 and every colour
// channel lies in [0, 1]. The `forward` table takes working-space colours into the space (the chain's
// conversion back into a stream's space), the `inverse` table takes the space's colours into the working
// space (the conversion at the chain's start).

#include <cstdint>

namespace vantelor::resources {

struct ColorTable {
    std::int32_t size = 0;      ///< entries per axis
    std::int32_t channels = 0;  ///< floats per entry
    const float* data = nullptr;
};

struct ColorTablePair {
    ColorTable forward;
    ColorTable inverse;
};

enum class ColorTableSpace { aces_cct_ap1, dvr_wg_rec709, dvr_wg_intermediate, cineon_log };

/// Entries per axis of every built-in table.
inline constexpr std::int32_t color_table_size = 65;

/// The tables of one space, generated the first time they are asked for (safe from any thread); they
/// live until the process ends.
const ColorTablePair& color_tables(ColorTableSpace space);

}  // namespace vantelor::resources
