/*
 * Runs the source boost shader on the input's exposure compensation and developer settings, which
 * setup reads from a copy of the state that set_options replaces.
 */
#include "vantelor/processing/kernels/source_boost.h"

namespace vantelor {

SourceBoost::SourceBoost(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_source_boost", source, destination, wait_until_completed, library_path),
      state_(state)
{}

SourceBoost::~SourceBoost() = default;

void SourceBoost::set_options(const State& state)
{
    state_ = state;
}

// The enabled flag goes to the shader as a value, so nothing here skips the run when the developer
// is off. Exposure compensation is passed as it is, without the range scaling the other amounts
// get.
void SourceBoost::setup(CommandEncoder& encoder)
{
    const states::Developer& developer = state_.input.developer;
    encoder.set(state_.input.camera.exposure.compensation, 2);
    encoder.set(scale_to_range(developer.contrast), 3);
    encoder.set(scale_to_range(developer.midtone_point), 4);
    encoder.set(scale_to_range(developer.color_contrast), 5);
    encoder.set(scale_to_range(developer.color_boost), 6);
    encoder.set(developer.enabled, 7);
}

}  // namespace vantelor
