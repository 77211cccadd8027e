// The kernel base: texture binding, the extent rule, and the pass kernel.

#include "vantelor/gpu/kernel.h"

#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <stdexcept>

namespace vantelor {

namespace impl {

// State behind the public Kernel class. Either texture may be null, and process() adapts its
// bindings to what is there.
struct Kernel {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    std::shared_ptr<void> extra;
};

}  // namespace impl

Kernel::Kernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      kernel_(std::make_shared<impl::Kernel>(impl::Kernel{source, destination, nullptr}))
{}

Kernel::~Kernel() = default;

// Stores both textures before running, so they stay set for later calls of process() without
// arguments. Passing null clears a slot.
void Kernel::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination)
{
    set_source(source);
    set_destination(destination);
    process();
}

void Kernel::process()
{
    execute([this](CommandEncoder& encoder) {
        const auto& source = get_source();
        const auto& destination = get_destination();
        // Indices are handed out without gaps: with both textures the source is 0 and the
        // destination 1, but a destination alone becomes 0. A setup() that uses fixed indices
        // depends on which textures are set.
        int next = 0;
        if (source)
            encoder.set(source, next++);
        if (destination)
            encoder.set(destination, next);
        setup(encoder);
        // The output decides the launch extent: a 3840 x 2160 source with a 1920 x 1080
        // destination runs over 1920 x 1080. The source counts only without a destination, and
        // get_encoder_size() only without either.
        const auto& extent = destination ? destination : source;
        return extent ? texture_size(extent) : get_encoder_size();
    });
}

void Kernel::setup(CommandEncoder& encoder)
{
    if (setup_handler)
        setup_handler(encoder);
}

// Returns a reference to the stored pointer, not a copy: after set_source() it shows the new
// texture. Copy the pointer to keep the old one.
const std::shared_ptr<TextureHolder>& Kernel::get_source() const
{
    return kernel_->source;
}

const std::shared_ptr<TextureHolder>& Kernel::get_destination() const
{
    return kernel_->destination;
}

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source)
{
    kernel_->source = source;
}

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    kernel_->destination = destination;
}

const std::shared_ptr<void>& Kernel::get_extra() const
{
    return kernel_->extra;
}

// The untyped pointer shares ownership, so the object lives at least until it is replaced here or
// the kernel's state goes away.
void Kernel::set_extra(const std::shared_ptr<void>& extra)
{
    kernel_->extra = extra;
}

// Reached from process() when no texture is set. A kernel that runs without textures has to supply
// its own extent, as this default throws.
CommandEncoder::Size Kernel::get_encoder_size()
{
    throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

PassKernel::PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_pass", source, destination, wait_until_completed, library_path)
{}

}  // namespace vantelor
