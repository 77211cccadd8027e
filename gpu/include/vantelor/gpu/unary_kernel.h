#pragma once
// Separable per-channel filters: each colour channel is split into its own buffer at its own resolution,
// convolved horizontally and vertically with its own weights, and merged back.

#include "vantelor/gpu/channels.h"
#include "vantelor/gpu/kernel.h"

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantelor {

namespace impl {
struct UnaryKernelImpl;
}

/// A per-channel separable filter ("kernel_convolve_horizontal", "kernel_convolve_vertical"). Channels
/// without horizontal weights are neither split nor filtered: the destination takes them from the source.
/// The source may be the destination.
class UnaryKernel : public PassKernel {
public:
    /// Fills the weights of one channel (an odd count, centre in the middle; none: the channel is left
    /// alone) and returns the channel's resolution factor, 1 / 2^k.
    using WeightsFunction =
        std::function<float(int channel, std::vector<float>& weights, const std::optional<std::any>& user_data)>;

    struct Options {
        WeightsFunction horizontal;
        WeightsFunction vertical;
        /// Handed to both functions; without it no weights are built.
        std::optional<std::any> user_data;
        /// Every weight is multiplied by it before upload.
        float weight_factor = 1.0f;
        /// Edge handling of the convolutions: 0 mirrors, any other value clamps.
        int mode = 0;
    };

    UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const Options& options,
                const ChannelOptions& channel_options, bool wait_until_completed, const std::string& library_path);
    ~UnaryKernel() override;

    using Kernel::process;
    /// Filters the source into the destination; nothing happens without a source, and a source needs a
    /// destination.
    void process() override;

    /// Replace the options or their user data and rebuild the weights.
    virtual void set_options(const Options& options);
    virtual const Options& get_options() const;
    virtual Options& get_options();
    virtual void set_user_data(const std::optional<std::any>& user_data);

    /// Options of the split; the merge takes them with the direction mirrored (0 and 1 swapped, others 2).
    void set_channel_options(const ChannelOptions& options);

private:
    void build_weights();

    std::shared_ptr<impl::UnaryKernelImpl> impl_;
};

/// The user data of a Gaussian blur: per-channel radii, the relative level of the Gaussian at which the
/// kernel is cut, and the largest radius blurred at full resolution (a wider channel is blurred at half the
/// resolution, or a quarter, and so on, and enlarged back bilinearly).
struct GaussianBlurOptions {
    std::array<float, 4> radius{};
    float accuracy = 0.001f;
    float max_radius = 17.0f;
};

/// The user data of the optical resolution: per-channel spline radii.
struct DeresolutionOptions {
    std::array<float, 4> radius{};
};

/// Gaussian blur per channel; channels with a radius above the options' largest (17 unless set) are blurred
/// at a reduced resolution, channels of radius 0 are left alone.
class GaussianBlur : public UnaryKernel {
public:
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                 const ChannelOptions& channel_options, int mode, float accuracy, bool wait_until_completed,
                 const std::string& library_path);
    /// Radii (radius, radius, radius, 0).
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, float radius, const ChannelOptions& channel_options,
                 int mode, float accuracy, bool wait_until_completed, const std::string& library_path);

    /// New radii and the largest radius blurred at full resolution; the accuracy stays.
    void set_radius(const std::array<float, 4>& radius, float max_radius = 17.0f);
};

/// Spline blur per channel at full resolution, the film's optical resolution; radius 0 keeps a channel
/// as it is (it is still split and merged).
class OpticalResolution : public UnaryKernel {
public:
    OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, const std::array<float, 4>& radius,
                      const ChannelOptions& channel_options, int mode, bool wait_until_completed,
                      const std::string& library_path);
    OpticalResolution(const void* command_queue, const std::array<float, 4>& radius,
                      const ChannelOptions& channel_options, int mode, bool wait_until_completed,
                      const std::string& library_path);
    /// Radii (radius, radius, radius, 0).
    OpticalResolution(const void* command_queue, float radius, const ChannelOptions& channel_options, int mode,
                      bool wait_until_completed, const std::string& library_path);
};

}  // namespace vantelor
