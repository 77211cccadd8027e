#pragma once
// The bloom stage: a soft, wide, colour-neutral glow around the bright and detailed parts of the frame.
// Most of the work runs on a reduced working copy of the frame; one full-size pass adds the glow.

#include "vantelor/processing/overscan_mask.h"

#include <vantelor/gpu/resample.h>
#include <vantelor/states/state.h>

#include <array>
#include <memory>
#include <string>

namespace vantelor {

/// 12 x mapped diffusion amount: the emitter's blur radius.
float bloom_diffusion_x12(const states::Bloom::Emitter& bloom);
/// 36 x mapped diffusion amount: the glow's blur radius.
float bloom_diffusion_x36(const states::Bloom& options);
/// 0.5 + 0.5 (1 - (v - lo) / (hi - lo)) of {v, lo, hi}: the emitter's threshold.
float inverse_range_weight(const std::array<float, 3>& range);

/// The blurred inverse coverage of the lights ("kernel_glowReveresedEdges", then a fast blur in place).
class FilmBloomInverseMask : public Kernel {
public:
    FilmBloomInverseMask(const void* command_queue, float radius, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    ~FilmBloomInverseMask() override;

    using Kernel::process;
    void process() override;

private:
    float radius_;
};

/// The glow's source: the lights above the threshold, blurred, brightened and held back inside large
/// bright areas.
class FilmBloomEmitterKernel : public Kernel {
public:
    struct Options {
        float threshold = 0.0f;
        float blur_radius = 0.0f;
        float brightness = 0.0f;
        float inverse_mask_radius = 0.0f;
        float falloff = 0.0f;
    };

    FilmBloomEmitterKernel(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmBloomEmitterKernel() override;

    using Kernel::process;
    /// Needs a source and a destination of the source's size.
    void process() override;
    /// 2 threshold, 3 falloff.
    void setup(CommandEncoder& encoder) override;

private:
    Options options_;
    std::shared_ptr<TextureHolder> inverse_mask_texture_;
    std::shared_ptr<FilmBloomInverseMask> inverse_mask_;
    std::shared_ptr<Kernel> brightness_kernel_;
    std::shared_ptr<Kernel> blend_kernel_;
};

/// Its gate-mask publisher part is never given a mask here: only the overscan stage publishes one.
class FilmBloomKernel : public ResampleKernel, public OverscanMask {
public:
    /// The source and destination may be empty and set before each run.
    FilmBloomKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmBloomKernel() override;

    using Kernel::process;
    /// One run: needs a source and a destination; the destination may be the source.
    void process() override;
    const std::shared_ptr<TextureHolder>& get_destination() const override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    /// Copies the frame's settings; only the bloom record is read.
    void set_options(const State& state);
    /// The gate mask the glow is limited to; without one, a 1 x 1 mask of 1 (the whole frame).
    void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);

    /// The emitter's options derived from the bloom record.
    static FilmBloomEmitterKernel::Options emitter_options(const states::Bloom& options);
    /// The working size's line budget: basic_size, scaled by the viewport record when one is set.
    float working_lines() const;

private:
    State state_;
    std::shared_ptr<TextureHolder> destination_texture_;
    std::shared_ptr<TextureHolder> work_texture_;
    std::shared_ptr<TextureHolder> glow_texture_;
    std::shared_ptr<TextureHolder> edges_texture_;
    std::shared_ptr<TextureHolder> emission_texture_;
    std::shared_ptr<TextureHolder> mask_texture_;
    std::shared_ptr<Kernel> mask_blender_;
    std::shared_ptr<Kernel> glow_blender_;
};

}  // namespace vantelor
