#include "vantelor/processing/post.h"

#include "missing_stages.h"

#include "vantelor/processing/kernels/clipping_colors.h"

namespace vantelor::processor {

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& unprocessed, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path)
{
    name = "Post Filter";
    require_stages(missing_post_stages, state);
    const states::Output& output = state.output;
    if (output.clipping_colors.present) {
        clipping_colors_ = std::make_shared<ClippingColorsKernel>(command_queue, ClippingColorsKernel::Thresholds{},
                                                                  source, nullptr, wait_until_completed,
                                                                  library_path);
        add(clipping_colors_, true, false);
    }
}

Post::~Post() = default;

void Post::update(const State& state)
{
    const states::Output& output = state.output;
    if (clipping_colors_) {
        clipping_colors_->set_thresholds(output.clipping_colors.low_level, output.clipping_colors.high_level);
        set_enabled(clipping_colors_, output.clipping_colors.enabled);
    }
}

void Post::set_original(const std::shared_ptr<TextureHolder>& /*unprocessed*/) {}

}  // namespace vantelor::processor
