#pragma once
// The render road of one frame: fetches the host images, takes a command queue (the host's CUDA stream or
// one of the process-wide device cache), uploads the source, runs a new film chain into a destination
// texture and downloads it into the output image, or the source when the chain did not complete. Without a
// command queue (no usable device) no GPU object is made and the source is copied to the output on the host.

#include "vantelor/ofx/image_transfer.h"

#include <vantelor/states/state.h>

#include <ofxsProcessing.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantelor::ofx {

class Interaction;

/// Seconds since 1970 as the GPU-memory warning's rate limit reads them; tests replace the clock.
using WarningClock = std::int64_t (*)();
/// Null restores the system clock.
void set_memory_warning_clock(WarningClock clock);

class Processor : public OFX::ImageProcessor {
public:
    Processor(Interaction& effect, const State& state);
    /// Returns a queue taken from the device cache.
    ~Processor() override;

    /// Fetches the images and finds the command queue. Failures are logged and leave the frame to what
    /// set-up reached, except output and source images that do not match (different bounds, or rows that
    /// are not whole RGBA float pixels without gaps): that throws std::runtime_error before anything is
    /// written.
    void setup(OFX::Clip* source_clip, OFX::Clip* output_clip, const OFX::RenderArguments& args);

    void process() override;
    void preProcess() override;
    void processImagesCUDA() override;
    void postProcess() override;

private:
    void release_queue();
    void check_images() const;
    /// The frame without a command queue: the source copied to the output on the host.
    void pass_source_through();

    Interaction* effect;
    bool download_wait = false;
    State state;
    OFX::Clip* source_clip = nullptr;
    std::unique_ptr<OFX::Image> source_image;
    std::unique_ptr<OFX::Image> destination_image;
    std::unique_ptr<Image2Texture> uploader;
    std::shared_ptr<TextureHolder> destination_texture;
    const void* command_queue = nullptr;
    bool queue_from_cache = false;
    bool chain_completed = false;
    std::string upload_kernel = "kernel_buffer_to_texture";
    std::string download_kernel = "kernel_texture_to_buffer";
};

}  // namespace vantelor::ofx
