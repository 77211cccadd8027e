/*
 * Binds the colour head and split toning settings, together with a mask texture, for a single
 * kernel pass. Settings are stored whole and converted to their ranges only in setup(), so a
 * change applies from the next run.
 */
#include "vantelor/processing/kernels/color_head.h"

#include "vantelor/processing/gate_mask.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/texture_holder.h>

namespace vantelor {

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_color_head", source, destination, wait_until_completed, library_path),
      state_(state)
{}

ColorHeadKernel::~ColorHeadKernel() = default;

void ColorHeadKernel::set_options(const State& state)
{
    state_ = state;
}

// Passing null drops the current mask, and the next setup() then makes an open one in its place.
void ColorHeadKernel::set_mask_texture(const std::shared_ptr<TextureHolder>& mask)
{
    mask_texture_ = mask;
}

void ColorHeadKernel::setup(CommandEncoder& encoder)
{
    const states::ColorHead& head = state_.print_options.color_head;
    const states::SplitToning& toning = state_.print_options.toning;
    // Switching toning off multiplies its three amounts by zero, so the kernel gets the same
    // arguments either way: shadows of 0.4 are bound as 0.4 when enabled and as 0 when not.
    const float t = toning.enabled ? 1.0f : 0.0f;
    if (!mask_texture_ && get_source())
        mask_texture_ = processor::make_open_gate_mask(get_command_queue(), get_source()->get_desc());
    encoder.set(mask_texture_, 2);
    encoder.set(scale_to_range(head.yellow), 3);
    encoder.set(scale_to_range(head.magenta), 4);
    encoder.set(scale_to_range(head.cyan), 5);
    encoder.set(1.0f, 6);
    encoder.set(scale_to_range(head.preserve_exposure), 7);
    encoder.set(scale_to_range(toning.shadows) * t, 8);
    encoder.set(scale_to_range(toning.midtones) * t, 9);
    encoder.set(scale_to_range(toning.highlights) * t, 10);
    encoder.set(scale_to_range(head.blending.opacity), 11);
    encoder.set(head.preserve_density ? 2 : 0, 12);
}

}  // namespace vantelor
