#include "vantelor/processing/kernels/halation_kernel.h"

#include "vantelor/processing/gate_mask.h"
#include "vantelor/processing/working_size.h"

#include <vantelor/gpu/blur_weights.h>
#include <vantelor/gpu/image_kernels.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/transfer.h>
#include <vantelor/gpu/unary_kernel.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vantelor {

namespace {

/// The glow's long tail: the wide glow's red blurred again at this many times its radius.
constexpr float tail_scale = 1.5f;
/// The tail's largest radius at the resolution it is blurred at: a wider tail is blurred at half the working
/// size, or a quarter, and so on, and stays at that size: the layer reads it bilinearly. The tail is smooth,
/// so the area average down and the bilinear enlargement lose nothing visible, while a blur of this radius
/// costs a few taps on a small buffer and no pass at the working size.
constexpr float tail_max_radius = 4.0f;
/// The relative level at which the glow's Gaussians are cut.
constexpr float blur_accuracy = 1e-8f;

/// The options the glow blur is built with; replaced before it runs.
ChannelOptions construction_blur_options()
{
    ChannelOptions o;
    o.kind = 0;
    o.values_a = {0.0f, 0.0f, 0.0f, 0.0f};
    o.values_b = {1.0f, 1.0f, 1.0f, 1.0f};
    o.flags = {};
    o.direction = 2;
    o.flags_on_split = true;
    o.flags_on_merge = true;
    return o;
}

/// Red and green through the log curve of strength `a`, blue and alpha left alone.
ChannelOptions glow_blur_options(const math::float4& a)
{
    ChannelOptions o;
    o.kind = 0;
    o.values_a = a;
    o.values_b = {1.0f, 1.0f, 1.0f, 0.0f};
    o.flags = {};
    o.flags[0] = 1u;
    o.flags[1] = 1u;
    o.direction = 0;
    o.flags_on_split = true;
    o.flags_on_merge = true;
    return o;
}

}  // namespace

HalationKernel::HalationKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, 0, wait_until_completed, library_path),
      state_(state),
      destination_(destination),
      layer_(std::make_shared<Kernel>(command_queue, "kernel_halation_layer", nullptr, nullptr, wait_until_completed,
                                      library_path)),
      mask_kernel_(std::make_shared<Kernel>(command_queue, "kernel_halation_mask", nullptr, nullptr,
                                            wait_until_completed, library_path)),
      contrast_(std::make_shared<Kernel>(command_queue, "kernel_halation_contrast", nullptr, nullptr,
                                         wait_until_completed, library_path)),
      blend_(std::make_shared<BlendKernel>(command_queue, nullptr, nullptr, nullptr, nullptr, 0.0f, 0, 1,
                                           gpu_default_wait_completed, ""))
{
    const auto bind_limits = [this](CommandEncoder& encoder) {
        const auto& exposure = state_.halation_options.exposure;
        encoder.set(scale_to_range(exposure.low), 2);
        encoder.set(scale_to_range(exposure.high), 3);
        return CommandEncoder::Size{};
    };
    mask_kernel_->setup_handler = bind_limits;
    contrast_->setup_handler = bind_limits;
    layer_->setup_handler = [this](CommandEncoder& encoder) {
        bind_layer(encoder);
        return CommandEncoder::Size{};
    };
}

HalationKernel::~HalationKernel() = default;

const std::shared_ptr<TextureHolder>& HalationKernel::get_destination() const
{
    return destination_;
}

void HalationKernel::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    destination_ = destination;
}

void HalationKernel::set_options(const State& state)
{
    state_ = state;
}

void HalationKernel::set_mask_texture(const std::shared_ptr<TextureHolder>& mask)
{
    gate_mask_ = mask;
}

std::array<float, 2> HalationKernel::diffusion_radii(const states::Halation& options, float working_height)
{
    const float local = scale_to_range(options.local_diffusion);
    const float smoothness = scale_to_range(options.smoothness);
    const float global = scale_to_range(options.global_diffusion);
    const float red = local * (smoothness / 3.0f + 1.0f) * (working_height / options.basic_size) + global * 0.7734f;
    return {red, red * scale_to_range(options.hue)};
}

std::uint64_t HalationKernel::dilation_size(const states::Halation& options)
{
    const float high = scale_to_range(options.exposure.high);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor((1.0f - high) * 3.0f)) + 4);
}

ChannelOptions HalationKernel::narrow_blur_options(float power)
{
    return glow_blur_options({6.35f * (power + 1.0f), 4.35f * (power + 1.0f), 4.0f, 0.0f});
}

ChannelOptions HalationKernel::wide_blur_options()
{
    return glow_blur_options({3.35f, 2.35f, 1.0f, 0.0f});
}

TextureDesc HalationKernel::tail_desc(const TextureDesc& working, float radius, float max_radius)
{
    std::vector<float> taps;
    const float factor = gaussian_blur_weights(radius, blur_accuracy, taps, max_radius);
    // Each side reduced as the blur reduces its channel, so that the blur's merge writes it texel for texel.
    const auto reduced = [factor](std::size_t side) {
        return std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(static_cast<float>(side) * factor)));
    };
    TextureDesc desc = working;
    desc.width = reduced(working.width);
    desc.height = reduced(working.height);
    return desc;
}

void HalationKernel::bind_layer(CommandEncoder& encoder) const
{
    const states::Halation& h = state_.halation_options;
    const float power = scale_to_range(h.power);
    encoder.set(working_, 2);
    encoder.set(glow_, 3);
    encoder.set(mask_, 4);
    encoder.set(h.mask_view.mode, 5);
    encoder.set(scale_to_range(h.opacity), 6);
    encoder.set(scale_to_range(h.exposure.threshold), 7);
    encoder.set(scale_to_range(h.exposure.low), 8);
    encoder.set(scale_to_range(h.exposure.high), 9);
    encoder.set(scale_to_range(h.global_diffusion), 10);
    encoder.set(1.0f / (power - h.power.out_min + 1.0f), 11);
    encoder.set(scale_to_range(h.blue_compensation), 12);
    encoder.set(power, 13);
    encoder.set(gate_mask_, 14);
    encoder.set(tail_, 15);
}

void HalationKernel::process()
{
    const auto& source = get_source();
    if (!source || !destination_)
        throw std::invalid_argument("halation needs a source and a destination texture");
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const states::Halation& h = state_.halation_options;

    // 1. Working textures at the working size; the mask in the work format.
    TextureDesc desc = processor::working_desc(source->get_desc(), h.basic_size);
    desc.mem_flags = 8;
    TextureDesc mask_desc = desc;
    mask_desc.pixel_format = work_pixel_format;
    processor::keep_or_make(glow_, queue, desc);
    processor::keep_or_make(working_, queue, desc);
    processor::keep_or_make(mask_, queue, mask_desc);

    // 2. The source reduced into the working texture by this kernel's own bilinear pass.
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(working_, 1);
        return texture_size(working_);
    });
    // 3-4. Smoothness: the working image mixed with its erosion, so single bright specks feed less glow.
    const float smoothness = scale_to_range(h.smoothness);
    ErodeKernel(queue, nullptr, nullptr, 1, 1, wait, library).process(working_, glow_);
    blend_->set_opacity(smoothness);
    blend_->set_overlay(glow_);
    blend_->process(working_, working_);
    // 5-6. The highlight mask, grown around the lights: only the mask view shows it, so only it makes it.
    const bool mask_view = h.mask_view.mode;
    if (mask_view) {
        mask_kernel_->process(source, mask_);
        DilateKernel(queue, nullptr, nullptr, dilation_size(h), 1, wait, library).process(mask_, mask_);
    }
    // 7-11. The glow: its source blurred narrow, then wide.
    const float power = scale_to_range(h.power);
    const auto [red, green] = diffusion_radii(h, static_cast<float>(working_->get_height()));
    GaussianBlur blur(queue, working_, glow_, {h.local_diffusion.value, 0.0f, 0.0f, 0.0f}, construction_blur_options(),
                      0, blur_accuracy, wait, library);
    blur.set_channel_options(narrow_blur_options(power));
    blur.set_radius({red, green, 0.0f, 0.0f});
    if (mask_view)
        blur.process(mask_, mask_);
    contrast_->process(working_, glow_);
    blur.process(glow_, glow_);
    blur.set_channel_options(wide_blur_options());
    blur.set_radius({red * (power + 1.0f), green * (power + 1.0f), 0.0f, 0.0f});
    blur.process(glow_, glow_);
    // 12. The long tail: the glow's red blurred again at 1.5 times the wide radius, kept at the reduced size
    // it is blurred at; the layer adds a tenth of it. The sum of the two widths falls off about exponentially
    // where the glow is faint, so each stop brighter adds about as much reach as the one before (one width
    // alone falls off as a Gaussian, whose reach grows with the root of the stops). Green, narrower and at
    // most 0.3 of red, is left without a tail: its blur would cost as much again.
    const float tail_radius = red * (power + 1.0f) * tail_scale;
    processor::keep_or_make(tail_, queue, tail_desc(desc, tail_radius, tail_max_radius));
    blur.set_radius({tail_radius, 0.0f, 0.0f, 0.0f}, tail_max_radius);
    blur.process(glow_, tail_);
    // 13. The glow added to the full-size frame, inside the gate.
    if (!gate_mask_)
        gate_mask_ = processor::make_open_gate_mask(queue, source->get_desc());
    layer_->process(source, destination_);
    working_.reset();
    mask_.reset();
    glow_.reset();
    tail_.reset();
}

}  // namespace vantelor
