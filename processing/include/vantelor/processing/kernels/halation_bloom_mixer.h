#pragma once
// Halation and bloom together: each enabled effect is rendered from the same source into a layer of its
// own, and one pass composes the source with both layers.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class HalationBloomMixer : public Kernel {
public:
    HalationBloomMixer(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
    ~HalationBloomMixer() override;

    using Kernel::process;
    /// One run: needs a source and a destination (std::invalid_argument).
    void process() override;
    void setup(CommandEncoder& encoder) override;

    /// Keeps both tools' mask-view choices for the mixing pass and copies the settings with the bloom
    /// layer rendered in mask view and the halation layer as the effect itself.
    void set_options(const State& state);
    void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);

private:
    State state_;
    bool bloom_mask_view_ = false;
    bool halation_mask_view_ = false;
    std::shared_ptr<TextureHolder> bloom_layer_;
    std::shared_ptr<TextureHolder> halation_layer_;
    std::shared_ptr<TextureHolder> gate_mask_;
};

}  // namespace vantelor
