#pragma once
// Settings of the colour-checker tool; never persisted, and no processing stage reads them.

#include <cstdint>

namespace vantelor::states {

struct ColorChecker {
    bool present = false;
    bool enabled = false;
    std::int32_t chart = 0;  ///< index into color_chart_labels
};

}  // namespace vantelor::states
