#pragma once
// Small image kernels of the film stages: the edge detector, morphology (dilation, erosion, chroma
// averaging), blending and the affine transform.

#include "vantelor/gpu/kernel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

/// Blurs the source (fast blur of radius (1 - detail) x 15 + 1), takes the edges of the blurred image
/// ("kernel_derivative_edges": central differences over a span of 2 edge_a pixels, gain edge_b), blurs the
/// edges by `smoothing` and resamples them into the destination, which may have another size.
class EdgesDetector : public Kernel {
public:
    struct Options {
        float detail = 0.0f;
        float smoothing = 0.0f;
        float edge_a = 0.0f;
        float edge_b = 0.0f;
    };

    EdgesDetector(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);

    using Kernel::process;
    /// Needs a source and a destination.
    void process() override;

    /// The radius of the blur before the edge pass.
    static float blur_radius(const Options& options) { return (1.0f - options.detail) * 15.0f + 1.0f; }

private:
    Options options_;
};

/// A neighbourhood operator run as a horizontal and a vertical pass per iteration, over the square of side
/// 2 radius + 1; later iterations work on the destination. Source and destination may be the same texture.
class MorphKernel : public Kernel {
public:
    MorphKernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius, std::uint64_t iterations,
                bool wait_until_completed, const std::string& library_path);

    using Kernel::process;
    /// Needs a source and a destination; 0 iterations leave the destination untouched.
    void process() override;

private:
    std::uint64_t radius_;
    std::uint64_t iterations_;
};

/// Channel-wise maximum ("kernel_dilate").
class DilateKernel : public MorphKernel {
public:
    DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius, std::uint64_t iterations,
                 bool wait_until_completed, const std::string& library_path);
};

/// Channel-wise minimum ("kernel_erode").
class ErodeKernel : public MorphKernel {
public:
    ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius, std::uint64_t iterations,
                bool wait_until_completed, const std::string& library_path);
};

/// Own luma with the mean chroma of the neighbourhood ("kernel_saturation_average").
class SaturationAverage : public MorphKernel {
public:
    SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius, std::uint64_t iterations,
                      bool wait_until_completed, const std::string& library_path);
};

/// Blends an overlay over the source into the destination ("kernel_blend"): destination = mix(source,
/// blend(source, overlay), opacity x mask). Modes: 0 normal, 1 add, 2 multiply, 3 screen,
/// 4 lighten, 5 darken, 6 difference; option 1 keeps the source's alpha. Without a mask a 1 x 1 white mask
/// is made. A launch without an overlay throws std::logic_error before anything runs.
class BlendKernel : public Kernel {
public:
    BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& overlay,
                const std::shared_ptr<TextureHolder>& mask, float opacity, int mode, int option,
                bool wait_until_completed, const std::string& library_path);

    void setup(CommandEncoder& encoder) override;

    void set_opacity(float opacity) { opacity_ = opacity; }
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }

private:
    std::shared_ptr<TextureHolder> overlay_;
    std::shared_ptr<TextureHolder> mask_;
    float opacity_;
    int mode_;
    int option_;
};

/// Scales (about the centre), turns (radians) and moves the source ("kernel_transformation"); offsets are
/// fractions of the image size. Runs into a scratch texture and copies that into the destination, so the
/// source may be the destination. Does nothing without a destination.
class TransformKernel : public Kernel {
public:
    struct Options {
        float offset_x = 0.0f;
        float offset_y = 0.0f;
        float angle = 0.0f;
        float scale_x = 1.0f;
        float scale_y = 1.0f;
    };

    TransformKernel(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);

    using Kernel::process;
    void process() override;

private:
    Options options_;
};

}  // namespace vantelor
