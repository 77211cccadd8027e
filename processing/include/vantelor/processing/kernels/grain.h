#pragma once
// The grain tool's two stages: film grain, drawn at the film canvas's resolution and resampled onto the
// frame, and scan grain, drawn at the frame's own resolution. Both first soften the frame by the grain's
// resolution, then add grain in place; each launch draws new grain.

#include "vantelor/processing/overscan_mask.h"

#include <vantelor/gpu/kernel.h>
#include <vantelor/gpu/texture_desc.h>
#include <vantelor/states/state.h>

#include <array>
#include <memory>
#include <string>

namespace vantelor {

/// (v - lo) / (hi - lo) + lo of {v, lo, hi}.
float range_position(const std::array<float, 3>& range);
/// t 0.68 + t^2 0.12 + 0.2 with t = range_position.
float range_response(const std::array<float, 3>& range);

/// Draws the grain texture ("kernel_film_grain_generator", or its 8-bit form for an 8-bit texture).
class FilmGrainGenerator : public Kernel {
public:
    struct Options {
        int option_a = 1;
        float cluster_size = 0.0f;
        float scale = 1.0f;
        int option_b = 1;
        float color = 0.5f;
        float rotation = 0.0f;
        bool eight_bit = false;
    };

    FilmGrainGenerator(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
    ~FilmGrainGenerator() override;

    /// 2 option a, 3 cluster size, 4 scale, 5 option b, 6 colour, 7 rotation, 8 a new random draw.
    void setup(CommandEncoder& encoder) override;

private:
    Options options_;
};

namespace impl {

/// The grain texture resampled onto the frame in place ("kernel_film_grain_resampler" or its 8-bit form).
class FilmGrainKernelImpl : public vantelor::Kernel {
public:
    FilmGrainKernelImpl(const void* command_queue, const State& state, bool eight_bit,
                        const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& grain_texture,
                        const std::shared_ptr<TextureHolder>& mask_texture, bool wait_until_completed,
                        const std::string& library_path);
    ~FilmGrainKernelImpl() override;

    /// 0 and 1 the destination, 2 the grain texture, 3 mapped scale, 4-7 the responses of amount, shadows,
    /// mid-tones and highlights, 8 the gate mask (a 1 x 1 mask of 1 without one).
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
    std::shared_ptr<TextureHolder> grain_texture_;
    std::shared_ptr<TextureHolder> mask_texture_;
};

}  // namespace impl

/// Its gate-mask publisher part is never given a mask here: only the overscan stage publishes one.
class FilmGrainKernel : public Kernel, public OverscanMask {
public:
    FilmGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmGrainKernel() override;

    using Kernel::process;
    /// Softens the source into the destination, draws the grain texture, adds it to the destination and
    /// releases the texture. Does nothing without a source or a destination.
    void process() override;
    /// Binds nothing: the stage's own function is never launched.
    void setup(CommandEncoder& encoder) override;

    void set_options(const State& state);
    void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);

    /// Canvas texels per frame pixel: the larger of the two axes, the canvas scaled by the viewport's
    /// window size when an extra object is set.
    float grain_scale_factor() const;
    float grain_blur_radius() const;
    /// The destination's descriptor at the canvas size (held to the device's largest 2D texture), in the
    /// work format.
    TextureDesc grain_texture_desc() const;
    const FilmGrainGenerator::Options& generator_options() const { return generator_options_; }

private:
    State state_;
    std::array<float, 2> canvas_size_;
    FilmGrainGenerator::Options generator_options_;
    std::shared_ptr<TextureHolder> mask_texture_;
};

class ScanGrainKernel : public Kernel {
public:
    ScanGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~ScanGrainKernel() override;

    using Kernel::process;
    /// Softens the source into the destination, then adds grain in place. Does nothing without a source or a
    /// destination.
    void process() override;
    /// 0 and 1 the destination, 2 grain size, 3-6 the responses of amount (halved), shadows, mid-tones and
    /// highlights, 7 cluster size, 8 option b, 9 colour, 10 rotation, 11 a new random draw.
    void setup(CommandEncoder& encoder) override;

    void set_options(const State& state);

    float scan_grain_scale_factor() const;
    float scan_grain_blur_radius() const;

private:
    State state_;
    std::array<float, 2> canvas_size_;
    FilmGrainGenerator::Options generator_options_;
};

}  // namespace vantelor
