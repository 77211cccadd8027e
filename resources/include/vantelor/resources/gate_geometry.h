#pragma once
// Frame geometry of a film format: the size of its gate images and the picture window inside them.

#include "vantelor/math/vector.h"

namespace vantelor {

struct GateGeometry {
    math::float2 canvas;   // (width, height) of the gate images in pixels
    math::float2 corner0;  // (x0, y0), from the top-left pixel
    math::float2 corner1;  // (x0, y1)
    math::float2 corner2;  // (x1, y1)
    math::float2 corner3;  // (x1, y0)

    /// Centre of the picture window in canvas units (0 to 1).
    math::float2 window_center() const;
    /// Size of the picture window in canvas pixels.
    math::float2 window_size() const;
};

}  // namespace vantelor
