#pragma once
// Settings of the blur tool; never persisted, and no processing stage reads them.

#include <vantelor/states/values.h>

namespace vantelor::states {

struct Blur {
    bool present = false;
    bool enabled = false;
    bool legacy = false;
    bool gang = true;
    RangedValue red_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
    RangedValue green_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
    RangedValue blue_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
};

}  // namespace vantelor::states
