/*
 * Derives the picture window's centre and size from the stored corners, taking left and top from
 * corner0, right from corner3 and bottom from corner1.
 */
#include "vantelor/resources/gate_geometry.h"

namespace vantelor {

using math::float2_component_ref;

math::float2 GateGeometry::window_center() const
{
    const float x0 = float2_component_ref(corner0.x), y0 = float2_component_ref(corner0.y);
    const float x1 = float2_component_ref(corner3.x), y1 = float2_component_ref(corner1.y);
    // Dividing by the canvas gives a fraction: edges at 780 and 3640 on a width of 4096 give 2210
    // / 4096, about 0.54.
    return {(x0 + x1) / 2.f / float2_component_ref(canvas.x), (y0 + y1) / 2.f / float2_component_ref(canvas.y)};
}

math::float2 GateGeometry::window_size() const
{
    const float x0 = float2_component_ref(corner0.x), y0 = float2_component_ref(corner0.y);
    const float x1 = float2_component_ref(corner3.x), y1 = float2_component_ref(corner1.y);
    return {x1 - x0, y1 - y0};
}

}  // namespace vantelor
