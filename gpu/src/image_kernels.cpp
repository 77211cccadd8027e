/*
 * Runs edge detection, morphology, blending and a geometric transform as GPU kernels. Edge
 * detection, morphology and the transform replace process() with their own chain of passes, in
 * which each execute call binds textures and values by index and returns the extent to launch
 * over. Blending keeps the base process() and only adds its arguments in setup(). Intermediate
 * textures are created anew on each call, while radii, options and blend settings live in the
 * kernel object, so one object can be run again with other textures.
 */
#include "vantelor/gpu/image_kernels.h"

#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <stdexcept>

namespace vantelor {

namespace {

// Runs before anything is allocated or launched, because the callers dereference the textures
// right afterwards. The text in `what` opens the exception message. The transform does not use it,
// since a missing destination is no error there.
void require_textures(const Kernel& kernel, const char* what)
{
    if (!kernel.get_source() || !kernel.get_destination())
        throw std::invalid_argument(std::string(what) + " needs a source and a destination texture");
}

// Copies the whole description and changes only the pixel format, so the new texture keeps the
// size and type of the given one. Half floats hold fractions between passes that an 8-bit format
// would round away. The texture must not be null.
TextureDesc half_desc_of(const std::shared_ptr<TextureHolder>& texture)
{
    TextureDesc desc = texture->get_desc();
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    return desc;
}

}  // namespace

// ---- Edges ------------------------------------------------------------------------------------------------

EdgesDetector::EdgesDetector(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed, library_path),
      options_(options)
{}

// Four steps: blur the source, derive edges from the blurred copy, smooth the edges, then resample
// them into the destination. Everything before the last step works at the source's size, so the
// destination may have another size.
void EdgesDetector::process()
{
    require_textures(*this, "edge detection");
    const auto& source = get_source();
    const void* queue = get_command_queue();
    const auto edges = TextureHolder::Make(queue, half_desc_of(source), nullptr, false);
    // Created without textures because it serves twice: each process call below supplies its own
    // pair, and the radius is changed in between.
    FastBlur blur(queue, nullptr, nullptr, blur_radius(options_), 0, get_wait_completed(), get_library_path());
    {
        // Two-dimensional whatever its height: a one-row texture would be a one-dimensional one, whose
        // argument the edge kernel cannot read.
        TextureDesc blurred_desc;
        blurred_desc.width = source->get_width();
        blurred_desc.height = source->get_height();
        blurred_desc.pixel_format = default_texture_format_2d;
        const auto blurred = blurred_desc.make(queue, nullptr);
        blur.process(source, blurred);
        // The arguments are bound by hand here instead of by the base process(), since this pass
        // writes to `edges` and not to the kernel's own destination.
        execute([&](CommandEncoder& encoder) {
            encoder.set(blurred, 0);
            encoder.set(edges, 1);
            encoder.set(options_.edge_a, 2);
            encoder.set(options_.edge_b, 3);
            return texture_size(edges);
        });
    }
    // The new radius must be set before the second run, which would otherwise repeat the radius
    // used on the source.
    blur.set_radius(options_.smoothing);
    // Source and destination are the same texture here, so the smoothed edges replace the raw
    // ones.
    blur.process(edges, edges);
    ResampleKernel(queue, edges, get_destination(), 0, get_wait_completed(), get_library_path()).process();
}

// ---- Morphology -------------------------------------------------------------------------------------------

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius,
                         std::uint64_t iterations, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      radius_(radius),
      iterations_(iterations)
{}

// Splits the square neighbourhood into a horizontal and a vertical pass per iteration. With two
// iterations the data goes source, scratch, destination, scratch, destination. With zero
// iterations no pass runs and the destination keeps its old content.
void MorphKernel::process()
{
    require_textures(*this, "morphology");
    const auto& destination = get_destination();
    TextureDesc desc = half_desc_of(destination);
    desc.mem_flags = 8;
    // Sized like the destination, not the source, because the result of the horizontal pass feeds
    // a vertical pass that covers the destination.
    const auto scratch = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
    // One directional pass. It launches over the texture it writes, and `direction` is the only
    // value that differs between the two passes of an iteration.
    const auto pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                          math::int2 direction) {
        execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(to, 1);
            encoder.set(static_cast<int>(radius_), 2);
            encoder.set(direction, 3);
            return texture_size(to);
        });
    };
    std::shared_ptr<TextureHolder> input = get_source();
    for (std::uint64_t i = 0; i < iterations_; ++i) {
        pass(input, scratch, math::int2{{1, 0}});
        pass(scratch, destination, math::int2{{0, 1}});
        // Later iterations build on the previous result, so the source is read only in the first
        // pass. Going through the scratch texture keeps a pass from reading the texture it writes.
        input = destination;
    }
}

// Dilation, erosion and the saturation average share the pass sequence of MorphKernel and differ
// only in the GPU function they name.
DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius,
                           std::uint64_t iterations, bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, radius, iterations, wait_until_completed,
                  library_path)
{}

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius,
                         std::uint64_t iterations, bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, radius, iterations, wait_until_completed,
                  library_path)
{}

SaturationAverage::SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, std::uint64_t radius,
                                     std::uint64_t iterations, bool wait_until_completed,
                                     const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, radius, iterations,
                  wait_until_completed, library_path)
{}

// ---- Blend ------------------------------------------------------------------------------------------------

BlendKernel::BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay, const std::shared_ptr<TextureHolder>& mask,
                         float opacity, int mode, int option, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed, library_path),
      overlay_(overlay),
      mask_(mask),
      opacity_(opacity),
      mode_(mode),
      option_(option)
{
    // Without a mask, a single white texel takes its place, so argument 7 can still be bound. The
    // four floats of `white` match the one rgba32float texel exactly.
    if (!mask_) {
        TextureDesc desc;
        desc.width = desc.height = desc.depth = 1;
        desc.channels = 4;
        desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        desc.type = TextureDesc::Type::texture_2d;
        desc.mem_flags = 1;
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        mask_ = TextureHolder::Make(command_queue, desc, white, false);
    }
}

// Called from the base process() after it has bound source and destination at 0 and 1, which is
// why the numbering starts at 2. Both textures must be present, or those first indices shift.
void BlendKernel::setup(CommandEncoder& encoder)
{
    // The GPU function reads all eight arguments: launching it with the overlay's half unbound would
    // hand it whatever the encoder held.
    if (!overlay_)
        throw std::logic_error("blend kernel needs an overlay texture");
    encoder.set(overlay_, 2);
    // Tells the GPU function whether a mask texture is held; the white substitute from the
    // constructor counts as one.
    encoder.set(mask_ != nullptr, 3);
    encoder.set(opacity_, 4);
    encoder.set(mode_, 5);
    encoder.set(option_, 6);
    if (mask_)
        encoder.set(mask_, 7);
    // Comes last so that a setup handler can still replace arguments bound above.
    Kernel::setup(encoder);
}

// ---- Transform --------------------------------------------------------------------------------------------

TransformKernel::TransformKernel(const void* command_queue, Options options,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_transformation", source, destination, wait_until_completed, library_path),
      options_(options)
{}

// A missing destination means there is nothing to produce and returns quietly, even when the
// source is missing too; only a destination without a source throws.
void TransformKernel::process()
{
    const auto& destination = get_destination();
    if (!destination)
        return;
    if (!get_source())
        throw std::invalid_argument("transform needs a source texture");
    // Writing to a scratch texture lets source and destination be the same texture: the kernel
    // reads unchanged pixels throughout, and the result is copied over afterwards.
    const auto scratch = TextureHolder::Make(get_command_queue(), destination->get_desc(), nullptr, false);
    execute([&](CommandEncoder& encoder) {
        encoder.set(get_source(), 0);
        encoder.set(scratch, 1);
        encoder.set(options_.scale_x, 2);
        encoder.set(options_.scale_y, 3);
        encoder.set(options_.offset_x, 4);
        encoder.set(options_.offset_y, 5);
        encoder.set(options_.angle, 6);
        return texture_size(scratch);
    });
    PassKernel(get_command_queue(), scratch, destination, get_wait_completed(), std::string()).process();
}

}  // namespace vantelor
