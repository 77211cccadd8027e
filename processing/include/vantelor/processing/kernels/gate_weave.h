#pragma once
// The gate-weave stage ("kernel_gate_weave"): the whole frame moved, turned and zoomed about its centre by
// the small amounts that the time curves write into the gate-weave settings before every render.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class GateWeaveKernel : public Kernel {
public:
    GateWeaveKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~GateWeaveKernel() override;

    using Kernel::process;
    /// Copies the source into a 32-bit float texture of the destination's size, then resamples that copy
    /// into the destination, whatever precision the chain's textures use.
    void process() override;
    /// 2 scale, 3-4 translation, 5 angle: the settings' values as they stand.
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
};

}  // namespace vantelor
