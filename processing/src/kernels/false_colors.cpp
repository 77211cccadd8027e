/*
 * Recolours a picture through a palette, optionally with a legend made of a gradient ramp and a
 * scale. The base overlay draws the ramp, a second kernel maps the colours in place on the
 * destination, and a second overlay adds the scale on top. Both legend images are chosen in
 * set_destination(), so it has to be called before a run with the legend on.
 */
#include "vantelor/processing/kernels/false_colors.h"

#include "vantelor/processing/false_color_palette.h"
#include "vantelor/processing/overlay_image_cache.h"

#include <vantelor/gpu/texture_holder.h>

namespace vantelor {

namespace {

// The values 999 and 1000 each switch on one flag, never both; any other value leaves both off.
OverlayKernel::Options overlay_options(std::int32_t host_option2)
{
    return {1.0f, host_option2 == 999, host_option2 == 1000};
}

}  // namespace

// Both overlays start with a null image, and the two helper kernels use the destination as source
// and output alike.
FalseColorsKernel::FalseColorsKernel(const void* command_queue, Options options,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : OverlayKernel(command_queue, source, destination, nullptr, overlay_options(options.host_option2), 1,
                    wait_until_completed, library_path),
      false_color_(std::make_shared<Kernel>(command_queue, "kernel_falseColor", destination, destination,
                                            wait_until_completed, library_path)),
      scale_overlay_(std::make_shared<OverlayKernel>(command_queue, destination, destination, nullptr,
                                                     overlay_options(options.host_option2), 1, wait_until_completed,
                                                     library_path)),
      legend_(options.legend)
{
    const std::vector<float>& palette = false_color_palette_floats();
    palette_ = MemoryHolder::Make(command_queue, palette.data(), palette.size() * sizeof(float), 0);
    // The palette is a flat list with three floats to an entry, so 30 floats give a size of 10.
    palette_size_ = static_cast<int>(palette.size() / 3);
    false_color_->setup_handler = [this](CommandEncoder& encoder) {
        encoder.set(palette_, 2);
        encoder.set(palette_size_, 3);
        return CommandEncoder::Size{};
    };
}

FalseColorsKernel::~FalseColorsKernel() = default;

void FalseColorsKernel::set_legend(bool legend)
{
    legend_ = legend;
}

// A null destination is passed on to the base but leaves the current images in place, as there is
// no width to choose them by. Otherwise both images are picked again, so that they match the new
// width.
void FalseColorsKernel::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    OverlayKernel::set_destination(destination);
    if (!destination)
        return;
    const int size = overlay::picture_size_index(destination->get_width());
    set_image(overlay::false_color_gradient_image::instance().get(get_command_queue(), size));
    scale_overlay_->set_image(overlay::false_color_scale_image::instance().get(get_command_queue(), size));
}

// The ramp goes in before the colouring so that it is mapped through the same palette as the
// picture, while the scale is drawn afterwards and keeps its own colours. With the legend off and
// source and destination the same texture, no copy is needed.
void FalseColorsKernel::process()
{
    const auto& destination = get_destination();
    if (legend_) {
        OverlayKernel::process();
    } else if (get_source() != destination) {
        // The colouring below works in place: without the ramp it must start from the source.
        PassKernel(get_command_queue(), get_source(), destination, get_wait_completed(), get_library_path()).process();
    }
    false_color_->process(destination, destination);
    if (legend_)
        scale_overlay_->process(destination, destination);
}

}  // namespace vantelor
