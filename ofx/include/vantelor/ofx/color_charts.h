#pragma once
// The reference values of the colour checker tool's three charts: CIE L*a*b* (L*, a*, b*) per patch,
// row by row as the patches lie on the chart. Nothing renders from them; they are the charts' reference.

#include <vantelor/math/vector.h>

#include <vector>

namespace vantelor::ofx {

using ColorChart = std::vector<std::vector<math::float3>>;

/// 10 rows of 14: the 96 colours of the smaller chart inside a ring of alternating white, grey and black.
extern const ColorChart sg140_chart;
/// 8 rows of 12: the inside of the 140-patch chart, measured on its own.
extern const ColorChart sg96_chart;
/// 4 rows of 6: the classic 24-patch chart, its last row a grey scale.
extern const ColorChart cc24_chart;

}  // namespace vantelor::ofx
