/*
 * Builds the picture and mask of an overscan gate for a given frame size, and lays such pictures
 * over frames. The assembler asks the gates cache for four border pieces and two perforation
 * strips, works out the option values and runs the assembly kernel, which is given both the gate
 * and its mask to fill in one run; a missing piece gives a null result. Of the two overlay
 * kernels, one centres its overlay by the size difference, while the other places it at an offset
 * chosen by the caller.
 */
#include "vantelor/processing/kernels/overscan_assembly.h"

#include "vantelor/processing/gates_cache.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/memory.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/transfer.h>

namespace vantelor {

using math::float2_component_ref;

// Only the texture's queue and size are taken, not its pixels, so the gate does not depend on what
// the frame shows.
OverscanAssembler::OverscanAssembler(const std::shared_ptr<TextureHolder>& frame,
                                     const std::shared_ptr<const OverscanBundleDefinition>& bundle,
                                     const states::Overscan& overscan)
    : OverscanAssembler(frame->get_command_queue(), {frame->get_width(), frame->get_height()}, bundle, overscan)
{}

// The queue is kept as a plain pointer and must stay valid until process has run. The bundle must
// not be null, since process reads its perforation and exposure offset.
OverscanAssembler::OverscanAssembler(const void* command_queue, TargetSize frame,
                                     const std::shared_ptr<const OverscanBundleDefinition>& bundle,
                                     const states::Overscan& overscan)
    : command_queue_(command_queue),
      frame_(frame),
      bundle_(bundle),
      overscan_(overscan)
{}

std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::process()
{
    const auto& cache = shared_gates_cache();
    // Bundle and settings go into the cache before the frames are requested, as the requests below
    // carry neither of them.
    gates_cache::set_bundle(cache, bundle_);
    gates_cache::set_state(cache, overscan_);
    const void* queue = command_queue_;
    const auto split = gates_cache::gate_frame(cache, queue, frame_, false);
    // A frame of a pixel or two gives a gate too narrow to cut into four strips: no gate layer then.
    if (!split || !split->left || !split->right || !split->top || !split->bottom)
        return nullptr;
    // The strips take the whole picture's height; of them, the rows the gate frame has are made.
    const std::uint64_t rows = split->desc.height;
    // Each strip is made as wide as the border piece on its side, so the two widths may differ.
    const auto strip_a =
        gates_cache::perforation_frame(cache, queue, {split->left->get_width(), split->full_height}, true, rows);
    if (!strip_a || !strip_a->texture)
        return nullptr;
    const auto strip_b =
        gates_cache::perforation_frame(cache, queue, {split->right->get_width(), split->full_height}, true, rows);
    if (!strip_b || !strip_b->texture)
        return nullptr;

    OverscanAssembleKernel::Options options = OverscanAssembleKernel::default_options;
    // The share of the gate's width left over beside the second strip: a strip of 200 pixels in a
    // gate of 1000 gives 1 - 0.2 = 0.8.
    options[10] = 1.0f - static_cast<float>(strip_b->texture->get_width()) / static_cast<float>(split->desc.width);
    // The picture is mirrored when flipped, so the sides the strips are drawn on swap; a strip on neither
    // side shows on both.
    const PatchDefinition& perforation = bundle_->negative_perforation;
    bool e = perforation.first_side != 0, f = perforation.second_side != 0;
    if (overscan_.flip) {
        // Traced as (first, second): (1, 0) becomes (0, 1) and (0, 1) becomes (1, 0), while (0, 0)
        // and (1, 1) both give (1, 1). Both results are computed before either is stored, because
        // each needs the other's old value.
        const bool swapped_e = f || !e, swapped_f = e || !f;
        e = swapped_e;
        f = swapped_f;
    }
    // Mode 2 gives both sides a weight of zero, whichever sides the patch names.
    const float weight = overscan_.perforation_mode == 2 ? 0.0f : 1.0f;
    options[12] = e ? weight : 0.0f;
    options[13] = f ? weight : 0.0f;
    options[14] = overscan_.exposure + bundle_->exposure_offset;

    // The picture carries light scaled by the exposure, above 1 too: never in the strips' 8-bit storage.
    TextureDesc gate_desc = split->desc;
    // The mask gets this format too, as the assembly kernel makes it from its destination's
    // descriptor.
    gate_desc.pixel_format = work_pixel_format;
    const auto gate = TextureHolder::Make(queue, gate_desc, nullptr, false);
    OverscanAssembleKernel assemble(queue, gate, gate, split->left, split->right, split->top, split->bottom,
                                    strip_a->texture, strip_b->texture, options, gpu_default_wait_completed,
                                    std::string());
    assemble.process();
    // The mask is fetched after the run because the kernel creates it while processing.
    return std::make_shared<GateLayer>(GateLayer{gate, assemble.get_mask()});
}

OverscanAssembleKernel::OverscanAssembleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               const std::shared_ptr<TextureHolder>& gate0,
                                               const std::shared_ptr<TextureHolder>& gate1,
                                               const std::shared_ptr<TextureHolder>& gate2,
                                               const std::shared_ptr<TextureHolder>& gate3,
                                               const std::shared_ptr<TextureHolder>& strip_a,
                                               const std::shared_ptr<TextureHolder>& strip_b, const Options& options,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_overscan", source, destination, wait_until_completed, library_path),
      options_(options),
      inputs_{gate0, gate1, gate2, gate3, strip_a, strip_b}
{}

OverscanAssembleKernel::~OverscanAssembleKernel() = default;

void OverscanAssembleKernel::process()
{
    // The options are uploaded anew on each run, and the member keeps the buffer alive after this
    // call, when the GPU may still be reading it if the kernel does not wait.
    buffer_ = MemoryHolder::Make(get_command_queue(), options_.data(), sizeof options_, 0);
    const auto& destination = get_destination();
    // Created on the first run in the destination's size and format, then written again by later
    // runs.
    if (!mask_)
        mask_ = TextureHolder::Make(get_command_queue(), destination->get_desc(), nullptr, false);
    // The slots must match the shader's argument order: the border pieces take 2 to 5, the strips
    // 6 and 7, then come the mask and the options.
    execute([&](CommandEncoder& encoder) {
        encoder.set(get_source(), 0);
        encoder.set(destination, 1);
        for (std::size_t i = 0; i < inputs_.size(); ++i)
            encoder.set(inputs_[i], static_cast<int>(i) + 2);
        encoder.set(mask_, 8);
        encoder.set(buffer_, 9);
        return texture_size(destination);
    });
}

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, Options options,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_overscan_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      options_(options)
{}

OverscanOverlayKernel::~OverscanOverlayKernel() = default;

void OverscanOverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay)
{
    overlay_ = overlay;
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder)
{
    const auto& destination = get_destination();
    if (destination && overlay_) {
        // Sizes become floats before the subtraction, so an overlay larger than the destination
        // gives a negative offset: 1000 against 1200 gives -200, halved below to -100, which
        // leaves the same excess on both sides.
        if (destination->get_width() != overlay_->get_width())
            float2_component_ref(offset_.x) =
                static_cast<float>(destination->get_width()) - static_cast<float>(overlay_->get_width());
        if (destination->get_height() != overlay_->get_height())
            float2_component_ref(offset_.y) =
                static_cast<float>(destination->get_height()) - static_cast<float>(overlay_->get_height());
        float2_component_ref(offset_.x) *= 0.5f;
        float2_component_ref(offset_.y) *= 0.5f;
    }
    encoder.set(overlay_, 2);
    encoder.set(options_.opacity, 3);
    encoder.set(options_.premultiplied, 4);
    encoder.set(options_.keep_alpha, 5);
    encoder.set(offset_, 6);
}

ViewportOverlayKernel::ViewportOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay, math::float2 offset,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_viewport_overlay", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      offset_(offset)
{}

ViewportOverlayKernel::~ViewportOverlayKernel() = default;

// The offset is passed on unchanged: OverscanKernel gives the window's origin in pixels to put it
// back into the full frame, and zero to write the cropped window out.
void ViewportOverlayKernel::setup(CommandEncoder& encoder)
{
    encoder.set(overlay_, 2);
    encoder.set(offset_, 3);
}

}  // namespace vantelor
