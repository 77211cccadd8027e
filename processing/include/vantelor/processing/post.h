#pragma once
// The output stages after the film look: the blend with the unprocessed frame, the gate weave, and the
// monitoring aids (false colours, clipping colours) between a forward and an inverse colour-space
// transform. Built from the presence bytes like processor::Base.

#include "vantelor/processing/filter.h"

#include <vantelor/states/state.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

class ClippingColorsKernel;
class FalseColorsKernel;
class GateWeaveKernel;
class OutputBlendKernel;
class StreamTransform;

namespace processor {

class Post : public Filter {
public:
    /// Throws std::runtime_error naming a stage that the State asks for and this build does not have.
    /// `host_option2` is the host setting the monitoring overlays are drawn by (FalseColorsKernel::Options).
    Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& unprocessed, const std::shared_ptr<TextureHolder>& destination,
         bool wait_until_completed, const std::string& library_path, std::int32_t host_option2);
    ~Post() override;

    /// Hands the output blend the settings and switches the monitoring stages and their transforms, which run while
    /// either monitor is on.
    void update(const State& state);
    /// The unprocessed frame that the output blend mixes back in.
    void set_original(const std::shared_ptr<TextureHolder>& unprocessed);

private:
    std::shared_ptr<OutputBlendKernel> output_blend_;
    std::shared_ptr<GateWeaveKernel> gate_weave_;
    std::shared_ptr<StreamTransform> forward_transform_;
    std::shared_ptr<StreamTransform> inverse_transform_;
    std::shared_ptr<FalseColorsKernel> false_colors_;
    std::shared_ptr<ClippingColorsKernel> clipping_colors_;
};

}  // namespace processor
}  // namespace vantelor
