#pragma once
// The overscan (film gate) stage: the frame zoomed and shifted so that the picture window of a film format
// covers it, the gate picture with its perforations laid over it, and the gate mask published to the
// stages that keep their effects inside the gate. A vignette that is on is drawn here, on the zoomed frame.

#include "vantelor/processing/overscan_mask.h"

#include <vantelor/gpu/kernel.h>
#include <vantelor/resources/gate_catalogue.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

/// How a frame sits in the gate: `fit` the zoom that makes the picture window cover the frame, `s1` the
/// `scale` setting mapped onto 1 .. fit, `inv` the `lens_zoom` setting mapped inverted onto the inverse
/// zoom (1 magnifies nothing), (ox, oy) the offsets, (gx, gy) the shift of the frame as fractions of its
/// size: the window centre's distance from the frame centre (its x part fading out as `scale` grows to
/// fit) plus the offsets.
struct OverscanGeometry {
    float fit = 1.0f;
    float s1 = 1.0f;
    float inv = 1.0f;
    float ox = 0.0f;
    float oy = 0.0f;
    float gx = 0.0f;
    float gy = 0.0f;
};

/// The geometry of a frame of `frame`'s size (already turned when the film orientation asks for it).
OverscanGeometry overscan_geometry(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                   const TextureDesc& frame);

namespace impl {
struct OverscanKernelImpl;
}

class OverscanKernel : public PassKernel, public OverscanMask {
public:
    OverscanKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~OverscanKernel() override;

    /// Takes the frame's State; forgets a gate built for the previous one.
    void set_options(const State& state);

    /// Builds this render's gate for sources of `source`'s size, publishes its mask and calls the
    /// listeners. The gate depends only on the frame's size, not on its pixels, so the chain calls this
    /// before its stages run: the stages before this one get the mask of the same render. The next run
    /// draws that same gate picture. False, with nothing published, when there is no gate (overscan off,
    /// an unknown bundle, a gate the cache cannot build).
    bool publish_mask(const TextureDesc& source);
    /// The published gate mask as it lies over the frame this stage receives, before it shifts and zooms
    /// it: the mask of the stages that run before this one. Set with each published mask; empty before.
    const std::shared_ptr<TextureHolder>& get_input_mask() const;

    using Kernel::process;
    /// One run. With the overscan on and its gate built (here, unless publish_mask built it for this
    /// source's size), draws the frame in the gate; otherwise copies the source (vignetted when the
    /// vignette is on). A viewport record (the extra object) places the rendered window into the full frame
    /// first; one with a size that is not positive and finite is refused with std::invalid_argument, as is
    /// a run without a source or a destination.
    void process() override;

private:
    std::shared_ptr<impl::OverscanKernelImpl> impl_;
};

}  // namespace vantelor
