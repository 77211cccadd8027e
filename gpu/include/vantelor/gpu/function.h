#pragma once
// Commands work on one command queue; functions name a GPU function of the kernel module and launch it.
// The module is loaded once per queue and path, and each name looked up once per queue.

#include "vantelor/gpu/command_encoder.h"
#include "vantelor/gpu/texture_desc.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantelor {

class TextureHolder;

/// The wait-until-completed flag that the layer and the render chain pass: launches never wait.
inline constexpr bool gpu_default_wait_completed = false;

/// The pixel format of the stages' working textures (masks, layers, morphology and blur scratch).
inline constexpr TextureDesc::PixelFormat work_pixel_format = TextureDesc::PixelFormat::rgba16float;

/// Pixel formats of the textures that Command::make_texture makes.
inline constexpr TextureDesc::PixelFormat default_texture_format_1d = TextureDesc::PixelFormat::rgba32float;
inline constexpr TextureDesc::PixelFormat default_texture_format_2d = TextureDesc::PixelFormat::rgba32float;
inline constexpr TextureDesc::PixelFormat default_texture_format_3d = TextureDesc::PixelFormat::rgba32float;

namespace impl {
struct Command;
struct Function;
}  // namespace impl

class Command : public std::enable_shared_from_this<Command> {
public:
    /// Binds the queue's context; throws the CUDA error exception when it cannot be found.
    Command(const void* command_queue, bool wait_until_completed);
    virtual ~Command();

    virtual void set_wait_completed(bool wait);
    virtual bool get_wait_completed() const;
    /// {width, height, depth} limit of a texture type (0, 1 or 2) on the queue's device.
    virtual std::array<std::uint64_t, 3> get_max_texture_size(TextureDesc::Type type) const;
    /// Whether kernels on the queue's device read and write pageable host memory in place: a device that
    /// shares the host's memory.
    bool reaches_host_memory() const;

    const void* get_command_queue() const;

    /// A new uninitialised rgba32float texture with 4 channels: three-dimensional when depth is 2 or more,
    /// else two-dimensional when height is not 1, else one-dimensional.
    std::shared_ptr<TextureHolder> make_texture(std::uint64_t width, std::uint64_t height, std::uint64_t depth) const;

protected:
    std::shared_ptr<impl::Command> command_;
};

class Function : public Command {
public:
    /// Finds `kernel_name` in the module at `library_path` (the plug-in's default module when empty),
    /// loading the module into the queue's context first if needed. Throws std::runtime_error whose
    /// text ends with " module: " and the path, or " kernel: " and the name, when either is missing.
    Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
             const std::string& library_path);
    ~Function() override;

    /// The device's thread limit per block.
    virtual std::uint64_t get_block_max_size() const;
    /// The launch geometry of a texture (an empty pointer covers nothing), an extent or a given size.
    virtual CommandEncoder::ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture);
    virtual CommandEncoder::ComputeSize ask_compute_size(const CommandEncoder::Size& size);
    virtual CommandEncoder::ComputeSize ask_compute_size(std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t depth);

    /// Launches the function once: `binder` sets the arguments by index and returns the extent to cover.
    /// Throws the CUDA error exception when the launch fails.
    void execute(const std::function<CommandEncoder::Size(CommandEncoder&)>& binder);
    /// The same, waiting for the launch when `wait` is set, whatever the command's flag.
    void execute(const std::function<CommandEncoder::Size(CommandEncoder&)>& binder, bool wait);

    const std::string& get_name() const;
    const std::string& get_library_path() const;

private:
    std::shared_ptr<impl::Function> function_;
};

/// Unloads and forgets every context's modules and functions (the plug-in's unload). No function found
/// before may be launched after it.
void clear_function_caches();

}  // namespace vantelor
