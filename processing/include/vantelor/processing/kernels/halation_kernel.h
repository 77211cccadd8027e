#pragma once
// The halation stage: a glow that spreads from the bright parts of the frame, widest in red. Most of the
// work runs on a reduced working copy of the frame; one full-size pass adds the glow to the source.

#include "vantelor/processing/overscan_mask.h"

#include <vantelor/gpu/channels.h>
#include <vantelor/gpu/resample.h>
#include <vantelor/states/state.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vantelor {

class BlendKernel;

/// Its gate-mask publisher part is never given a mask here: only the overscan stage publishes one.
class HalationKernel : public ResampleKernel, public OverscanMask {
public:
    /// The source and destination may be empty and set before each run.
    HalationKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path);
    ~HalationKernel() override;

    using Kernel::process;
    /// One run: needs a source and a destination; the destination may be the source.
    void process() override;
    const std::shared_ptr<TextureHolder>& get_destination() const override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    /// Copies the frame's settings; only the halation record is read.
    void set_options(const State& state);
    /// The gate mask the glow is limited to; without one, a 1 x 1 mask of 1 (the whole frame).
    void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);

    /// The blur radii of the glow at a working height: red R = d_l (s / 3 + 1) (h / basic_size) +
    /// 0.7734 d_g, green R x hue (d_l, s, d_g the mapped local diffusion, smoothness and global diffusion).
    static std::array<float, 2> diffusion_radii(const states::Halation& options, float working_height);
    /// The dilation of the highlight mask: floor((1 - mapped high) x 3) + 4.
    static std::uint64_t dilation_size(const states::Halation& options);
    /// The per-channel options of the narrow (B1) and wide (B2) glow blurs for the mapped power p.
    static ChannelOptions narrow_blur_options(float power);
    static ChannelOptions wide_blur_options();
    /// The texture the long tail of a radius is kept in: the working texture's description at the reduced
    /// size the per-channel blur blurs that radius at, for radii above `max_radius` halved until they fit.
    static TextureDesc tail_desc(const TextureDesc& working, float radius, float max_radius);

private:
    void bind_layer(CommandEncoder& encoder) const;

    State state_;
    std::shared_ptr<TextureHolder> destination_;
    std::shared_ptr<TextureHolder> working_;
    std::shared_ptr<TextureHolder> mask_;
    std::shared_ptr<TextureHolder> glow_;
    std::shared_ptr<TextureHolder> tail_;
    std::shared_ptr<TextureHolder> gate_mask_;
    std::shared_ptr<Kernel> layer_;
    std::shared_ptr<Kernel> mask_kernel_;
    std::shared_ptr<Kernel> contrast_;
    std::shared_ptr<BlendKernel> blend_;
};

}  // namespace vantelor
