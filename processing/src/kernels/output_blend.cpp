/*
 * Blends the processed picture with the unprocessed frame by the output opacity. The base kernel
 * carries the processed source and the destination, while the unprocessed frame is a third
 * texture, given to the constructor or to set_source_image.
 */
#include "vantelor/processing/kernels/output_blend.h"

#include <vantelor/gpu/command_encoder.h>

#include <stdexcept>

namespace vantelor {

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source_image,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_output_blend", source, destination, wait_until_completed, library_path),
      state_(state),
      source_image_texture_(source_image)
{}

OutputBlendKernel::~OutputBlendKernel() = default;

void OutputBlendKernel::set_options(const State& state)
{
    state_ = state;
}

void OutputBlendKernel::set_source_image(const std::shared_ptr<TextureHolder>& source_image)
{
    source_image_texture_ = source_image;
}

void OutputBlendKernel::setup(CommandEncoder& encoder)
{
    // A null frame is accepted when it is set, so that it can be supplied later; the check waits
    // until here, where the texture is about to be bound.
    if (!source_image_texture_)
        throw std::logic_error("output blend needs the unprocessed frame");
    encoder.set(source_image_texture_, 2);
    encoder.set(scale_to_range(state_.output.opacity), 3);
}

}  // namespace vantelor
