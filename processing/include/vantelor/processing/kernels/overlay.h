#pragma once
// A picture laid over an image ("kernel_overlay_image"): the picture is fitted into the destination,
// keeping its aspect, and centred along the axis where it is smaller.

#include <vantelor/gpu/kernel.h>
#include <vantelor/math/vector.h>

#include <memory>
#include <string>

namespace vantelor {

class OverlayKernel : public Kernel {
public:
    struct Options {
        float opacity = 1.0f;
        bool premultiplied = false;  ///< the picture's colours are multiplied by its alpha
        bool keep_alpha = false;     ///< the image keeps its alpha; otherwise the picture's is laid over it
    };

    /// `resample_mode` is a ResampleKernel mode: how the picture is fitted.
    OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& picture,
                  Options options, int resample_mode, bool wait_until_completed, const std::string& library_path);
    ~OverlayKernel() override;

    /// Replaces the picture and fits it to the destination.
    void set_image(const std::shared_ptr<TextureHolder>& picture);
    /// Sets the destination and fits the picture to it.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;
    using Kernel::process;
    /// Lays the fitted picture over the source into the destination; without a picture, copies the source.
    void process() override;
    /// 2: fitted picture, 3: opacity, 4: premultiplied, 5: keep alpha, 6: offset of the picture in pixels.
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<TextureHolder>& get_fitted_image() const { return fitted_; }
    const math::float2& get_offset() const { return offset_; }

private:
    /// Makes the fitted picture (when the destination or picture changed) and its offset.
    void prepare();

    std::shared_ptr<TextureHolder> picture_;
    std::shared_ptr<TextureHolder> fitted_;
    int resample_mode_;
    Options options_;
    math::float2 offset_{0.0f, 0.0f};
};

}  // namespace vantelor
