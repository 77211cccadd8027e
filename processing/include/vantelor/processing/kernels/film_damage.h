#pragma once
// The film-damage stage: dust, hairs and scratches drawn over the frame. Every enabled damage kind runs one
// PatchKernel, which chooses how many patches to draw, which pictures of the kind's bundle and where and how
// to place each, and draws them up to six at a time ("kernel_vantelor_patch01_overlay" to
// "kernel_vantelor_patch06_overlay"). Placements are drawn anew on every frame; with freeze on, each slot's
// picture and placement come from the placement cache, so the damage stands still.

#include <vantelor/gpu/kernel.h>
#include <vantelor/resources/patch_bundle.h>
#include <vantelor/resources/patch_cache.h>
#include <vantelor/states/state.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantelor {

class MemoryHolder;

/// Patches of a kind on one frame: floor(mapped amount times its per-frame factor, 1 while frozen).
std::uint64_t patch_count(const states::PatchState& patch, bool freeze);

/// The GPU function that draws `count` patches (1 to 6).
std::string patch_function_name(int count);

/// Restarts the process-wide patch engines from `seed` (tests replay a frame's damage with it).
void reseed_patch_engines(std::uint64_t seed);

struct PatchOptions {
    bool amount_jitter = false;
    bool freeze = false;
    std::shared_ptr<TextureHolder> mask;  // the gate mask; an open 1 x 1 mask when none is set
};

namespace impl {

/// What the launches of one damage kind share.
struct PatchKernelImpl {
    states::PatchState patch;
    std::shared_ptr<const PatchBundle> bundle;
    PatchOptions options;
    std::vector<std::shared_ptr<TextureHolder>> textures;  // the pictures chosen for this run
    std::vector<std::shared_ptr<MemoryHolder>> placements;
    std::shared_ptr<TextureHolder> placeholder;  // drawn when no picture could be gathered
    int negative = 0;                            // patches still to draw as negatives
};

/// One launch of up to six patches, from the start index of the kind's run.
class PatchNxKernel : public vantelor::Kernel {
public:
    /// Tops up the shared picture list (the gather step) before anything is bound.
    PatchNxKernel(const void* command_queue, const std::string& function_name, int start, int count,
                  const std::shared_ptr<PatchKernelImpl>& patches, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
    ~PatchNxKernel() override;

    using vantelor::Kernel::process;
    /// Draws and uploads every placement first, then launches: an error on the way throws before the
    /// launch, so the function never runs with fewer arguments than it takes.
    void process() override;
    /// 2 + 2i the picture of patch i, 3 + 2i its placement, 2n + 2 the gate mask.
    void setup(CommandEncoder& encoder) override;

private:
    void gather();

    std::shared_ptr<PatchKernelImpl> patches_;
    int start_;
    int count_;
    struct Bound {
        std::shared_ptr<TextureHolder> picture;
        std::shared_ptr<MemoryHolder> placement;
    };
    std::vector<Bound> bound_;
};

}  // namespace impl

/// The patches of one damage kind, in batches of six and one shorter batch.
class PatchKernel : public PassKernel {
public:
    PatchKernel(const void* command_queue, const states::PatchState& patch,
                const std::shared_ptr<const PatchBundle>& bundle, const PatchOptions& options,
                const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                bool wait_until_completed, const std::string& library_path);
    ~PatchKernel() override;

    /// Replaces the settings, forgets the gathered pictures and restarts the negative count.
    void set_patch(const states::PatchState& patch);

    using Kernel::process;
    /// A batch that fails is skipped; when none draws, the source is copied into the destination.
    void process() override;

private:
    std::shared_ptr<impl::PatchKernelImpl> impl_;
};

/// The stage: one PatchKernel per enabled kind, each drawing over the previous one's result.
class FilmDamageKernel : public PassKernel {
public:
    FilmDamageKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);
    ~FilmDamageKernel() override;

    void set_options(const State& state);
    /// The overscan stage's gate mask; damage is drawn only inside it.
    void set_mask_texture(const std::shared_ptr<TextureHolder>& mask);

    using Kernel::process;
    void process() override;

private:
    State state_;
    std::shared_ptr<TextureHolder> mask_;
};

}  // namespace vantelor
