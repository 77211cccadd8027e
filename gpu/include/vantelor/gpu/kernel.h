#pragma once
// The base of every image operation that runs one GPU function from a source texture into a destination
// texture, and the pass kernel, the texture-to-texture copy.

#include "vantelor/gpu/function.h"

#include <functional>
#include <memory>
#include <string>

namespace vantelor {

class TextureHolder;

namespace impl {
struct Kernel;
}

class Kernel : public Function {
public:
    /// Finds the GPU function as Function does. Either texture may be empty and set later.
    Kernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    ~Kernel() override;

    /// Sets both textures, then launches.
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    /// Launches once: the source at index 0 (when set), the destination at the next index (when set), then
    /// setup's own arguments, over the destination's extent, else the source's, else get_encoder_size.
    virtual void process();
    /// Binds the kernel's own arguments, by convention from index 2. Calls setup_handler when it is set.
    virtual void setup(CommandEncoder& encoder);

    virtual const std::shared_ptr<TextureHolder>& get_source() const;
    virtual const std::shared_ptr<TextureHolder>& get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
    /// The object handed down the processing chain; empty unless set.
    virtual const std::shared_ptr<void>& get_extra() const;
    void set_extra(const std::shared_ptr<void>& extra);

    /// The extent of a kernel without textures. The base throws std::runtime_error naming the kernel.
    virtual CommandEncoder::Size get_encoder_size();

    /// Binds further arguments of a plain kernel; its result is ignored.
    std::function<CommandEncoder::Size(CommandEncoder&)> setup_handler;

private:
    std::shared_ptr<impl::Kernel> kernel_;
};

/// Copies its source into its destination ("kernel_vantelor_pass"): exact when the sizes agree, resampled
/// at the destination's texel centres otherwise, converted between pixel formats.
class PassKernel : public Kernel {
public:
    PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path);
};

}  // namespace vantelor
