/*
 * Runs a GPU shader whose one adjustable input is the print saturation, mapped by scale_to_range.
 * The state is held as a copy, so a changed setting reaches the shader only through set_options
 * before the next run.
 */
#include "vantelor/processing/kernels/film_saturation.h"

#include <vantelor/gpu/command_encoder.h>

namespace vantelor {

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const State& state,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, "kernel_film_saturation", source, destination, wait_until_completed, library_path),
      state_(state)
{}

FilmSaturationKernel::~FilmSaturationKernel() = default;

void FilmSaturationKernel::set_options(const State& state)
{
    state_ = state;
}

void FilmSaturationKernel::setup(CommandEncoder& encoder)
{
    // Argument 2 is a constant; only argument 3 follows the state.
    encoder.set(0.0f, 2);
    encoder.set(scale_to_range(state_.print_options.saturation), 3);
}

}  // namespace vantelor
