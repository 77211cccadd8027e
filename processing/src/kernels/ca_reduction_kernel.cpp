/*
 * Reduces colour fringes along edges: a small working copy of the picture is used to find and
 * weight them, and a full-size pass then corrects the source into the destination. The constructor
 * wires two helper kernels to three intermediate textures held as members, and process() fills
 * those textures, runs the passes in a fixed order and releases them. Settings and destination can
 * be swapped between runs, since both are read when process() runs.
 */
#include "vantelor/processing/kernels/ca_reduction_kernel.h"

#include "vantelor/processing/working_size.h"

#include <vantelor/gpu/image_kernels.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/transfer.h>
#include <vantelor/gpu/unary_kernel.h>

#include <cmath>
#include <stdexcept>

namespace vantelor {

// The overlay kernel gets no destination here because the fringe texture does not exist until
// process() makes it; process() hands both helpers their textures on each run.
CAReductionKernel::CAReductionKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : ResampleKernel(command_queue, source, destination, 0, wait_until_completed, library_path),
      state_(state),
      destination_(destination),
      overlay_(std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source, nullptr,
                                        wait_until_completed, library_path)),
      reduction_(std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                          wait_until_completed, library_path))
{
    // The handlers capture this and read the members when a pass is encoded, so they see the
    // textures and settings of the current run. They are tied to this object's address: a copied
    // kernel would still read the original.
    overlay_->setup_handler = [this](CommandEncoder& encoder) {
        const auto& ca = state_.input.ca_reduction;
        encoder.set(fringe_, 2);
        encoder.set(blurred_, 3);
        encoder.set(scale_to_range(ca.amount), 4);
        encoder.set(0.25f * scale_to_range(ca.details), 5);
        return CommandEncoder::Size{};
    };
    reduction_->setup_handler = [this](CommandEncoder& encoder) {
        encoder.set(fringe_, 2);
        encoder.set(working_, 3);
        return CommandEncoder::Size{};
    };
}

CAReductionKernel::~CAReductionKernel() = default;

const std::shared_ptr<TextureHolder>& CAReductionKernel::get_destination() const
{
    return destination_;
}

// The base kernel is not told of the change. That is enough because process() binds the working
// texture as the output of the inherited pass and gives destination_ to the last pass itself.
void CAReductionKernel::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    destination_ = destination;
}

void CAReductionKernel::set_options(const State& state)
{
    state_ = state;
}

// Only the first three channels get values and flags; the fourth stays at zero throughout.
ChannelOptions CAReductionKernel::blur_options()
{
    ChannelOptions o;
    o.kind = 0;
    o.values_a = {12.75f, 12.75f, 12.75f, 0.0f};
    o.values_b = {1.0f, 1.0f, 1.0f, 0.0f};
    o.flags = {};
    o.flags[0] = o.flags[1] = o.flags[2] = 1u;
    o.direction = 0;
    o.flags_on_split = true;
    o.flags_on_merge = true;
    return o;
}

// Half the details value, rounded up, plus one, so it is at least 1 for a details value of 0. For
// 5, 2.5 rounds up to 3 and the result is 4.
std::uint64_t CAReductionKernel::saturation_size(float details)
{
    return static_cast<std::uint64_t>(std::ceil(0.5f * details) + 1.0f);
}

// The order matters because textures are reused in place. The edge and overlay passes must read
// the working image before the saturation average overwrites it, and the fringe texture holds
// first edges, then weights, then the grown weights that the last pass reads.
void CAReductionKernel::process()
{
    const auto& source = get_source();
    if (!source || !destination_)
        throw std::invalid_argument("purple defringe needs a source and a destination texture");
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const auto& ca = state_.input.ca_reduction;
    const float details = scale_to_range(ca.details);

    // 1. Working, fringe and blurred textures at the working size, in the source's format.
    const TextureDesc desc = processor::working_desc(source->get_desc(), ca.basic_size);
    for (auto* texture : {&working_, &fringe_, &blurred_})
        processor::keep_or_make(*texture, queue, desc);

    // 2. The source reduced by this kernel's own bilinear pass.
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(working_, 1);
        return texture_size(working_);
    });
    // 3. The local colour.
    GaussianBlur(queue, working_, blurred_, details, blur_options(), 0, 0.001f, wait, library).process();
    // 4. Edges of the working image.
    EdgesDetector(queue, {1.0f, 2.0f, 3.0f, 4.0f}, working_, fringe_, wait, library).process();
    // 5-6. Fringe weights, grown by a pixel so the correction covers the seam's soft border.
    overlay_->process(working_, fringe_);
    DilateKernel(queue, fringe_, fringe_, 1, 1, gpu_default_wait_completed, "").process();
    // 7. Each working pixel's luma with its neighbourhood's chroma: the colour the fringe is pulled to.
    SaturationAverage(queue, nullptr, nullptr, saturation_size(details), 1, wait, library).process(working_, working_);
    // 8. The full-size correction.
    reduction_->process(source, destination_);
    // 9.
    working_.reset();
    // Dropping the members means no intermediate texture is held between runs; the next process()
    // makes them again.
    fringe_.reset();
    blurred_.reset();
}

}  // namespace vantelor
