/*
 * Filters each colour channel on its own with separable weights. A run splits the source into
 * channel buffers, convolves each horizontally into an intermediate buffer and vertically back,
 * then merges the buffers into the destination. The weights come from callbacks that read the user
 * data in the options; they are built on construction, after a change through the setters for
 * options or user data, and again during each run. The Gaussian and spline filters add only their
 * callback and its user data.
 */
#include "vantelor/gpu/unary_kernel.h"

#include "vantelor/gpu/blur_weights.h"
#include "vantelor/gpu/memory.h"

#include <stdexcept>

namespace vantelor {

namespace impl {

/// A convolution function on the kernel's queue, with its wait flag and module.
inline std::shared_ptr<vantelor::Function> function_of(const vantelor::UnaryKernel& owner, const char* name,
                                                       const std::string& library_path)
{
    return std::make_shared<vantelor::Function>(owner.get_command_queue(), name, owner.get_wait_completed(),
                                                library_path);
}

// State behind UnaryKernel. Options, weights, scales and mask last from run to run, while input,
// output and intermediate are filled by process() and released before it returns normally.
struct UnaryKernelImpl {
    // The owner is still being constructed here, with only its PassKernel base complete. Its queue
    // and wait flag can be read, but its impl_ is not yet set.
    UnaryKernelImpl(const vantelor::UnaryKernel& owner, const vantelor::UnaryKernel::Options& options,
                    const ChannelOptions& channel_options, const std::string& library_path)
        : options(options),
          channel_options(channel_options),
          library_path(library_path),
          horizontal_function(function_of(owner, "kernel_convolve_horizontal", library_path)),
          vertical_function(function_of(owner, "kernel_convolve_vertical", library_path))
    {}

    vantelor::UnaryKernel::Options options;
    ChannelOptions channel_options;
    // A null entry means the channel has no horizontal weights, and process() then leaves that
    // channel unfiltered.
    std::array<std::shared_ptr<MemoryHolder>, 4> horizontal_weights;
    std::array<int, 4> horizontal_sizes{};
    std::array<int, 4> vertical_sizes{};
    std::array<std::shared_ptr<MemoryHolder>, 4> vertical_weights;
    std::shared_ptr<ChannelsInput> input;
    std::shared_ptr<ChannelsOutput> output;
    std::shared_ptr<vantelor::ChannelsHolder> intermediate;
    // Factors returned by the weight callbacks, x from the horizontal one and y from the vertical
    // one, handed to the split of the source.
    std::array<ChannelScale, 4> scales{};
    std::array<bool, 4> mask{};
    std::string library_path;
    std::shared_ptr<vantelor::Function> horizontal_function;
    std::shared_ptr<vantelor::Function> vertical_function;
};

}  // namespace impl

namespace {

/// Weights of one channel and one direction, multiplied by the factor and uploaded; the channel's factor.
float channel_weights(const UnaryKernel::WeightsFunction& function, int channel, const UnaryKernel::Options& options,
                      const void* command_queue, std::shared_ptr<MemoryHolder>& buffer, int& size)
{
    // An empty result means no filtering: the buffer is dropped and the factor becomes 1, whatever
    // the callback returned. Otherwise weights of 0.25, 0.5, 0.25 with a weight_factor of 2 are
    // uploaded as 0.5, 1, 0.5 with size 3, and the callback's factor is returned unchanged.
    std::vector<float> weights;
    const float factor = function(channel, weights, options.user_data);
    size = static_cast<int>(weights.size());
    if (weights.empty()) {
        buffer.reset();
        return 1.0f;
    }
    for (float& w : weights)
        w *= options.weight_factor;
    buffer = MemoryHolder::Make(command_queue, weights.data(), weights.size() * sizeof(float), 1);
    return factor;
}

// Swaps 0 and 1 and maps every other value to 2, so applying it twice restores 0, 1 or 2.
int mirrored_direction(int direction)
{
    return direction == 0 ? 1 : direction == 1 ? 0 : 2;
}

/// The Gaussian weights of a channel's radius.
float gaussian_function(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data)
{
    // Weights left empty tell channel_weights to skip the channel. The cast below throws
    // std::bad_any_cast when the user data holds another type, so this callback must be paired
    // with GaussianBlurOptions.
    weights.clear();
    if (!user_data)
        return 1.0f;
    const auto& options = std::any_cast<const GaussianBlurOptions&>(*user_data);
    return gaussian_blur_weights(options.radius[static_cast<std::size_t>(channel)], options.accuracy, weights,
                                 options.max_radius);
}

/// The spline weights of a channel's radius, always at full resolution.
float spline_function(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data)
{
    // Pairs with DeresolutionOptions in the same way; any other type in the user data makes the
    // cast throw.
    weights.clear();
    if (user_data) {
        const auto& options = std::any_cast<const DeresolutionOptions&>(*user_data);
        spline_weights(options.radius[static_cast<std::size_t>(channel)], weights);
    }
    return 1.0f;
}

// Both directions share one callback, so a channel gets the same weights across and down.
UnaryKernel::Options options_of(const UnaryKernel::WeightsFunction& function, std::any user_data, int mode)
{
    UnaryKernel::Options options;
    options.horizontal = function;
    options.vertical = function;
    options.user_data = std::move(user_data);
    options.weight_factor = 1.0f;
    options.mode = mode;
    return options;
}

}  // namespace

UnaryKernel::UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelOptions& channel_options, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::UnaryKernelImpl>(*this, options, channel_options, library_path))
{
    // Runs in the body because it works through impl_, which must exist first. The textures may
    // still be null at this point, since building weights needs only the queue.
    build_weights();
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::build_weights()
{
    impl::UnaryKernelImpl& k = *impl_;
    // Without user data nothing is rebuilt, and the weights, scales and mask of the last build
    // stay in force.
    if (!k.options.user_data)
        return;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<std::size_t>(i);
        if (k.options.horizontal) {
            k.scales[c].x = channel_weights(k.options.horizontal, i, k.options, get_command_queue(),
                                            k.horizontal_weights[c], k.horizontal_sizes[c]);
            // The mask follows the horizontal weights alone, and the convolution loop in process()
            // skips channels by the same test, so the two must be changed together.
            k.mask[c] = k.horizontal_weights[c] != nullptr;
        }
        if (k.options.vertical)
            k.scales[c].y = channel_weights(k.options.vertical, i, k.options, get_command_queue(),
                                            k.vertical_weights[c], k.vertical_sizes[c]);
    }
}

void UnaryKernel::set_options(const Options& options)
{
    impl_->options = options;
    build_weights();
}

const UnaryKernel::Options& UnaryKernel::get_options() const
{
    return impl_->options;
}

// Writing through this reference rebuilds nothing by itself, unlike set_options and set_user_data,
// which call build_weights at once.
UnaryKernel::Options& UnaryKernel::get_options()
{
    return impl_->options;
}

void UnaryKernel::set_user_data(const std::optional<std::any>& user_data)
{
    impl_->options.user_data = user_data;
    build_weights();
}

void UnaryKernel::set_channel_options(const ChannelOptions& options)
{
    // No rebuild is needed, as the weights do not depend on these options; process() reads them
    // for both the split and the merge.
    impl_->channel_options = options;
}

void UnaryKernel::process()
{
    impl::UnaryKernelImpl& k = *impl_;
    const auto& source = get_source();
    // A null source makes the run a silent no-op, which lets a filter be constructed before its
    // textures are known. A source without a destination is an error instead.
    if (!source)
        return;
    if (!get_destination())
        throw std::invalid_argument("per-channel filter needs a destination texture");
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();

    k.input = std::make_shared<ChannelsInput>(queue, source, k.channel_options, k.scales, k.mask, wait, k.library_path);
    k.input->process();
    const auto holder = k.input->get_channels();
    // Takes the same description and mask as the split channels, so that each filtered channel has
    // a matching buffer for the horizontal result.
    k.intermediate = vantelor::ChannelsHolder::Make(queue, holder->get_desc(), k.mask);
    build_weights();

    // Runs one direction for one channel. The grid is the size passed in, and the count must
    // belong to the weights buffer given with it.
    const auto convolve = [&](Function& function, const std::shared_ptr<MemoryHolder>& from,
                              const std::shared_ptr<MemoryHolder>& to, std::size_t width, std::size_t height,
                              const std::shared_ptr<MemoryHolder>& weights, int count, int channel) {
        function.execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(to, 1);
            encoder.set(static_cast<int>(width), 2);
            encoder.set(static_cast<int>(height), 3);
            encoder.set(weights, 4);
            encoder.set(count, 5);
            encoder.set(k.options.mode, 6);
            encoder.set(channel, 7);
            return CommandEncoder::Size{width, height, 1};
        });
    };
    for (int i = 0; i < static_cast<int>(holder->get_count()); ++i) {
        const auto c = static_cast<std::size_t>(i);
        if (!k.horizontal_weights[c])
            continue;
        const auto& channel = holder->get_memory(i);
        const auto& between = k.intermediate->get_memory(i);
        if (!channel || !between)
            continue;
        convolve(*k.horizontal_function, channel, between, k.intermediate->get_width(i), k.intermediate->get_height(i),
                 k.horizontal_weights[c], k.horizontal_sizes[c], i);
        // The vertical pass writes back into the buffer the channel came from, because the merge
        // below reads the holder and never the intermediate.
        if (k.vertical_weights[c])
            convolve(*k.vertical_function, between, channel, holder->get_width(i), holder->get_height(i),
                     k.vertical_weights[c], k.vertical_sizes[c], i);
    }
    k.intermediate.reset();

    // Channels without buffers are not merged: they are copied from the source first, so every channel of
    // the destination is written (in place they already hold the source).
    bool every_channel_merged = true;
    for (int i = 0; i < static_cast<int>(holder->get_count()); ++i)
        every_channel_merged = every_channel_merged && holder->get_memory(i) != nullptr;
    // The base version is named explicitly, since a plain process() would call this method again.
    // It must run before the merge, or the copy would overwrite the filtered channels.
    if (!every_channel_merged && source != get_destination())
        PassKernel::process();

    // The direction is mirrored on a copy; changing the stored options would make the next run
    // split the source with the swapped direction.
    ChannelOptions merge = k.channel_options;
    merge.direction = mirrored_direction(merge.direction);
    k.output = std::make_shared<ChannelsOutput>(queue, get_destination(), holder, merge, wait, k.library_path);
    k.output->process();
    // Drops the split and merge objects so that they do not outlive the run; the local holder
    // keeps the channel buffers until the method returns.
    k.input.reset();
    k.output.reset();
}

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                           const ChannelOptions& channel_options, int mode, float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : UnaryKernel(command_queue, source, destination,
                  options_of(gaussian_function, GaussianBlurOptions{radius, accuracy}, mode), channel_options,
                  wait_until_completed, library_path)
{}

// One radius serves the first three channels and the fourth gets 0: a radius of 4 becomes 4, 4, 4,
// 0.
GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelOptions& channel_options, int mode, float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, {radius, radius, radius, 0.0f}, channel_options, mode, accuracy,
                   wait_until_completed, library_path)
{}

// Starts from the current options, so callbacks, mode and accuracy survive while both radius and
// max_radius are replaced. Without user data it starts from a default GaussianBlurOptions. Going
// through set_options rebuilds the weights immediately.
void GaussianBlur::set_radius(const std::array<float, 4>& radius, float max_radius)
{
    Options options = get_options();
    GaussianBlurOptions blur;
    if (options.user_data)
        blur = std::any_cast<const GaussianBlurOptions&>(*options.user_data);
    blur.radius = radius;
    blur.max_radius = max_radius;
    options.user_data = blur;
    set_options(options);
}

OpticalResolution::OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const std::array<float, 4>& radius, const ChannelOptions& channel_options,
                                     int mode, bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, options_of(spline_function, DeresolutionOptions{radius}, mode),
                  channel_options, wait_until_completed, library_path)
{}

// Builds the weights with no textures attached; process() returns without doing anything until a
// source has been set.
OpticalResolution::OpticalResolution(const void* command_queue, const std::array<float, 4>& radius,
                                     const ChannelOptions& channel_options, int mode, bool wait_until_completed,
                                     const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, radius, channel_options, mode, wait_until_completed,
                        library_path)
{}

// Spreads one radius over the first three channels and gives the fourth 0, as the Gaussian filter
// does.
OpticalResolution::OpticalResolution(const void* command_queue, float radius, const ChannelOptions& channel_options,
                                     int mode, bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, {radius, radius, radius, 0.0f}, channel_options, mode, wait_until_completed,
                        library_path)
{}

}  // namespace vantelor
