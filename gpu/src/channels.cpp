/*
 * Splits a texture into one float buffer per colour channel, each at its own resolution, and
 * merges such buffers back into a texture. The split makes a holder of four buffer slots on its
 * first run and keeps it for as long as the source size stays the same; the merge shares that
 * holder through a pointer and writes one channel per launch. An empty slot means that the channel
 * gets no launch on either side. The split has to run before its holder is fetched, because until
 * then there is none to hand to the merge.
 */
#include "vantelor/gpu/channels.h"

#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <math.h>

#include <algorithm>
#include <stdexcept>

namespace vantelor {

namespace impl {

struct ChannelItem {
    std::array<bool, 4> mask{};
    // An entry stays empty when its channel is masked out or has no pixels; split and merge take
    // that as the sign to skip it.
    std::array<std::shared_ptr<MemoryHolder>, 4> buffers;
};

// Owns the channel buffers and fixes their sizes at construction. The full image size stays in
// desc_, the reduced sizes in channel_descs_, so both can be asked for later.
class ChannelsHolder final : public vantelor::ChannelsHolder, public vantelor::Command {
public:
    ChannelsHolder(const void* command_queue, const ChannelsDesc& desc, const std::array<bool, 4>& mask)
        : vantelor::Command(command_queue, gpu_default_wait_completed),
          desc_(desc)
    {
        item_.mask = mask;
        for (std::size_t i = 0; i < 4; ++i) {
            ChannelsDesc& c = channel_descs_[i];
            c = desc;
            // Width and height shrink by separate factors. A width of 1001 at 0.5 gives
            // floor(500.5) = 500; a width of 3 at 0.25 gives floor(0.75) = 0, which is raised to
            // 1.
            c.width = reduced(desc.width, desc.scale[i].x);
            c.height = reduced(desc.height, desc.scale[i].y);
            const std::size_t size = c.width * c.height * sizeof(float);
            // Rows lie without gaps, one float per pixel. An image without pixels gets no buffer
            // at all, not one of zero length.
            if (size > 0 && mask[i])
                item_.buffers[i] = MemoryHolder::Make(command_queue, nullptr, size, 8);
        }
    }

    std::size_t get_width(int channel) const override { return channel_descs_.at(index(channel)).width; }
    std::size_t get_height(int channel) const override { return channel_descs_.at(index(channel)).height; }
    ChannelScale get_scale(int channel) const override { return desc_.scale.at(index(channel)); }
    // Gives the full image size, not a channel's; the split compares it with a new source to
    // decide whether the buffers still fit.
    ChannelsDesc get_desc() const override { return desc_; }
    const std::shared_ptr<MemoryHolder>& get_memory(int channel) const override
    {
        return item_.buffers.at(index(channel));
    }
    // Hands out the slot itself, so a caller can put another buffer there; the width and height
    // reported for the channel do not follow.
    std::shared_ptr<MemoryHolder>& get_memory(int channel) override { return item_.buffers.at(index(channel)); }
    std::size_t get_count() const override { return 4; }

private:
    /// A side reduced by a channel's factor: floored, but never below one pixel of a non-empty image, so a
    /// small frame at a large radius still has its channel (blurred down to its mean).
    static std::size_t reduced(std::size_t size, float factor)
    {
        const auto floored = static_cast<std::size_t>(floorf(static_cast<float>(size) * factor));
        return size > 0 && floored == 0 ? 1 : floored;
    }

    /// Negative channels wrap to huge indices, which the range test refuses like any index past 3.
    static std::size_t index(int channel) { return static_cast<std::size_t>(channel); }

    ChannelItem item_;
    ChannelsDesc desc_;
    std::array<ChannelsDesc, 4> channel_descs_;
};

struct ChannelsInputImpl {
    // Width and height follow the source, while the scales stay as they were given at
    // construction.
    ChannelsDesc desc;
    std::array<bool, 4> mask{};
    // Made by process() when empty; dropped when the source goes away or changes size.
    std::shared_ptr<vantelor::ChannelsHolder> holder;
    ChannelOptions options;
    std::shared_ptr<vantelor::Function> narrow;
    std::shared_ptr<MemoryHolder> rows;  // the rows of a narrower channel averaged along y, kept for later runs
};

struct ChannelsOutputImpl {
    std::shared_ptr<vantelor::ChannelsHolder> holder;
    ChannelOptions options;
};

}  // namespace impl

namespace {

/// A channel's flag as the kernels take it: the 32-bit word when the options hand it to this kernel,
/// else a one-byte false.
void bind_flag(CommandEncoder& encoder, const ChannelOptions& options, bool handed, int channel, int index)
{
    if (handed)
        encoder.set(static_cast<std::uint32_t>(options.flags[static_cast<std::size_t>(channel)]), index);
    else
        encoder.set(false, index);
}

}  // namespace

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(const void* command_queue, const ChannelsDesc& desc,
                                                     const std::array<bool, 4>& mask)
{
    return std::make_shared<impl::ChannelsHolder>(command_queue, desc, mask);
}

std::shared_ptr<ChannelsHolder> ChannelsDesc::make(const void* command_queue, const std::array<bool, 4>& mask) const
{
    return ChannelsHolder::Make(command_queue, *this, mask);
}

ChannelsInput::ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const ChannelOptions& options, std::array<ChannelScale, 4> scales,
                             const std::array<bool, 4>& mask, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "image_to_one_channel", source, nullptr, wait_until_completed, library_path),
      impl_(std::make_shared<impl::ChannelsInputImpl>())
{
    // Only sizes are recorded here, and buffers wait for process(). Without a source the size is 0
    // x 0 until set_source() supplies one.
    impl_->desc.width = source ? source->get_width() : 0;
    impl_->desc.height = source ? source->get_height() : 0;
    impl_->desc.scale = scales;
    impl_->mask = mask;
    impl_->options = options;
}

ChannelsInput::~ChannelsInput() = default;

void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& source)
{
    Kernel::set_source(source);
    if (!source) {
        impl_->holder.reset();
        return;
    }
    impl_->desc.width = source->get_width();
    impl_->desc.height = source->get_height();
    // Buffers are reused from frame to frame while the size holds. The full sizes are compared
    // because reduced ones can hide a change: widths of 1000 and 1001 both give 500 at a factor of
    // 0.5.
    if (impl_->holder) {
        const ChannelsDesc held = impl_->holder->get_desc();
        if (held.width != impl_->desc.width || held.height != impl_->desc.height)
            impl_->holder.reset();
    }
}

// The split writes into channel buffers, so a texture passed here is ignored and the destination
// stays empty.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&)
{
    Kernel::set_destination(nullptr);
}

void ChannelsInput::set_channel_options(const ChannelOptions& options)
{
    // Takes effect at the next process(). The holder can stay, since its buffer sizes depend on
    // the scales and the mask, not on these options.
    impl_->options = options;
}

const ChannelOptions& ChannelsInput::get_channel_options() const
{
    return impl_->options;
}

const std::shared_ptr<ChannelsHolder>& ChannelsInput::get_channels() const
{
    // Empty before the first process() and again after a source of another size is set, so fetch
    // it after each run rather than keeping an old copy.
    return impl_->holder;
}

// Launches once for a channel as wide as the source and twice for a narrower one. Both launches go
// to the same queue, and the second reads the rows that the first wrote.
void ChannelsInput::process()
{
    const auto& source = get_source();
    if (!source)
        throw std::invalid_argument("channel split needs a source texture");
    if (!impl_->holder)
        impl_->holder = ChannelsHolder::Make(get_command_queue(), impl_->desc, impl_->mask);
    const auto& holder = *impl_->holder;
    const ChannelOptions& options = impl_->options;
    const int source_width = static_cast<int>(source->get_width());
    // One buffer of rows serves every narrower channel in turn, made before the first launch so that no
    // launch in flight loses it.
    std::size_t rows_needed = 0;
    // Only the width decides: a channel reduced in height alone still takes a single launch. The
    // tallest narrower channel sets the size, so a 4000 x 3000 source with channels at 0.5 and
    // 0.25 needs 4000 x 1500 floats.
    for (int i = 0; i < static_cast<int>(holder.get_count()); ++i)
        if (holder.get_memory(i) && holder.get_width(i) != source->get_width())
            rows_needed = std::max(rows_needed, holder.get_height(i));
    const std::size_t rows_size = source->get_width() * rows_needed * sizeof(float);
    // The buffer only grows; a run that needs fewer rows uses the front of the larger one.
    if (rows_size > 0 && (!impl_->rows || impl_->rows->get_length() < rows_size))
        impl_->rows = MemoryHolder::Make(get_command_queue(), nullptr, rows_size, 8);
    for (int i = 0; i < static_cast<int>(holder.get_count()); ++i) {
        const auto& buffer = holder.get_memory(i);
        if (!buffer)
            continue;
        const int width = static_cast<int>(holder.get_width(i)), height = static_cast<int>(holder.get_height(i));
        // A narrower channel is reduced in two launches, along y into rows as wide as the source and then
        // along x, the curve applied by the second.
        const bool narrower = width != source_width;
        // At full width the first launch already yields the final result, so it writes straight
        // into the channel's buffer.
        const std::shared_ptr<MemoryHolder>& rows = narrower ? impl_->rows : buffer;
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(rows, 1);
            encoder.set(source_width, 2);
            encoder.set(height, 3);
            encoder.set(i, 4);
            encoder.set(options.values_a[static_cast<std::size_t>(i)], 5);
            encoder.set(options.values_b[static_cast<std::size_t>(i)], 6);
            // In a two-launch reduction the flag is held back here and handed to the second
            // launch, so that it is not applied twice.
            bind_flag(encoder, options, options.flags_on_split && !narrower, i, 7);
            // Direction 2 keeps the curve out of the first of two launches, so the second applies
            // it to values averaged along both axes.
            encoder.set(narrower ? 2 : options.direction, 8);
            encoder.set(options.kind, 9);
            // As wide as the source but only as high as the channel, because this launch reduces
            // along y alone.
            return CommandEncoder::Size{static_cast<std::uint64_t>(source_width), static_cast<std::uint64_t>(height),
                                        1};
        });
        if (!narrower)
            continue;
        // Made when the first narrower channel turns up and then kept, so a split at full width
        // never loads this function.
        if (!impl_->narrow)
            impl_->narrow = std::make_shared<Function>(get_command_queue(), "narrow_one_channel", get_wait_completed(),
                                                       get_library_path());
        impl_->narrow->execute([&](CommandEncoder& encoder) {
            encoder.set(rows, 0);
            encoder.set(source_width, 1);
            encoder.set(buffer, 2);
            encoder.set(width, 3);
            encoder.set(height, 4);
            encoder.set(options.values_a[static_cast<std::size_t>(i)], 5);
            bind_flag(encoder, options, options.flags_on_split, i, 6);
            encoder.set(options.direction, 7);
            return CommandEncoder::Size{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 1};
        });
    }
}

ChannelsOutput::ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& holder, const ChannelOptions& options,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "one_channel_to_image", nullptr, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::ChannelsOutputImpl>(impl::ChannelsOutputImpl{holder, options}))
{}

ChannelsOutput::~ChannelsOutput() = default;

// The merge reads from channel buffers, so a texture passed here is ignored.
void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&)
{
    Kernel::set_source(nullptr);
}

void ChannelsOutput::set_channel_options(const ChannelOptions& options)
{
    impl_->options = options;
}

void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& holder)
{
    // The holder is shared, not copied. When the split has made a new one after a change of size,
    // it must be set here again, or the merge goes on reading the old buffers.
    impl_->holder = holder;
}

const ChannelOptions& ChannelsOutput::get_channel_options() const
{
    return impl_->options;
}

void ChannelsOutput::process()
{
    const auto& destination = get_destination();
    if (!destination || !impl_->holder)
        throw std::invalid_argument("channel merge needs a destination texture and channel buffers");
    const auto& holder = *impl_->holder;
    const ChannelOptions& options = impl_->options;
    for (int i = 0; i < static_cast<int>(holder.get_count()); ++i) {
        const auto& buffer = holder.get_memory(i);
        if (!buffer)
            continue;
        execute([&](CommandEncoder& encoder) {
            // The destination is the only texture bound, at both indices, so a launch has one
            // channel's buffer and what the destination already holds to work from.
            encoder.set(destination, 0);
            encoder.set(destination, 1);
            encoder.set(buffer, 2);
            // The buffer's own size goes along because it can be smaller than the launch extent.
            encoder.set(static_cast<int>(holder.get_width(i)), 3);
            encoder.set(static_cast<int>(holder.get_height(i)), 4);
            encoder.set(i, 5);
            encoder.set(options.values_a[static_cast<std::size_t>(i)], 6);
            encoder.set(options.values_b[static_cast<std::size_t>(i)], 7);
            bind_flag(encoder, options, options.flags_on_merge, i, 8);
            encoder.set(options.direction, 9);
            encoder.set(options.kind, 10);
            // The launch covers the destination's pixels, not the channel's, so a reduced channel
            // is enlarged in this same step.
            return texture_size(destination);
        });
    }
}

}  // namespace vantelor
