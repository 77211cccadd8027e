#pragma once
// The film-gate picture of the overscan stage and the kernels that lay pictures over its frame: the
// assembler composes the gate picture and its mask from the gate cache's frame and perforation strips
// ("kernel_vantelor_overscan"), the overlay kernel centres a picture over an image
// ("kernel_vantelor_overscan_overlay"), and the viewport overlay places one at a pixel offset
// ("kernel_vantelor_viewport_overlay").

#include <vantelor/gpu/kernel.h>
#include <vantelor/math/vector.h>
#include <vantelor/resources/gate_catalogue.h>
#include <vantelor/resources/gate_fit.h>
#include <vantelor/states/overscan.h>

#include <array>
#include <memory>
#include <string>

namespace vantelor {

class MemoryHolder;

class OverscanAssembler {
public:
    /// The gate picture and its mask (1 inside the gate window, 0 behind the gate and its perforations).
    struct GateLayer {
        std::shared_ptr<TextureHolder> gate;
        std::shared_ptr<TextureHolder> mask;
    };

    OverscanAssembler(const std::shared_ptr<TextureHolder>& frame,
                      const std::shared_ptr<const OverscanBundleDefinition>& bundle, const states::Overscan& overscan);
    /// The gate for a frame of that size on that queue: the frame's pixels are never read.
    OverscanAssembler(const void* command_queue, TargetSize frame,
                      const std::shared_ptr<const OverscanBundleDefinition>& bundle, const states::Overscan& overscan);

    /// Takes the gate frame and both perforation strips for the frame's size from the shared gate cache and
    /// composes them; empty when the cache has none of them.
    std::shared_ptr<GateLayer> process();

private:
    const void* command_queue_;
    TargetSize frame_;
    std::shared_ptr<const OverscanBundleDefinition> bundle_;
    states::Overscan overscan_;
};

class OverscanAssembleKernel : public Kernel {
public:
    /// Seventeen floats, passed whole: 10 the left edge of strip B as a fraction of the picture width,
    /// 12 and 13 the weights of strips A and B, 14 the gate's exposure in stops. The others keep their
    /// starting values: 9 the left edge of strip A, 11 the strips' vertical offset (a fraction of the
    /// height), 16 the gate's opacity; 0 to 8 and 15 are not read.
    using Options = std::array<float, 17>;
    static constexpr Options default_options{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1};

    OverscanAssembleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           const std::shared_ptr<TextureHolder>& gate0, const std::shared_ptr<TextureHolder>& gate1,
                           const std::shared_ptr<TextureHolder>& gate2, const std::shared_ptr<TextureHolder>& gate3,
                           const std::shared_ptr<TextureHolder>& strip_a, const std::shared_ptr<TextureHolder>& strip_b,
                           const Options& options, bool wait_until_completed, const std::string& library_path);
    ~OverscanAssembleKernel() override;

    using Kernel::process;
    /// Composes the picture into the destination and the mask into the mask output (made from the
    /// destination's descriptor on the first run).
    void process() override;
    const std::shared_ptr<TextureHolder>& get_mask() const { return mask_; }

private:
    Options options_;
    std::array<std::shared_ptr<TextureHolder>, 6> inputs_;  // gate parts 0 to 3, strips A and B
    std::shared_ptr<TextureHolder> mask_;
    std::shared_ptr<MemoryHolder> buffer_;
};

class OverscanOverlayKernel : public Kernel {
public:
    /// The two flags are not used by the overscan stage (both false): `premultiplied` adds the picture's
    /// colour scaled by the opacity instead of blending it by its alpha, `keep_alpha` keeps the source's.
    struct Options {
        float opacity = 1.0f;
        bool premultiplied = false;
        bool keep_alpha = false;
    };

    OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          const std::shared_ptr<TextureHolder>& overlay, Options options, bool wait_until_completed,
                          const std::string& library_path);
    ~OverscanOverlayKernel() override;

    void set_overlay(const std::shared_ptr<TextureHolder>& overlay);
    /// Centres the overlay on the destination (the offset of an axis whose sizes agree stays as it was,
    /// halved), then binds 2 overlay, 3 opacity, 4-5 the flags, 6 the offset.
    void setup(CommandEncoder& encoder) override;
    const math::float2& get_offset() const { return offset_; }

private:
    std::shared_ptr<TextureHolder> overlay_;
    Options options_;
    math::float2 offset_{0.0f, 0.0f};
};

class ViewportOverlayKernel : public Kernel {
public:
    ViewportOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          const std::shared_ptr<TextureHolder>& overlay, math::float2 offset, bool wait_until_completed,
                          const std::string& library_path);
    ~ViewportOverlayKernel() override;

    /// Binds 2 the overlay, 3 its offset in destination pixels.
    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<TextureHolder> overlay_;
    math::float2 offset_;
};

}  // namespace vantelor
