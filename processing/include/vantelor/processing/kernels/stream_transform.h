#pragma once
// The colour-space stream transform: converts a frame between a stream's colour space and the chain's
// working space ("kernel_stream_transform_ext"), with the space's cube table from a process-wide cache.

#include <vantelor/gpu/clut.h>
#include <vantelor/gpu/kernel.h>
#include <vantelor/states/color_space.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

class StreamTransform : public Kernel {
public:
    /// Direction 1 converts from the space into the working space, 0 back into the space; any other
    /// direction copies. `impact` blends from the source (0) to the converted colour (1).
    StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const ColorSpace& space, std::int32_t direction,
                    float impact, bool wait_until_completed, const std::string& library_path);
    ~StreamTransform() override;

    /// Binds the table, the transfer blocks, the direction and the switches. Throws std::runtime_error
    /// naming the space when its table cannot be uploaded: the transform never runs without it.
    void setup(CommandEncoder& encoder) override;

private:
    ColorSpace space_;
    std::int32_t direction_;
    float impact_;
    // The bound table lives as long as the kernel, even when the cache lets it go meanwhile.
    std::shared_ptr<CLut> lut_;
};

/// The cube table of a space for one direction on one queue, uploaded on the first ask for its key and
/// kept until the queue's state is released (cuda::release_command_queue_state) or the cache is cleared:
/// direction 1 uses the space's `inverse` table when it is present, direction 0 its `forward` table,
/// every other case the one-entry table of zeros. The key is the queue's context, the queue, and a hash of
/// the space's id, type and expandable flag, the direction and the curve blocks' flags and first words (not
/// the table data). Empty when the upload fails; nothing is kept then.
std::shared_ptr<CLut> stream_transform_lut(const void* command_queue, const ColorSpace& space, std::int32_t direction);

/// Releases every cached table (at unload, while their queues still exist).
void clear_stream_transform_luts();

}  // namespace vantelor
