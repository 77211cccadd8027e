/*
 * Moves a frame by the weave's scale, translation and angle, resampling it on the GPU. process
 * first passes the source into a float texture described after the destination, makes that copy
 * the kernel's source for the base pass, and then puts the caller's source back. setup supplies
 * the four weave values during that pass.
 */
#include "vantelor/processing/kernels/gate_weave.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/texture_holder.h>

#include <stdexcept>

namespace vantelor {

GateWeaveKernel::GateWeaveKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_gate_weave", source, destination, wait_until_completed, library_path),
      state_(state)
{}

GateWeaveKernel::~GateWeaveKernel() = default;

void GateWeaveKernel::process()
{
    // This shared pointer keeps the caller's source alive while the kernel's own source is the
    // copy.
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source || !get_destination())
        throw std::runtime_error("GateWeaveKernel: a source and a destination are needed");
    TextureDesc desc = get_destination()->get_desc();
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    const auto copy = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
    PassKernel(get_command_queue(), source, copy, get_wait_completed(), "").process();
    // The resample reads neighbours, so it reads the copy, never the texture it writes.
    set_source(copy);
    try {
        Kernel::process();
    } catch (...) {
        // After a failed pass the kernel must not be left holding the temporary copy as its
        // source.
        set_source(source);
        throw;
    }
    set_source(source);
}

void GateWeaveKernel::setup(CommandEncoder& encoder)
{
    const states::GateWeave& weave = state_.gate_weave;
    encoder.set(weave.scale, 2);
    encoder.set(weave.translate_x, 3);
    encoder.set(weave.translate_y, 4);
    encoder.set(weave.angle, 5);
}

}  // namespace vantelor
