#pragma once
// The film profile's input range ("kernel_vantelor_clut_normalize"), run just before the film profile.

#include <vantelor/gpu/kernel.h>

#include <memory>
#include <string>

namespace vantelor {

class FilmNormalizeKernel : public Kernel {
public:
    /// `per_channel`: clamp each channel at 1 instead of keeping the hue of lights above white.
    FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool per_channel, bool wait_until_completed,
                        const std::string& library_path);
    ~FilmNormalizeKernel() override;

    /// 2 the per-channel option.
    void setup(CommandEncoder& encoder) override;

private:
    bool per_channel_;
};

}  // namespace vantelor
