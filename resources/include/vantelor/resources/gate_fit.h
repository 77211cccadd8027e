#pragma once
// How a gate picture is fitted to a frame: the zoom that makes the picture window cover the frame,
// the overscan settings remapped onto that zoom, and the size a gate or perforation image is scaled to.

#include "vantelor/gpu/texture_desc.h"
#include "vantelor/resources/gate_catalogue.h"
#include "vantelor/resources/ranged_value.h"

#include <cstddef>

namespace vantelor {

/// Size of the frame a gate picture is built for.
struct TargetSize {
    std::size_t width = 0;
    std::size_t height = 0;
};

/// Zoom that makes the bundle's picture window cover the target, grown by the window's distance from
/// the canvas centre.
float gate_fit_scale(const OverscanBundleDefinition& bundle, TargetSize target, const TextureDesc& source);
/// The overscan `scale` setting mapped onto 1 .. fit scale.
float remap_gate_scale(const OverscanBundleDefinition& bundle, const RangedValue& scale, TargetSize target,
                       const TextureDesc& source);
/// The overscan `lens_zoom` setting mapped, inverted, onto 1 .. the inverse fit scale (never above 1).
float remap_gate_inverse_scale(const OverscanBundleDefinition& bundle, const RangedValue& lens_zoom, TargetSize target,
                               const TextureDesc& source);
/// The source description resized for the target: a strip takes the frame's height, a gate image the
/// frame's width zoomed by the remapped `scale`; both keep their aspect ratio.
TextureDesc gate_image_size(const OverscanBundleDefinition& bundle, const RangedValue& scale, TargetSize target,
                            const TextureDesc& source, bool strip);

}  // namespace vantelor
