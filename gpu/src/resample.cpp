/*
 * Scales textures with a chosen resampling kernel and blurs them by running one line kernel twice,
 * across and then down. Setting a radius turns it into weight and offset buffers plus a scale, and
 * a later process() works from that stored state. When the scale exceeds one, the frame is
 * averaged down, both line passes run at the smaller size, and the result is stretched over the
 * destination. A zero radius skips all this and passes the source through.
 */
#include "vantelor/gpu/resample.h"

#include "vantelor/gpu/blur_weights.h"
#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <math.h>

#include <algorithm>
#include <stdexcept>

namespace vantelor {

namespace {

// The range check must come before the lookup, since the mode indexes the array directly. The
// names are static, so the returned reference stays valid after the call.
const std::string& resample_kernel_name(int mode)
{
    static const std::string names[] = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                        "kernel_box_average"};
    if (mode < 0 || mode > 3)
        throw std::invalid_argument("resample mode must be 0 to 3");
    return names[mode];
}

int checked_blur_mode(int mode)
{
    if (mode != 0 && mode != 1)
        throw std::invalid_argument("fast blur mode must be 0 or 1");
    return mode;
}

std::shared_ptr<MemoryHolder> upload(const void* command_queue, const std::vector<float>& values)
{
    return MemoryHolder::Make(command_queue, values.data(), values.size() * sizeof(float), 1);
}

}  // namespace

ResampleKernel::ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, resample_kernel_name(mode), source, destination, wait_until_completed, library_path)
{}

// The mode is checked while members are initialised, because set_radius in the body already needs
// mode_ to work out the weights.
FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, int mode, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed, library_path),
      mode_(checked_blur_mode(mode))
{
    set_radius(radius);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, 0, wait_until_completed, library_path)
{}

FastBlur::~FastBlur() = default;

// Scale, weights, offsets and count come from one set of pairs and must change together: the line
// passes get both buffers with a single count, at a size derived from the scale.
void FastBlur::set_radius(float radius)
{
    BlurPairs pairs = fast_blur_pairs(radius, mode_, max_radius_);
    // Both buffers first: a failed upload leaves the previous table whole.
    auto weights = upload(get_command_queue(), pairs.weights);
    auto offsets = upload(get_command_queue(), pairs.offsets);
    radius_.fill(radius);
    options_.scale = pairs.scale;
    options_.weights = std::move(weights);
    options_.offsets = std::move(offsets);
    options_.count = static_cast<int>(pairs.weights.size());
}

void FastBlur::process()
{
    fast_process(get_source(), get_destination(), options_);
}

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination, const Options& options)
{
    if (!source || !destination)
        throw std::invalid_argument("fast blur needs a source and a destination texture");
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    // The test looks at the radius stored by set_radius, not at the options passed in, and needs
    // all four entries to be zero.
    if (radius_[0] == 0.0f && radius_[1] == 0.0f && radius_[2] == 0.0f && radius_[3] == 0.0f) {
        PassKernel(get_command_queue(), source, destination, wait, library).process();
        return;
    }

    // The working size is at least one pixel: a frame smaller than the scale blurs to its mean.
    const auto reduced = [&](std::size_t size) {
        // The quotient is cut to whole pixels: 1921 pixels at scale 2 give 960.5 and become 960,
        // while 3 pixels at scale 4 give 0.75, cut to 0 and raised to 1.
        return std::max<std::size_t>(1, static_cast<std::size_t>(truncf(static_cast<float>(size) / options.scale)));
    };
    TextureDesc work = source->get_desc();
    work.width = reduced(work.width);
    work.height = reduced(work.height);
    work.pixel_format = TextureDesc::PixelFormat::rgba16float;
    work.mem_flags = 8;
    const auto t1 = TextureHolder::Make(get_command_queue(), work, nullptr, false);
    // Without a reduction the second pass writes straight into the destination. With one, t2 takes
    // the averaged frame, feeds the first pass and is then overwritten by the second, so two
    // working textures are enough.
    std::shared_ptr<TextureHolder> t2 = destination;
    std::shared_ptr<TextureHolder> input = source;
    if (options.scale > 1.0f) {
        // The reduction averages the area each working pixel covers; point sampling would alias fine
        // detail into blotches larger than the blur, which flicker in moving footage.
        t2 = TextureHolder::Make(get_command_queue(), work, nullptr, false);
        ResampleKernel(get_command_queue(), source, t2, 3, wait, library).process();
        input = t2;
    }

    const auto line_pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                               math::float2 direction) {
        execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(to, 1);
            encoder.set(options.weights, 2);
            encoder.set(options.offsets, 3);
            encoder.set(options.count, 4);
            encoder.set(direction, 5);
            return texture_size(to);
        });
    };
    line_pass(input, t1, math::float2{1.0f, 0.0f});
    line_pass(t1, t2, math::float2{0.0f, 1.0f});

    // Only a reduced blur needs this step; otherwise the second pass has already filled the
    // destination.
    if (options.scale > 1.0f)
        ResampleKernel(get_command_queue(), t2, destination, 0, wait, library).process();
}

}  // namespace vantelor
