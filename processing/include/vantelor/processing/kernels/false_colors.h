#pragma once
// The false-colour monitor: every pixel shown in the colour of its brightness level, with an optional
// legend (a grey ramp coloured by the same pass, and a panel of marks beside it).

#include "vantelor/processing/kernels/overlay.h"

#include <vantelor/gpu/memory.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

class FalseColorsKernel : public OverlayKernel {
public:
    struct Options {
        bool legend = true;
        /// The host setting the overlays are drawn by (the plug-in's load step stores it): 999 premultiplied
        /// pictures, 1000 keeping the frame's alpha, any other value straight pictures whose alpha is laid
        /// over the frame's.
        std::int32_t host_option2 = 0;
    };

    /// Uploads the palette.
    FalseColorsKernel(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    ~FalseColorsKernel() override;

    void set_legend(bool legend);
    /// Sets the destination and picks the legend pictures of its size.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    using OverlayKernel::process;
    /// Draws the ramp over the source (or copies the source without a legend), colours the destination in
    /// place, then lays the panel of marks over it.
    void process() override;

private:
    std::shared_ptr<MemoryHolder> palette_;
    int palette_size_ = 16;
    std::shared_ptr<Kernel> false_color_;
    std::shared_ptr<OverlayKernel> scale_overlay_;
    bool legend_;
};

}  // namespace vantelor
