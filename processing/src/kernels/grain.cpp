/*
 * Lays grain over a picture on the GPU in two ways. FilmGrainKernel brings the picture into the
 * destination, softened or plain, has FilmGrainGenerator fill a texture sized after the canvas,
 * and lets FilmGrainKernelImpl combine the two under a mask. ScanGrainKernel softens in the same
 * manner but leaves the grain to a single shader, without a grain texture. In both, softening has
 * to come first, because the grain shaders are given the destination as their input. Both also
 * keep generator options derived from the state, refreshed in set_options.
 */
#include "vantelor/processing/kernels/grain.h"

#include "vantelor/processing/gate_mask.h"
#include "vantelor/processing/random_engine.h"
#include "vantelor/processing/viewport.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/resample.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/unary_kernel.h>

#include <algorithm>
#include <cmath>

namespace vantelor {

namespace {

// The order value, minimum, maximum is the one range_position and range_response index by.
std::array<float, 3> triple(const BoundedValue& v)
{
    return {v.value, v.min, v.max};
}

std::array<float, 3> triple(const RangedValue& v)
{
    return {v.value, v.min, v.max};
}

/// The generator's options of a grain record: the scale's raw value clamped to [0.5, 1.4], and the colour
/// amount, the range position of `color` when the grain is coloured, else 1.
FilmGrainGenerator::Options generator_options_of(const states::Grain& g)
{
    // option_a, option_b and eight_bit are not set here; FilmGrainKernel::process fills in
    // eight_bit once the grain texture exists.
    FilmGrainGenerator::Options o;
    o.cluster_size = g.cluster_size;
    o.scale = std::clamp(g.scale.value, 0.5f, 1.4f);
    o.color = g.is_colored ? range_position(triple(g.color)) : 1.0f;
    o.rotation = g.rotation;
    return o;
}

/// Softens `source` into `destination` by the grain's resolution: the optical-resolution spline for
/// resolution type 0, else the fast blur.
void soften(const Kernel& stage, const states::Grain& g, float radius, const std::shared_ptr<TextureHolder>& source,
            const std::shared_ptr<TextureHolder>& destination)
{
    const void* queue = stage.get_command_queue();
    if (g.resolution_type != 0) {
        FastBlur(queue, source, destination, radius, stage.get_wait_completed(), stage.get_library_path()).process();
        return;
    }
    ChannelOptions options;
    options.kind = 0;
    options.values_a = {0.0f, 0.0f, 0.0f, 0.0f};
    options.values_b = {1.0f, 1.0f, 1.0f, 1.0f};
    options.flags = {0u, 0u, 0u, 0u};
    options.direction = 2;
    options.flags_on_split = true;
    options.flags_on_merge = true;
    // Red, green and blue share one radius, while alpha gets a radius of 0.
    OpticalResolution(queue, source, destination, {radius, radius, radius, 0.0f}, options, 0,
                      stage.get_wait_completed(), stage.get_library_path())
        .process();
}

/// max(p2.x canvas width / width, p2.y canvas height / height), NaN in the first term ignored.
float canvas_factor(const std::array<float, 2>& canvas, const std::array<float, 2>& window, std::size_t width,
                    std::size_t height)
{
    return std::fmax(window[0] * canvas[0] / static_cast<float>(width),
                     window[1] * canvas[1] / static_cast<float>(height));
}

}  // namespace

// Gives the value's fraction of the way from minimum to maximum, offset by the minimum: {50, 0,
// 100} gives 0.5. The maximum must differ from the minimum, since their difference is the divisor.
float range_position(const std::array<float, 3>& range)
{
    return (range[0] - range[1]) / (range[2] - range[1]) + range[1];
}

// Bends the range position so that a control at the bottom of a range starting at 0 still has an
// effect: position 0 gives 0.2, 0.5 gives 0.34 + 0.03 + 0.2 = 0.57, and 1 gives 1.
float range_response(const std::array<float, 3>& range)
{
    const float t = range_position(range);
    return t * 0.68f + t * t * 0.12f + 0.2f;
}

// The shader variant is fixed here from eight_bit, so the caller has to set that flag from the
// format of the destination texture before constructing the generator.
FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, options.eight_bit ? "kernel_film_grain_generator_8bit" : "kernel_film_grain_generator",
             source, destination, wait_until_completed, library_path),
      options_(options)
{}

FilmGrainGenerator::~FilmGrainGenerator() = default;

void FilmGrainGenerator::setup(CommandEncoder& encoder)
{
    encoder.set(options_.option_a, 2);
    encoder.set(options_.cluster_size, 3);
    encoder.set(options_.scale, 4);
    encoder.set(options_.option_b, 5);
    encoder.set(options_.color, 6);
    encoder.set(options_.rotation, 7);
    // The random number is drawn while encoding, not at construction, so each run of the same
    // generator makes its own draw.
    encoder.set(RandomDraws().unit(), 8);
}

namespace impl {

// Here eight_bit describes the grain texture, not the frame, and must be the value the generator
// was built with, so that the texture is read in the format it was written in.
FilmGrainKernelImpl::FilmGrainKernelImpl(const void* command_queue, const State& state, bool eight_bit,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         const std::shared_ptr<TextureHolder>& grain_texture,
                                         const std::shared_ptr<TextureHolder>& mask_texture, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, eight_bit ? "kernel_film_grain_resampler_8bit" : "kernel_film_grain_resampler", source,
             destination, wait_until_completed, library_path),
      state_(state),
      grain_texture_(grain_texture),
      mask_texture_(mask_texture)
{}

FilmGrainKernelImpl::~FilmGrainKernelImpl() = default;

void FilmGrainKernelImpl::setup(CommandEncoder& encoder)
{
    const states::Grain& g = state_.grain_options;
    const auto& destination = get_destination();
    // The destination is bound in slot 0 as the picture to read: FilmGrainKernel::process has
    // already put the softened image there, and the grain belongs on that image, not on the sharp
    // source.
    encoder.set(destination, 0);
    encoder.set(grain_texture_, 2);
    encoder.set(scale_to_range(g.scale), 3);
    encoder.set(range_response(triple(g.amount)), 4);
    encoder.set(range_response(triple(g.shadows)), 5);
    encoder.set(range_response(triple(g.midtones)), 6);
    encoder.set(range_response(triple(g.highlights)), 7);
    // The stand-in is kept until the launch, which reads it after this binding.
    if (!mask_texture_)
        mask_texture_ = processor::make_open_gate_mask(get_command_queue(), get_source()->get_desc());
    encoder.set(mask_texture_, 8);
}

}  // namespace impl

FilmGrainKernel::FilmGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_pass", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_size_{state.grain_options.canvas_size.width, state.grain_options.canvas_size.height}
{
    set_options(state);
}

FilmGrainKernel::~FilmGrainKernel() = default;

// The generator options are a cached derivation of the state, so the two have to be replaced
// together. The canvas size stays the one taken at construction.
void FilmGrainKernel::set_options(const State& state)
{
    state_ = state;
    generator_options_ = generator_options_of(state.grain_options);
}

void FilmGrainKernel::set_mask_texture(const std::shared_ptr<TextureHolder>& mask)
{
    mask_texture_ = mask;
}

// Nothing to bind: process never launches this kernel's own shader, it only runs other kernels,
// each with its own setup.
void FilmGrainKernel::setup(CommandEncoder& /*encoder*/) {}

// Gives the number of canvas texels per destination pixel, taking the larger of the two axes so
// that the grain covers both. With a 3840 x 2160 canvas and a 1920 x 1080 destination the factor
// is 2; a viewport showing half of each side brings it down to 1. Without a viewport the window is
// the whole frame. The destination must be set.
float FilmGrainKernel::grain_scale_factor() const
{
    std::array<float, 2> window{1.0f, 1.0f};
    if (const auto view = processor::viewport_of(get_extra()))
        window = view->size;
    const auto& destination = get_destination();
    return canvas_factor(canvas_size_, window, destination->get_width(), destination->get_height());
}

// Gives the softening radius in destination pixels. Dividing by the scale factor keeps the
// softness tied to the canvas, so a frame at half the canvas size gets half the radius. The amount
// adds a curve from 0.05 at position 0 to 1.05 at position 1: with a base of 1 and an amount
// position of 0.5 the curve gives 0.475, so the radius is 0.57 for resolution type 1 and 0.76 for
// the others. A negative base counts as 0, which makes process skip the blur.
float FilmGrainKernel::grain_blur_radius() const
{
    const states::Grain& g = state_.grain_options;
    const float f = range_position(triple(g.amount));
    const float k = g.resolution_type == 1 ? 1.2f : 1.6f;
    const float base = range_position(triple(g.scale)) * scale_to_range(g.resolution_factor) / grain_scale_factor();
    return std::max(0.0f, base) * k * (0.3f * f * f + 0.7f * f + 0.05f);
}

TextureDesc FilmGrainKernel::grain_texture_desc() const
{
    const auto& destination = get_destination();
    TextureDesc desc = destination->get_desc();
    const auto limit = get_max_texture_size(TextureDesc::Type::texture_2d);
    float factor = grain_scale_factor();
    // The factor gives a texture that covers the canvas along both sides of the frame, so a frame of
    // another shape than the canvas gets more texels than the canvas has: a vertical 9:16 frame three
    // canvases, a strip or a single pixel thousands (a 1 x 7 frame 5200 x 36400 texels, 3 GB in
    // float). The texture holds at most four canvases: beyond that the factor is lowered evenly. Such
    // a frame's pixels each span grain cells far apart either way, so what they show does not change.
    const double frame_area = double(destination->get_width()) * double(destination->get_height());
    const double most_texels = 4.0 * double(canvas_size_[0]) * double(canvas_size_[1]);
    // With a 1920 x 1080 canvas shown whole, a 120 x 1080 frame has a factor of 16 and would need
    // 1920 x 17280 texels. The limit is 8294400 texels, so the factor becomes sqrt(8294400 /
    // 129600) = 8 and the texture 960 x 8640, before the device's limit on each side.
    if (frame_area * factor * factor > most_texels)
        factor = static_cast<float>(std::sqrt(most_texels / frame_area));
    desc.width = static_cast<std::size_t>(
        std::min(static_cast<float>(destination->get_width()) * factor, static_cast<float>(limit[0])));
    desc.height = static_cast<std::size_t>(
        std::min(static_cast<float>(destination->get_height()) * factor, static_cast<float>(limit[1])));
    // The casts drop the fraction, so a canvas or window size near zero could leave a side with no
    // texels; each side keeps at least one.
    desc.width = std::max<std::size_t>(desc.width, 1);
    desc.height = std::max<std::size_t>(desc.height, 1);
    desc.pixel_format = work_pixel_format;
    desc.mem_flags = 8;
    return desc;
}

// Runs the stages in the order they depend on each other: picture into the destination, grain into
// its texture, then both together. A missing source or destination makes it return without an
// error.
void FilmGrainKernel::process()
{
    const auto& source = get_source();
    const auto& destination = get_destination();
    if (!source || !destination)
        return;
    const float radius = grain_blur_radius();
    // With a radius of 0 the picture still has to reach the destination, because the resampler
    // reads it from there. If source and destination are the same texture, it is there already.
    if (radius > 0.0f)
        soften(*this, state_.grain_options, radius, source, destination);
    else if (source != destination)
        PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    auto grain = TextureHolder::Make(get_command_queue(), grain_texture_desc(), nullptr, false);
    FilmGrainGenerator::Options options = generator_options_;
    // The format is read from the texture just made, and the one flag then selects both the
    // generator and the resampler variant, which keeps the pair matched.
    options.eight_bit = grain->get_desc().pixel_format == TextureDesc::PixelFormat::rgba8uint;
    FilmGrainGenerator(get_command_queue(), options, source, grain, get_wait_completed(), get_library_path()).process();
    impl::FilmGrainKernelImpl(get_command_queue(), state_, options.eight_bit, source, destination, grain, mask_texture_,
                              get_wait_completed(), get_library_path())
        .process();
}

ScanGrainKernel::ScanGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_scan_grain", source, destination, wait_until_completed, library_path),
      state_(state),
      canvas_size_{state.grain_options.canvas_size.width, state.grain_options.canvas_size.height}
{
    set_options(state);
}

ScanGrainKernel::~ScanGrainKernel() = default;

void ScanGrainKernel::set_options(const State& state)
{
    state_ = state;
    generator_options_ = generator_options_of(state.grain_options);
}

// Unlike grain_scale_factor, this takes the whole frame as its window and does not look at a
// viewport.
float ScanGrainKernel::scan_grain_scale_factor() const
{
    const auto& destination = get_destination();
    return canvas_factor(canvas_size_, {1.0f, 1.0f}, destination->get_width(), destination->get_height());
}

// The amount enters through range_response, so an amount position of 0 still leaves a fifth of the
// full radius. With a base of 1 and an amount position of 0.5 the radius is 1.87 * 0.57, about
// 1.07 pixels.
float ScanGrainKernel::scan_grain_blur_radius() const
{
    const states::Grain& g = state_.grain_options;
    const float base =
        range_position(triple(g.scale)) * scale_to_range(g.resolution_factor) / scan_grain_scale_factor();
    return std::max(0.0f, base) * 1.87f * range_response(triple(g.amount));
}

void ScanGrainKernel::setup(CommandEncoder& encoder)
{
    const states::Grain& g = state_.grain_options;
    const auto& destination = get_destination();
    // Measures the frame against 1920 x 1080 and takes the larger ratio, so that the grain size
    // grows with the picture: 3840 x 2160 gives 2, and a scale position of 0.5 then sends 2 * 0.5
    // * 2.4 = 2.4 to the shader.
    const float image = std::max(static_cast<float>(destination->get_width()) / 1920.0f,
                                 static_cast<float>(destination->get_height()) / 1080.0f);
    // As in the resampler, slot 0 gets the destination, which holds the softened picture by now.
    encoder.set(destination, 0);
    encoder.set(image * range_position(triple(g.scale)) * 2.4f, 2);
    encoder.set(range_response(triple(g.amount)) * 0.5f, 3);
    encoder.set(range_response(triple(g.shadows)), 4);
    encoder.set(range_response(triple(g.midtones)), 5);
    encoder.set(range_response(triple(g.highlights)), 6);
    encoder.set(generator_options_.cluster_size, 7);
    encoder.set(generator_options_.option_b, 8);
    encoder.set(generator_options_.color, 9);
    encoder.set(generator_options_.rotation, 10);
    encoder.set(RandomDraws().unit(), 11);
}

void ScanGrainKernel::process()
{
    const auto source = get_source();
    const auto destination = get_destination();
    if (!source || !destination)
        return;
    // This runs whatever the radius is, since no other step brings the picture into the
    // destination that the shader reads.
    soften(*this, state_.grain_options, scan_grain_blur_radius(), source, destination);
    Kernel::process();
}

}  // namespace vantelor
