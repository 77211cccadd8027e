#pragma once
// The perspective matrix that distorts a unit square by moving its corners inwards.

#include <array>

namespace vantelor {

/// Two offsets per corner, for the corners (0, 1), (1, 1), (1, 0), (0, 0) in that order.
using WarpOffsets = std::array<float, 8>;

/// Fills `matrix` with the 3 x 3 perspective matrix M, column by column, that maps the unit square's corners
/// (0, 1), (1, 1), (1, 0), (0, 0) to (o0, 1 - o1), (1 - o2, 1 - o3), (1 - o4, o5), (o6, o7): a point (x, y)
/// goes to ((M00 x + M01 y + M02) / w, (M10 x + M11 y + M12) / w) with w = M20 x + M21 y + M22. Without
/// `use_offsets` every offset counts as 0 and M is the identity; offsets that leave no proper quadrangle
/// (three corners on a line) also give the identity.
void warp_perspective_matrix(const WarpOffsets& offsets, bool use_offsets, float matrix[9]);

}  // namespace vantelor
