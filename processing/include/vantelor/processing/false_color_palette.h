#pragma once
// The sixteen colours of the false-colour monitor, darkest level first, and the default film profile of
// the film-profile tool.

#include <vantelor/math/vector.h>

#include <vector>

namespace vantelor {

/// Red, green and blue in 0..1 of each level, index 0 the darkest.
const std::vector<math::float3>& false_color_palette();
/// The palette as 48 floats: red, green, blue of level 0, then of level 1, and so on.
const std::vector<float>& false_color_palette_floats();

/// The film profile the film-profile tool selects while its selection is empty.
inline constexpr const char* default_film_profile_id = "kodak-vision3-250d";

}  // namespace vantelor
