#pragma once
// The render road of one frame: fetches the host images, takes a command queue (the host's CUDA stream or
// one of the process-wide device cache), uploads the source, runs a new film chain into a destination
// texture and downloads the render window of it into the output image, or of the source when the chain did
// not complete. Without a command queue (no usable device) no GPU object is made and the source's window is
// copied to the output on the host. A frame that cannot be written throws.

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

    /// Fetches the images and finds the command queue. Throws std::runtime_error (or the support layer's
    /// status exception) before anything is written when there is no output image, no source image, or
    /// images that are not float RGBA of the same bounds, and when device images find no command queue. A
    /// missing queue is otherwise told to the user once, and the frame passes the source through.
    void setup(OFX::Clip* source_clip, OFX::Clip* output_clip, const OFX::RenderArguments& args);
    /// Copies the source's pixels in the render window to the output.
    void pass_source_through();

    void process() override;
    void preProcess() override;
    void processImagesCUDA() override;
    void postProcess() override;

private:
    void release_queue();
    void check_images() const;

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
