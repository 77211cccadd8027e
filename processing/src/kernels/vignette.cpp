/*
 * Hands the vignette shader its numbers: the constructor and set_options store a State, and setup
 * turns its vignette options into encoder slots 2 to 14. Slot numbers must match the shader's
 * argument order. Preview replaces the softness, exposure and opacity before they are encoded.
 */
#include "vantelor/processing/kernels/vignette.h"

#include "vantelor/processing/viewport.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/texture_holder.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantelor {

VignetteKernel::VignetteKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, "kernel_vignette", source, destination, wait_until_completed, library_path),
      state_(state)
{}

VignetteKernel::~VignetteKernel() = default;

void VignetteKernel::set_options(const State& state)
{
    state_ = state;
}

void VignetteKernel::setup(CommandEncoder& encoder)
{
    // Worked on as a copy, because the preview overwrites a gradient value that must not leak into
    // state_.
    states::Vignette v = state_.vignette_options;
    // The preview shows a hard edge at the inner radius, strongly darkened, while the mask is viewed or the
    // centre is being dragged.
    const bool preview = v.mask_view.mode || v.position.in_progress;
    if (preview)
        v.gradient[1].value = v.gradient[1].min;
    const float g0 = scale_to_range(v.gradient[0]);
    const float g1 = scale_to_range(v.gradient[1]);
    // Without any width the two edges would coincide, so small fixed offsets keep them apart.
    // Gradients scaled to 0.5 and 0.2 give edges 0.3 and 0.7; 0.5 and 0 give 0.4999 and 0.501.
    const bool wide = std::fabs(g1) > std::numeric_limits<float>::epsilon();
    // Moves the centre from -1..1 to 0..1, so coordinate 0 becomes 0.5.
    encoder.set(math::float2{(v.position.coord[0] + 1.0f) * 0.5f, (v.position.coord[1] + 1.0f) * 0.5f}, 2);
    encoder.set(g0 - (wide ? g1 : 0.0001f), 3);
    encoder.set(g0 + (wide ? g1 : 0.001f), 4);
    encoder.set(preview ? -3.0f : v.exposure.value, 5);
    encoder.set((scale_to_range(v.ratio) - 0.5f) * 2.0f, 6);
    encoder.set(preview ? 1.0f : scale_to_range(v.opacity), 7);
    for (int index = 8; index < 12; ++index)
        encoder.set(0, index);
    const auto& source = get_source();
    encoder.set(static_cast<int>(static_cast<std::uint32_t>(source ? source->get_width() : 0)), 12);
    const auto view = processor::viewport_of(get_extra());
    // Without a viewport the frame covers the whole 0..1 square; with one, origin plus size gives
    // the far corner.
    math::float2 origin{0.0f, 0.0f}, end{1.0f, 1.0f};
    if (view) {
        origin = {view->origin[0], view->origin[1]};
        end = {view->origin[0] + view->size[0], view->origin[1] + view->size[1]};
    }
    encoder.set(origin, 13);
    encoder.set(end, 14);
}

}  // namespace vantelor
