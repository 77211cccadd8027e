#pragma once
// The whole GPU film chain of one frame: processor::Base, then processor::Post. Built anew for every
// render from the frame's State, given its textures and run once, on the thread that built it.

#include "vantelor/processing/base.h"
#include "vantelor/processing/post.h"

#include <vantelor/gpu/function.h>

#include <memory>
#include <string>

namespace vantelor::processor {

class Film : public Filter {
public:
    /// Builds both sub-chains (in place, each inside the film's textures) and updates them. Throws
    /// std::runtime_error naming a stage that the State asks for and this build does not have.
    /// `host_option2` is the host setting the monitoring overlays are drawn by (FalseColorsKernel::Options).
    Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source = nullptr,
         const std::shared_ptr<TextureHolder>& destination = nullptr, const std::shared_ptr<void>& extra = nullptr,
         bool wait_until_completed = gpu_default_wait_completed, const std::string& library_path = "",
         std::int32_t host_option2 = 0);
    ~Film() override;

    void update(const State& state);
    /// The chain's source, which is also the unprocessed frame of the output stages.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;

private:
    std::shared_ptr<Base> base_;
    std::shared_ptr<Post> post_;
};

}  // namespace vantelor::processor
