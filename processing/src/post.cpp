/*
 * Builds the closing part of the chain and switches its stages per State. The constructor adds a
 * kernel for each section that is present, in running order: blend, weave, forward transform,
 * false colours, clipping colours, inverse transform. update then passes on settings and enables
 * or disables what was built; it cannot add a stage that was absent at construction.
 */
#include "vantelor/processing/post.h"

#include "vantelor/processing/kernels/clipping_colors.h"
#include "vantelor/processing/kernels/false_colors.h"
#include "vantelor/processing/kernels/gate_weave.h"
#include "vantelor/processing/kernels/output_blend.h"
#include "vantelor/processing/kernels/stream_transform.h"

namespace vantelor::processor {

Post::Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& unprocessed, const std::shared_ptr<TextureHolder>& destination,
           bool wait_until_completed, const std::string& library_path, std::int32_t host_option2)
    : Filter(command_queue, source, destination, wait_until_completed, library_path)
{
    name = "Post Filter";
    const states::Output& output = state.output;
    // Presence decides what is built and the enabled flags are left to update, so a present but
    // disabled monitor still gets its kernel.
    if (output.present) {
        output_blend_ = std::make_shared<OutputBlendKernel>(command_queue, state, unprocessed, nullptr, nullptr,
                                                            wait_until_completed, library_path);
        add(output_blend_, true, false);
    }
    if (state.gate_weave.present) {
        gate_weave_ = std::make_shared<GateWeaveKernel>(command_queue, state, nullptr, nullptr, wait_until_completed,
                                                        library_path);
        add(gate_weave_, true, false);
    }
    const bool monitors = output.false_colors.present || output.clipping_colors.present;
    // Both transforms are made together or not at all, which lets update test the forward one
    // alone. They differ in the direction argument, 1 for forward and 0 for inverse.
    if (monitors && (state.input.camera.present || state.input.present)) {
        // The monitors read the frame in the working space, as the film look does.
        forward_transform_ = std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, state.input.space, 1,
                                                               1.0f, wait_until_completed, library_path);
        inverse_transform_ = std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, state.input.space, 0,
                                                               1.0f, wait_until_completed, library_path);
        add(forward_transform_, true, false);
    }
    if (output.false_colors.present) {
        false_colors_ =
            std::make_shared<FalseColorsKernel>(command_queue, FalseColorsKernel::Options{true, host_option2}, source,
                                                nullptr, wait_until_completed, library_path);
        add(false_colors_, true, false);
    }
    if (output.clipping_colors.present) {
        clipping_colors_ = std::make_shared<ClippingColorsKernel>(command_queue, ClippingColorsKernel::Thresholds{},
                                                                  source, nullptr, wait_until_completed, library_path);
        add(clipping_colors_, true, false);
    }
    // Added last so that the monitors sit between the two transforms; adding it where it is
    // created would undo the conversion before they read the frame.
    if (inverse_transform_)
        add(inverse_transform_, true, false);
}

Post::~Post() = default;

void Post::update(const State& state)
{
    const states::Output& output = state.output;
    if (output_blend_)
        output_blend_->set_options(state);
    // The weave keeps the State it was built with: the chain is built anew for every render.
    if (gate_weave_)
        set_enabled(gate_weave_, state.gate_weave.enabled);
    // Each pointer is null when its section was absent at construction, so the State given here
    // may name stages this chain lacks.
    if (false_colors_) {
        false_colors_->set_legend(output.false_colors.scale_enabled);
        set_enabled(false_colors_, output.false_colors.enabled);
    }
    if (clipping_colors_) {
        clipping_colors_->set_thresholds(output.clipping_colors.low_level, output.clipping_colors.high_level);
        set_enabled(clipping_colors_, output.clipping_colors.enabled);
    }
    // Either monitor on runs the transforms around them.
    const bool monitoring =
        (false_colors_ && output.false_colors.enabled) || (clipping_colors_ && output.clipping_colors.enabled);
    if (forward_transform_) {
        set_enabled(forward_transform_, monitoring);
        set_enabled(inverse_transform_, monitoring);
    }
}

// Does nothing when the chain was built without an output section, as no other stage here takes
// the unprocessed picture after construction.
void Post::set_original(const std::shared_ptr<TextureHolder>& unprocessed)
{
    if (output_blend_)
        output_blend_->set_source_image(unprocessed);
}

}  // namespace vantelor::processor
