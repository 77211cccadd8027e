#pragma once
// The purple-defringe stage of the input tool: finds purple and magenta fringes along edges on a reduced
// working copy of the frame and pulls their chroma towards the local colour in one full-size pass.

#include <vantelor/gpu/channels.h>
#include <vantelor/gpu/resample.h>
#include <vantelor/states/state.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

class CAReductionKernel : public ResampleKernel {
public:
    /// The source and destination may be empty and set before each run.
    CAReductionKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~CAReductionKernel() override;

    using Kernel::process;
    /// One run: needs a source and a destination; the destination may be the source.
    void process() override;
    const std::shared_ptr<TextureHolder>& get_destination() const override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    /// Copies the frame's settings; only the input tool's defringe record is read.
    void set_options(const State& state);

    /// The per-channel options of the local-colour blur.
    static ChannelOptions blur_options();
    /// The chroma-averaging size for a mapped detail d: ceil(d / 2) + 1.
    static std::uint64_t saturation_size(float details);

private:
    State state_;
    std::shared_ptr<TextureHolder> destination_;
    std::shared_ptr<TextureHolder> working_;
    std::shared_ptr<TextureHolder> blurred_;
    std::shared_ptr<TextureHolder> fringe_;
    std::shared_ptr<Kernel> overlay_;
    std::shared_ptr<Kernel> reduction_;
};

}  // namespace vantelor
