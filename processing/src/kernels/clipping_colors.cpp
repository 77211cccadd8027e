/*
 * Runs the clipping colours kernel with a low and a high threshold, which are kept as a member and
 * bound anew at each setup.
 */
#include "vantelor/processing/kernels/clipping_colors.h"

namespace vantelor {

ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, Thresholds thresholds,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, "kernel_clipping_colors", source, destination, wait_until_completed, library_path),
      thresholds_(thresholds)
{}

ClippingColorsKernel::~ClippingColorsKernel() = default;

// Takes effect at the next setup. The pair is stored as given, with no check that low is below
// high.
void ClippingColorsKernel::set_thresholds(float low, float high)
{
    thresholds_ = {low, high};
}

void ClippingColorsKernel::setup(CommandEncoder& encoder)
{
    encoder.set(thresholds_.low, 2);
    encoder.set(thresholds_.high, 3);
}

}  // namespace vantelor
