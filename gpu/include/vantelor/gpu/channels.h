#pragma once
// An image split into one linear float buffer per colour channel, each at a resolution of its own, and the
// kernels that split a texture into such buffers and merge them back.

#include "vantelor/gpu/kernel.h"

#include <vantelor/math/vector.h>
#include <vantelor/math/words.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace vantelor {

class MemoryHolder;

/// Channel size factors: width = floor(image width x x), height = floor(image height x y), at least 1 for a
/// non-empty image.
struct ChannelScale {
    float x = 1.0f;
    float y = 1.0f;
};

class ChannelsHolder;

/// An image size and the factors of its four channels (red, green, blue, alpha).
struct ChannelsDesc {
    std::size_t width = 0;
    std::size_t height = 0;
    std::array<ChannelScale, 4> scale{};

    /// ChannelsHolder::Make with this description.
    std::shared_ptr<ChannelsHolder> make(const void* command_queue, const std::array<bool, 4>& mask) const;
};

/// Per-channel parameters of the split and the merge. When a channel's flag reaches a kernel, the split
/// with `direction` 0 stores the channel through a log curve of strength `values_a` and the merge with
/// direction 1 undoes it (other directions store values as they are); the merge multiplies the channel
/// by `values_b`. `kind` is handed to both kernels unchanged.
struct ChannelOptions {
    int kind = 0;
    math::float4 values_a{0.0f, 0.0f, 0.0f, 0.0f};
    math::float4 values_b{1.0f, 1.0f, 1.0f, 1.0f};
    math::uint4 flags{0u, 0u, 0u, 0u};
    int direction = 2;
    bool flags_on_split = true;
    bool flags_on_merge = true;
};

/// Four per-channel device buffers of one float per pixel, sized by the channels' own factors; channels
/// outside the mask, or of an empty image, have none. Channel indices of 4 or more throw
/// std::out_of_range.
class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
public:
    static std::shared_ptr<ChannelsHolder> Make(const void* command_queue, const ChannelsDesc& desc,
                                                const std::array<bool, 4>& mask);

    virtual std::size_t get_width(int channel) const = 0;
    virtual std::size_t get_height(int channel) const = 0;
    virtual ChannelScale get_scale(int channel) const = 0;
    /// The full-size description the holder was made from.
    virtual ChannelsDesc get_desc() const = 0;
    virtual const std::shared_ptr<MemoryHolder>& get_memory(int channel) const = 0;
    virtual std::shared_ptr<MemoryHolder>& get_memory(int channel) = 0;
    virtual std::size_t get_count() const = 0;
    virtual ~ChannelsHolder() = default;
};

namespace impl {
struct ChannelsInputImpl;
struct ChannelsOutputImpl;
}  // namespace impl

/// Splits its source into per-channel buffers ("image_to_one_channel"), each buffer pixel the average of
/// the image area it covers; a channel narrower than the image is averaged along y by that kernel and then
/// along x ("narrow_one_channel"). The holder is made on the first run and kept while the source keeps its
/// size.
class ChannelsInput : public Kernel {
public:
    ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const ChannelOptions& options, std::array<ChannelScale, 4> scales, const std::array<bool, 4>& mask,
                  bool wait_until_completed, const std::string& library_path);
    ~ChannelsInput() override;

    using Kernel::process;
    /// Splits the source; it must be set.
    void process() override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    /// The input has no destination: whatever it is given, none is stored.
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

    virtual void set_channel_options(const ChannelOptions& options);
    virtual const ChannelOptions& get_channel_options() const;

    /// The buffers of the last run; empty before the first.
    const std::shared_ptr<ChannelsHolder>& get_channels() const;

private:
    std::shared_ptr<impl::ChannelsInputImpl> impl_;
};

/// Writes each buffer of a holder into its channel of the destination ("one_channel_to_image"), upsampling
/// reduced channels bilinearly; channels without a buffer keep the destination's values.
class ChannelsOutput : public Kernel {
public:
    ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                   const std::shared_ptr<ChannelsHolder>& holder, const ChannelOptions& options,
                   bool wait_until_completed, const std::string& library_path);
    ~ChannelsOutput() override;

    using Kernel::process;
    /// Merges the holder's buffers; the destination and the holder must be set.
    void process() override;
    /// The output has no source: whatever it is given, none is stored.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;

    virtual void set_channel_options(const ChannelOptions& options);
    virtual void set_channels(const std::shared_ptr<ChannelsHolder>& holder);
    virtual const ChannelOptions& get_channel_options() const;

private:
    std::shared_ptr<impl::ChannelsOutputImpl> impl_;
};

}  // namespace vantelor
