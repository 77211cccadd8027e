/*
 * Holds a table of sixteen colours and a flat copy of it with 48 floats, derived from the table so
 * that a colour is edited in one place.
 */
#include "vantelor/processing/false_color_palette.h"

namespace vantelor {

const std::vector<math::float3>& false_color_palette()
{
    static const std::vector<math::float3> palette = {
        {0.28f, 0.16f, 0.31f}, {0.16f, 0.36f, 0.53f}, {0.22f, 0.48f, 0.61f}, {0.30f, 0.59f, 0.65f},
        {0.42f, 0.60f, 0.63f}, {0.51f, 0.55f, 0.48f}, {0.48f, 0.70f, 0.35f}, {0.59f, 0.64f, 0.59f},
        {0.84f, 0.53f, 0.50f}, {0.87f, 0.66f, 0.64f}, {0.85f, 0.86f, 0.78f}, {0.95f, 0.93f, 0.52f},
        {1.00f, 0.97f, 0.33f}, {0.95f, 0.65f, 0.23f}, {0.93f, 0.27f, 0.18f}, {0.80f, 0.10f, 0.05f},
    };
    return palette;
}

const std::vector<float>& false_color_palette_floats()
{
    // Entry i lands at 3i to 3i + 2: entry 2 fills floats 6 to 8 with 0.22, 0.48 and 0.61.
    static const std::vector<float> floats = [] {
        std::vector<float> flat;
        for (const math::float3& colour : false_color_palette())
            flat.insert(flat.end(), {colour.x.get(), colour.y.get(), colour.z.get()});
        return flat;
    }();
    return floats;
}

}  // namespace vantelor
