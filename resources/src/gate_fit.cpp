#include "vantelor/resources/gate_fit.h"

#include <algorithm>
#include <cmath>

namespace vantelor {

using math::float2_component_ref;

namespace {

// Pixel count rounded down. A size of zero upstream makes the arithmetic infinite or not a number,
// which has no integer value: such results become 0 instead of an undefined conversion.
std::size_t to_pixels(float size)
{
    return size >= 0.f && size < 0x1p64f ? static_cast<std::size_t>(std::floor(size)) : 0;
}

}  // namespace

float gate_fit_scale(const OverscanBundleDefinition& bundle, TargetSize target, const TextureDesc& source)
{
    const float target_width = static_cast<float>(target.width);
    const float target_height = static_cast<float>(target.height);
    const float r = target_width / static_cast<float>(source.width);
    const math::float2 window = bundle.geometry.window_size();
    const float a = target_height / (float2_component_ref(window.y) * r);
    const float b = target_width / (r * float2_component_ref(window.x));
    const float s = a > b ? a : b;
    // A window off the canvas centre needs more zoom to keep the gate edge out of the frame.
    const math::float2 center = bundle.geometry.window_center();
    const float d1 = 1.f + std::sqrt(std::fabs(float2_component_ref(center.x) - 0.5f));
    const float d2 = 1.f + std::sqrt(std::fabs(float2_component_ref(center.y) - 0.5f));
    return s * (d2 > d1 ? d2 : d1);
}

float remap_gate_scale(const OverscanBundleDefinition& bundle, const RangedValue& scale, TargetSize target,
                       const TextureDesc& source)
{
    const float fit = gate_fit_scale(bundle, target, source);
    return scale_to_range({scale.value, scale.min, scale.max, 1.f, fit});
}

float remap_gate_inverse_scale(const OverscanBundleDefinition& bundle, const RangedValue& lens_zoom, TargetSize target,
                               const TextureDesc& source)
{
    const float fit = gate_fit_scale(bundle, target, source);
    float x = 1.f;  // also for a fit that is zero or not a number
    if (fit > 0.f) {
        x = 1.f / fit;
        if (x > 1.f)
            x = 1.f / x;
    }
    return scale_to_range({lens_zoom.value, lens_zoom.min, lens_zoom.max, 1.f, x}, true);
}

TextureDesc gate_image_size(const OverscanBundleDefinition& bundle, const RangedValue& scale, TargetSize target,
                            const TextureDesc& source, bool strip)
{
    TextureDesc output = source;
    const float target_width = static_cast<float>(target.width);
    const float target_height = static_cast<float>(target.height);
    const float source_width = static_cast<float>(source.width);
    const float source_height = static_cast<float>(source.height);
    if (strip) {
        output.width = to_pixels(target_height / source_height * source_width);
        output.height = target.height;
    } else {
        const float e = remap_gate_scale(bundle, scale, target, source);
        output.height = to_pixels(target_width / source_width * source_height * e);
        output.width = to_pixels(e * target_width);
    }
    // A frame of a few pixels still gets a gate image of at least one pixel each way, never an empty one.
    if (target.width > 0 && target.height > 0 && source.width > 0 && source.height > 0) {
        output.width = std::max<std::size_t>(output.width, 1);
        output.height = std::max<std::size_t>(output.height, 1);
    }
    return output;
}

}  // namespace vantelor
