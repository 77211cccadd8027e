/*
 * Adds a glow around the bright parts of an image. FilmBloomKernel::process() reduces the source
 * to a working size, takes its detail and its lights from that copy, weights the lights, blurs
 * them wide and blends the result with the full-size source under a mask. The lights come from a
 * FilmBloomEmitterKernel, which runs its own chain of threshold, inverse mask, blur, brightness
 * and blend passes inside one destination texture. Passes hand data on through member textures,
 * which the setup handlers read at launch time, so the order of the passes matters.
 */
#include "vantelor/processing/kernels/film_bloom.h"

#include "vantelor/processing/gate_mask.h"
#include "vantelor/processing/viewport.h"
#include "vantelor/processing/working_size.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/image_kernels.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/transfer.h>

#include <cmath>
#include <stdexcept>

namespace vantelor {

float bloom_diffusion_x12(const states::Bloom::Emitter& bloom)
{
    return 12.0f * scale_to_range(bloom.diffusion_amount);
}

float bloom_diffusion_x36(const states::Bloom& options)
{
    // The wide blur and the emitter blur come from the same amount, so this radius is three times
    // that of bloom_diffusion_x12.
    return 36.0f * scale_to_range(options.bloom.diffusion_amount);
}

float inverse_range_weight(const std::array<float, 3>& range)
{
    // Takes {value, min, max} and falls from 1.0 at min to 0.5 at max: {25, 0, 100} gives 0.5 +
    // 0.5 * 0.75 = 0.875. The caller must pass max different from min, and a value outside the
    // range is not clamped.
    return 0.5f + 0.5f * (1.0f - (range[0] - range[1]) / (range[2] - range[1]));
}

FilmBloomInverseMask::FilmBloomInverseMask(const void* command_queue, float radius,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination)
    : Kernel(command_queue, "kernel_glowReveresedEdges", source, destination, gpu_default_wait_completed, ""),
      radius_(radius)
{
    setup_handler = [](CommandEncoder& encoder) {
        encoder.set(true, 2);
        return CommandEncoder::Size{};
    };
}

FilmBloomInverseMask::~FilmBloomInverseMask() = default;

void FilmBloomInverseMask::process()
{
    // The base pass writes the mask into the destination, and the blur then works in place on that
    // same texture, so the blur has to come second.
    Kernel::process();
    const auto& destination = get_destination();
    FastBlur(get_command_queue(), destination, destination, radius_, get_wait_completed(), get_library_path())
        .process();
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, Options options,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_glowUpperThreshold", source, destination, wait_until_completed, library_path),
      options_(options)
{
    // A kernel may be built without a source; the mask texture is then left null and process()
    // makes it once the source is known.
    if (source)
        inverse_mask_texture_ = TextureHolder::Make(command_queue, source->get_desc(), nullptr, false);
    // The mask kernel reads this kernel's destination, not its source: it works on the output of
    // the threshold pass.
    inverse_mask_ = std::make_shared<FilmBloomInverseMask>(command_queue, options.inverse_mask_radius, destination,
                                                           inverse_mask_texture_);
    brightness_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_glowBrightness", destination, destination,
                                                  wait_until_completed, library_path);
    blend_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_glowBlendInverseMask", destination, destination,
                                             wait_until_completed, library_path);
    // The handlers capture this and read the members at launch, so the object must stay at its
    // address for as long as these two kernels can run.
    brightness_kernel_->setup_handler = [this](CommandEncoder& encoder) {
        // The shader gets two and a half times the option: a brightness of 0.4 arrives as 1.0.
        encoder.set(options_.brightness * 2.5f, 2);
        return CommandEncoder::Size{};
    };
    blend_kernel_->setup_handler = [this](CommandEncoder& encoder) {
        // Read through the member at launch, so a texture replaced by process() is picked up
        // without touching the handler.
        encoder.set(inverse_mask_texture_, 2);
        return CommandEncoder::Size{};
    };
}

FilmBloomEmitterKernel::~FilmBloomEmitterKernel() = default;

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder)
{
    encoder.set(options_.threshold, 2);
    encoder.set(options_.falloff, 3);
}

void FilmBloomEmitterKernel::process()
{
    const auto& source = get_source();
    const auto& destination = get_destination();
    if (!source || !destination)
        throw std::invalid_argument("bloom emitter needs a source and a destination texture");
    // The mask has to match the source's descriptor. When it is replaced, the mask kernel needs
    // the new texture as well, since it was built with the former one.
    if (!inverse_mask_texture_ || !(inverse_mask_texture_->get_desc() == source->get_desc())) {
        inverse_mask_texture_ = TextureHolder::Make(get_command_queue(), source->get_desc(), nullptr, false);
        inverse_mask_->set_destination(inverse_mask_texture_);
    }
    // The threshold pass fills the destination, and the inverse mask must be taken from it before
    // the blur below overwrites that picture. Brightness and mask blend then work in place on the
    // blurred lights.
    Kernel::process();
    inverse_mask_->process(destination, inverse_mask_texture_);
    FastBlur(get_command_queue(), destination, destination, options_.blur_radius, get_wait_completed(),
             get_library_path())
        .process();
    brightness_kernel_->process(destination, destination);
    blend_kernel_->process(destination, destination);
}

FilmBloomKernel::FilmBloomKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, 3, gpu_default_wait_completed, ""),
      state_(state),
      destination_texture_(destination),
      mask_blender_(std::make_shared<Kernel>(command_queue, "kernel_glowMaskBlender", nullptr, nullptr,
                                             wait_until_completed, library_path)),
      glow_blender_(std::make_shared<Kernel>(command_queue, "kernel_glowBlender", nullptr, nullptr,
                                             wait_until_completed, library_path))
{
    // Both handlers look up the member textures when the blender launches, so process() must have
    // filled them by then.
    mask_blender_->setup_handler = [this](CommandEncoder& encoder) {
        encoder.set(edges_texture_, 2);
        return CommandEncoder::Size{};
    };
    glow_blender_->setup_handler = [this](CommandEncoder& encoder) {
        const states::Bloom& b = state_.bloom_options;
        // The full-size source goes in as an extra input, because slot 0 of this blend is taken by
        // the small blurred glow.
        encoder.set(get_source(), 2);
        encoder.set(emission_texture_, 3);
        encoder.set(b.mask_view.mode, 4);
        encoder.set(scale_to_range(b.lights_mask_level), 5);
        encoder.set(scale_to_range(b.impact), 6);
        encoder.set(scale_to_range(b.saturation), 7);
        encoder.set(mask_texture_, 8);
        return CommandEncoder::Size{};
    };
}

FilmBloomKernel::~FilmBloomKernel() = default;

const std::shared_ptr<TextureHolder>& FilmBloomKernel::get_destination() const
{
    // The base class is built with a null destination, as its own pass writes the working texture.
    // The full-size target is kept in this class and returned here.
    return destination_texture_;
}

void FilmBloomKernel::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    destination_texture_ = destination;
}

void FilmBloomKernel::set_options(const State& state)
{
    state_ = state;
}

void FilmBloomKernel::set_mask_texture(const std::shared_ptr<TextureHolder>& mask)
{
    // A null mask is accepted: the next process() then builds an open gate mask in its place.
    mask_texture_ = mask;
}

FilmBloomEmitterKernel::Options FilmBloomKernel::emitter_options(const states::Bloom& options)
{
    const auto& t = options.bloom.thresholds;
    const float diffusion = bloom_diffusion_x12(options.bloom);
    // Filled by position, so the order must follow the fields of Options. The edge radius is
    // multiplied by the diffusion, which makes the inverse mask widen together with the blur. An
    // upper_value halfway between min and max gives a threshold of 0.75.
    return {inverse_range_weight({t.upper_value, t.min, t.max}), diffusion,
            scale_to_range(options.bloom.brightness_amplify), options.bloom.inverse_mask.edge_radius * diffusion,
            scale_to_range(options.falloff)};
}

float FilmBloomKernel::working_lines() const
{
    float lines = state_.bloom_options.basic_size;
    // With a viewport the line count follows the ratio p3 / p4 times the region's size, taken
    // along the smaller p4 side. For a basic_size of 1000, equal p3 and p4 and a size of 0.5 on
    // that side, 500 lines remain. Without a viewport basic_size is used as it is.
    if (const auto view = processor::viewport_of(get_extra())) {
        if (view->p4[1] > view->p4[0])
            lines *= view->p3[0] / view->p4[0] * view->size[0];
        else
            lines *= view->p3[1] / view->p4[1] * view->size[1];
    }
    return lines;
}

void FilmBloomKernel::process()
{
    const auto& source = get_source();
    if (!source || !destination_texture_)
        throw std::invalid_argument("bloom needs a source and a destination texture");
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const states::Bloom& b = state_.bloom_options;

    TextureDesc desc = processor::working_desc(source->get_desc(), working_lines());
    desc.mem_flags = 8;
    // The glow and emission textures share the working size and differ from the other two in their
    // pixel format alone.
    TextureDesc glow_desc = desc;
    glow_desc.pixel_format = work_pixel_format;
    processor::keep_or_make(work_texture_, queue, desc);
    processor::keep_or_make(edges_texture_, queue, desc);
    processor::keep_or_make(glow_texture_, queue, glow_desc);
    processor::keep_or_make(emission_texture_, queue, glow_desc);

    // 1. The source reduced into the working texture by this kernel's own box average.
    execute([&](CommandEncoder& encoder) {
        // The slots are bound by hand because the target is the working texture, and the launch
        // size returned is that of the same texture.
        encoder.set(source, 0);
        encoder.set(work_texture_, 1);
        return texture_size(work_texture_);
    });
    // 2. The detail of the working image.
    EdgesDetector(queue,
                  {scale_to_range(b.edges_mask.details_radius), b.edges_mask.edge_radius, b.edges_mask.edge_width,
                   b.edges_mask.edge_strength},
                  work_texture_, edges_texture_, wait, library)
        .process();
    // 3. The lights that glow.
    FilmBloomEmitterKernel(queue, emitter_options(b), work_texture_, emission_texture_, wait, library).process();
    // 4-5. Weighted towards detail and blurred wide.
    mask_blender_->process(emission_texture_, work_texture_);
    // By now work_texture_ holds the weighted lights: the mask blender wrote over the reduced
    // source, which is possible because the edges and the emission were already taken from it.
    FastBlur(queue, work_texture_, glow_texture_, bloom_diffusion_x36(b), wait, library).process();
    // 6. Added to the full-size frame, inside the gate.
    if (!mask_texture_)
        mask_texture_ = processor::make_open_gate_mask(queue, source->get_desc());
    // The handler binds the emission texture and the mask for this launch, so neither may be
    // released before it.
    glow_blender_->process(glow_texture_, destination_texture_);
    // 7.
    work_texture_.reset();
    glow_texture_.reset();
    edges_texture_.reset();
    emission_texture_.reset();
}

}  // namespace vantelor
