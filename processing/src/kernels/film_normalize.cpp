/*
 * Runs one normalising pass from source to destination, with a flag fixed at construction that
 * tells the shader whether to work per channel.
 */
#include "vantelor/processing/kernels/film_normalize.h"

#include <vantelor/gpu/command_encoder.h>

namespace vantelor {

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool per_channel,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_clut_normalize", source, destination, wait_until_completed, library_path),
      per_channel_(per_channel)
{}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder)
{
    // The flag is the shader's sole extra argument and follows the two texture slots.
    encoder.set(per_channel_, 2);
}

}  // namespace vantelor
