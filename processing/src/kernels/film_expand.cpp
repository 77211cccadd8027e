/*
 * Runs one tonal expansion pass over an image, with black and white levels, an impact and a mode
 * read from the stored state at launch.
 */
#include "vantelor/processing/kernels/film_expand.h"

#include <vantelor/gpu/command_encoder.h>

namespace vantelor {

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : Kernel(command_queue, "kernel_film_expand", source, destination, wait_until_completed, library_path),
      state_(state)
{}

FilmExpandKernel::~FilmExpandKernel() = default;

void FilmExpandKernel::set_options(const State& state)
{
    state_ = state;
}

void FilmExpandKernel::setup(CommandEncoder& encoder)
{
    const states::Expand& e = state_.expand;
    // Levels are stored in hundredths: 20 arrives as 0.2. The impact below goes in unscaled.
    encoder.set(e.blacks.value / 100.0f, 2);
    encoder.set(e.whites.value / 100.0f, 3);
    encoder.set(e.value.impact, 4);
    // The enum is passed as a plain int, so its numeric values must agree with the shader's.
    encoder.set(static_cast<int>(e.value.mode), 5);
}

}  // namespace vantelor
