#pragma once
// Resampling of a texture into another size, and the fast separable blur.

#include "vantelor/gpu/kernel.h"

#include <array>
#include <memory>
#include <string>

namespace vantelor {

class MemoryHolder;

/// Copies its source into its destination's size: mode 0 bilinear ("kernel_bilinear"), 1 bicubic
/// ("kernel_bicubic"), 2 smooth bicubic ("kernel_smooth_bicubic"), 3 area box average
/// ("kernel_box_average"). Every mode reads neighbours: the destination must not be the source. Throws
/// std::invalid_argument for another mode.
class ResampleKernel : public Kernel {
public:
    ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                   const std::string& library_path);
};

/// A separable blur in two line passes ("kernel_convolve2_line"), horizontal then vertical, each pair of
/// neighbouring taps read with one linear sample. Radii whose working radius (radius / sqrt 2) exceeds 17
/// are blurred at a resolution reduced by powers of two (averaging the area of each working pixel, at least
/// one pixel) and enlarged back bilinearly. Mode 0 has a Gaussian profile,
/// mode 1 a wider one. Source and destination may be the same texture; a radius of 0 copies.
class FastBlur : public Kernel {
public:
    struct Options {
        std::shared_ptr<MemoryHolder> weights;  // count floats: the weight of each tap pair
        std::shared_ptr<MemoryHolder> offsets;  // count floats: the distance of each pair, in working pixels
        int count = 0;
        float scale = 1.0f;  // divisor of the working resolution, a power of two
    };

    /// Throws std::invalid_argument for a mode other than 0 or 1 or a radius that is negative or not finite.
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius, int mode, bool wait_until_completed,
             const std::string& library_path);
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
             const std::string& library_path);
    ~FastBlur() override;

    using Kernel::process;
    /// Blurs the source into the destination; both must be set.
    void process() override;

    /// Rebuilds the pair table for a new radius.
    void set_radius(float radius);

    const Options& get_options() const { return options_; }

private:
    void fast_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      const Options& options);

    std::array<float, 4> radius_{};
    Options options_;
    int mode_;
    int max_radius_ = 17;
};

}  // namespace vantelor
