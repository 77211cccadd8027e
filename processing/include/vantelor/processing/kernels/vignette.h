#pragma once
// The vignette stage ("kernel_vignette"): the frame darkened or lightened towards its edges around a
// movable centre, with a hard-edged preview while the mask is viewed or the centre is dragged.

#include "vantelor/processing/overscan_mask.h"

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

/// Its gate-mask publisher part is never given a mask here: only the overscan stage publishes one.
class VignetteKernel : public Kernel, public OverscanMask {
public:
    VignetteKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~VignetteKernel() override;

    void set_options(const State& state);
    /// 2 centre, 3-4 inner and outer edge, 5 exposure, 6 ratio, 7 opacity, 8-11 zero, 12 source width,
    /// 13-14 the frame's origin and end (the viewport's window when an extra object is set).
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
};

}  // namespace vantelor
