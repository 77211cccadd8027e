#pragma once
// The clipping-colours monitor ("kernel_clipping_colors"): marks clipped highlights and crushed shadows.

#include <vantelor/gpu/kernel.h>

namespace vantelor {

class ClippingColorsKernel : public Kernel {
public:
    struct Thresholds {
        float low = 0.0f;
        float high = 1.0f;
    };

    ClippingColorsKernel(const void* command_queue, Thresholds thresholds, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
    ~ClippingColorsKernel() override;

    void set_thresholds(float low, float high);
    /// 2: low threshold, 3: high threshold.
    void setup(CommandEncoder& encoder) override;

private:
    Thresholds thresholds_;
};

}  // namespace vantelor
