/*
 * Combines halation and bloom with a frame by running each enabled effect on the same untouched
 * source into a layer of its own, then letting one shader mix the source and both layers. The
 * layers last for a single process call: they are made first, filled by the effects, bound in
 * setup during the base pass and released afterwards.
 */
#include "vantelor/processing/kernels/halation_bloom_mixer.h"

#include "vantelor/processing/kernels/film_bloom.h"
#include "vantelor/processing/kernels/halation_kernel.h"

#include <vantelor/gpu/texture_holder.h>

#include <stdexcept>

namespace vantelor {

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const State& state,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, "kernel_halation_bloom_mixer", source, destination, wait_until_completed, library_path)
{
    set_options(state);
}

HalationBloomMixer::~HalationBloomMixer() = default;

void HalationBloomMixer::set_options(const State& state)
{
    bloom_mask_view_ = state.bloom_options.mask_view.mode;
    halation_mask_view_ = state.halation_options.mask_view.mode;
    state_ = state;
    // The nested effects run with fixed mask view modes, on for bloom and off for halation,
    // whatever the caller chose. The caller's choices, saved above, go to the mixing shader
    // instead.
    state_.bloom_options.mask_view.mode = true;
    state_.halation_options.mask_view.mode = false;
}

void HalationBloomMixer::set_mask_texture(const std::shared_ptr<TextureHolder>& mask)
{
    gate_mask_ = mask;
}

void HalationBloomMixer::setup(CommandEncoder& encoder)
{
    encoder.set(bloom_layer_, 2);
    encoder.set(halation_layer_, 3);
    encoder.set(state_.bloom_options.enabled, 4);
    encoder.set(state_.halation_options.enabled, 5);
    encoder.set(bloom_mask_view_, 6);
    encoder.set(halation_mask_view_, 7);
}

void HalationBloomMixer::process()
{
    const auto& source = get_source();
    if (!source || !get_destination())
        throw std::invalid_argument("halation and bloom mixer needs a source and a destination texture");
    // The layers carry the source's lights: half in half quality, float in float quality, where a light
    // above the half range would otherwise come out at its largest value.
    TextureDesc desc = source->get_desc();
    if (desc.pixel_format != TextureDesc::PixelFormat::rgba32float)
        desc.pixel_format = work_pixel_format;
    bloom_layer_ = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
    halation_layer_ = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
    // A disabled effect leaves its layer without a picture, so the shader also gets the enabled
    // flags, in slots 4 and 5, to tell which layers count.
    if (state_.halation_options.enabled) {
        HalationKernel halation(get_command_queue(), state_, nullptr, nullptr, get_wait_completed(),
                                get_library_path());
        // The nested kernel is built anew on each call and knows nothing of this one's extra data
        // or gate mask, so both are handed on before it runs.
        halation.set_extra(get_extra());
        halation.set_mask_texture(gate_mask_);
        halation.process(source, halation_layer_);
    }
    if (state_.bloom_options.enabled) {
        FilmBloomKernel bloom(get_command_queue(), state_, nullptr, nullptr, get_wait_completed(), get_library_path());
        bloom.set_extra(get_extra());
        bloom.set_mask_texture(gate_mask_);
        bloom.process(source, bloom_layer_);
    }
    Kernel::process();
    bloom_layer_.reset();
    halation_layer_.reset();
}

}  // namespace vantelor
