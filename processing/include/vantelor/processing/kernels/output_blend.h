#pragma once
// The output stage ("kernel_vantelor_output_blend"): the finished frame blended with the unprocessed one.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class OutputBlendKernel : public Kernel {
public:
    OutputBlendKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source_image,
                      const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      bool wait_until_completed, const std::string& library_path);
    ~OutputBlendKernel() override;

    void set_options(const State& state);
    /// The unprocessed frame.
    void set_source_image(const std::shared_ptr<TextureHolder>& source_image);
    /// 2 the unprocessed frame, 3 mapped opacity. Throws std::logic_error before anything runs when no
    /// unprocessed frame was given.
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
    std::shared_ptr<TextureHolder> source_image_texture_;
};

}  // namespace vantelor
