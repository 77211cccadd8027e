#include "vantelor/ofx/processor.h"

#include "vantelor/ofx/host_settings.h"
#include "vantelor/ofx/interaction.h"

#include <vantelor/gpu/cuda/context.h>
#include <vantelor/gpu/device_cache.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/platform/gpu_layer.h>
#include <vantelor/platform/log.h>
#include <vantelor/processing/film.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

namespace vantelor::ofx {

namespace {

using platform::LogLevel;

/// The device cache and its device list, made once, on the first frame that renders without a host
/// stream. A machine without a usable device gets an empty list.
struct Devices {
    std::unique_ptr<gpu_device_cache> cache;
    std::vector<const void*> list;
};

Devices& devices()
{
    static Devices instance = [] {
        Devices d;
        try {
            d.cache = std::make_unique<gpu_device_cache>();
            d.list = d.cache->get_device_list(2);
        } catch (const std::exception& e) {
            platform::log(LogLevel::error, "No GPU device cache: %s", e.what());
        }
        return d;
    }();
    return instance;
}

/// The round-robin position over the device list, shared by every instance.
std::atomic<std::uint32_t> device_counter{0};

/// When the last GPU-memory warning was shown, in seconds since 1970.
std::atomic<std::int64_t> last_memory_warning{0};

std::int64_t system_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<WarningClock> warning_clock{&system_seconds};

std::int64_t now()
{
    return warning_clock.load()();
}

void warn(Interaction* effect, const char* text)
{
    effect->sendMessage(OFX::Message::eMessageWarning, text, text);
}

/// What the user is told of a library serving the GPU API that could not be loaded; empty when it loaded.
std::string gpu_layer_message()
{
    const std::string problem = platform::gpu_layer_problem();
    return problem.empty() ? problem
                           : "Vantelor Halation cannot render: " + problem + ". Reinstall the plug-in bundle.";
}

/// A float RGBA image whose rows hold their pixels: the transfers read and write it whatever its row
/// padding or row order. Throws std::runtime_error saying what else it is.
void check_float_rgba(const OFX::Image& image, const char* which)
{
    if (image.getPixelDepth() != OFX::eBitDepthFloat || image.getPixelComponents() != OFX::ePixelComponentRGBA)
        throw std::runtime_error(std::string("The ") + which + " image is not float RGBA");
    if (!image.getPixelData() || image_width(image) == 0 || image_height(image) == 0)
        throw std::runtime_error(std::string("The ") + which + " image has no pixels");
    const auto row_bytes = std::size_t(std::abs(std::ptrdiff_t(image.getRowBytes())));
    if (row_bytes < image_width(image) * 4 * sizeof(float))
        throw std::runtime_error(std::string("The ") + which + " image's rows of " + std::to_string(row_bytes) +
                                 " bytes cannot hold " + std::to_string(image_width(image)) + " float RGBA pixels");
}

OfxRectI intersection(const OfxRectI& a, const OfxRectI& b)
{
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

}  // namespace

void set_memory_warning_clock(WarningClock clock)
{
    warning_clock = clock ? clock : &system_seconds;
}

Processor::Processor(Interaction& effect_, const State& state_)
    : OFX::ImageProcessor(effect_),
      effect(&effect_),
      state(state_)
{}

Processor::~Processor()
{
    release_queue();
}

void Processor::release_queue()
{
    if (queue_from_cache && command_queue)
        devices().cache->return_command_queue(command_queue);
    else if (command_queue)
        // The host's queue goes back to the host, which may destroy it: nothing is kept for it.
        cuda::release_command_queue_state(command_queue);
    queue_from_cache = false;
    command_queue = nullptr;
}

void Processor::setup(OFX::Clip* source, OFX::Clip* output, const OFX::RenderArguments& args)
{
    source_clip = source;
    setGPURenderArgs(args);
    if (source && source->isConnected())
        source_image.reset(source->fetchImage(args.time));
    destination_image.reset(output->fetchImage(args.time));
    if (!destination_image)
        throw std::runtime_error("The host gave no output image");
    if (!source_image)
        throw std::runtime_error("The source clip has no image: connect a source");
    if (source->getPixelDepth() != output->getPixelDepth() ||
        source->getPixelComponents() != output->getPixelComponents())
        throw OFX::Exception::Suite(kOfxStatErrValue);
    check_images();
    setDstImg(destination_image.get());
    setRenderWindow(intersection(args.renderWindow, destination_image->getBounds()));

    try {
        command_queue = args.pCudaStream;
        if (command_queue)
            return;
        auto& d = devices();
        if (!d.list.empty()) {
            const auto index = device_counter.fetch_add(1) % d.list.size();
            command_queue = d.cache->get_command_queue(std::uint64_t(get_device_id(d.list[index])));
            queue_from_cache = command_queue != nullptr;
        }
        if (!command_queue)
            throw std::runtime_error("GPU processing mode should be enabled with CUDA");
    } catch (const std::exception& e) {
        platform::log(LogLevel::error, "Render set-up: %s", e.what());
        release_queue();
    }
    if (command_queue)
        return;
    // Host images pass through without a queue, and the user learns why when the layer failed; device
    // images cannot be reached without one. Every frame would otherwise come back as its source without a
    // word.
    const std::string layer_message = gpu_layer_message();
    if (_isEnabledCudaRender)
        throw std::runtime_error(layer_message.empty() ? "No GPU reaches the host's device images" : layer_message);
    if (!layer_message.empty())
        effect->report_once(layer_message);
}

void Processor::check_images() const
{
    check_float_rgba(*source_image, "source");
    check_float_rgba(*destination_image, "output");
    const auto& s = source_image->getBounds();
    const auto& d = destination_image->getBounds();
    if (s.x1 != d.x1 || s.y1 != d.y1 || s.x2 != d.x2 || s.y2 != d.y2)
        throw std::runtime_error("Output image bounds differ from the source image bounds");
}

void Processor::process()
{
    try {
        preProcess();
        processImagesCUDA();
        postProcess();
    } catch (const texture::memory_exception& e) {
        // The frame is not written: the host is told so, in words at most once in six seconds.
        const auto time = now();
        if (time - last_memory_warning.load() < 6)
            throw OFX::Exception::Suite(kOfxStatErrMemory);
        last_memory_warning = time;
        warn(effect, e.what());
        throw OFX::Exception::OutOfMemory();
    }
}

void Processor::preProcess()
{
    // Without a command queue there is no device to build GPU objects on: postProcess passes the source
    // through on the host.
    if (!command_queue)
        return;
    uploader = std::make_unique<Image2Texture>(command_queue, *source_image, _isEnabledCudaRender,
                                               state.input.precision_half, upload_kernel, false, "");
    destination_texture = TextureHolder::Make(command_queue, uploader->get_texture()->get_desc(), nullptr, false);
}

void Processor::processImagesCUDA()
{
    if (!command_queue || !uploader) {
        platform::log(LogLevel::warning, "Render without a command queue or source");
        return;
    }
    if (!state.enabled)
        return;
    try {
        // A host that does not know the thumbnail property renders a full frame.
        if (source_clip && source_clip->getPropertySet().propGetInt(kOfxImageClipPropThumbnail, 0, false) != 0) {
            state.grain_options.enabled = false;
            state.halation_options.enabled = false;
            state.bloom_options.enabled = false;
            state.gate_weave.enabled = false;
            state.film_breath.enabled = false;
        }
        processor::Film film(command_queue, state, nullptr, nullptr, nullptr, gpu_default_wait_completed, "",
                             host_settings().host_option2);
        film.set_source(uploader->get_texture());
        film.set_destination(destination_texture);
        film.process(false);
        chain_completed = true;
    } catch (const texture::memory_exception& e) {
        const auto time = now();
        if (time - last_memory_warning.load() > 5) {
            last_memory_warning = time;
            warn(effect, e.what());
        }
        throw OFX::Exception::OutOfMemory();
    } catch (const std::exception& e) {
        effect->report_once(e.what());
    } catch (...) {
    }
}

void Processor::postProcess()
{
    if (!uploader) {
        pass_source_through();
        return;
    }
    const auto& texture = chain_completed && destination_texture ? destination_texture : uploader->get_texture();
    const ImageFromTexture download(command_queue, *destination_image, _renderWindow, texture, _isEnabledCudaRender,
                                    state.input.precision_half, download_kernel, download_wait, "");
    uploader.reset();
    destination_texture.reset();
}

void Processor::pass_source_through()
{
    copy_window(command_queue, _isEnabledCudaRender, rows_of(*source_image), rows_of(*destination_image),
                _renderWindow);
}

}  // namespace vantelor::ofx
