#pragma once
// The colour head stage ("kernel_color_head"): yellow, magenta and cyan filtration with split toning,
// limited to the gate mask.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class ColorHeadKernel : public Kernel {
public:
    ColorHeadKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~ColorHeadKernel() override;

    void set_options(const State& state);
    /// The gate mask; without one, a 1 x 1 mask of 1 (the whole frame) is made at the first launch.
    void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);
    /// 2 gate mask, 3-5 mapped yellow, magenta, cyan, 6 strength 1, 7 mapped preserve exposure, 8-10
    /// mapped toning shadows, mid-tones, highlights (0 while toning is off), 11 mapped opacity, 12 density
    /// mode (2 when the density is preserved, else 0).
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
    std::shared_ptr<TextureHolder> mask_texture_;
};

}  // namespace vantelor
