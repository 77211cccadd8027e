/*
 * Fits a picture inside the destination with its proportions kept and lays it over the source.
 * prepare does the fitting whenever the picture or the destination changes, caching the resampled
 * picture and its centring offset for setup to bind. With nothing fitted, process only passes the
 * source through.
 */
#include "vantelor/processing/kernels/overlay.h"

#include <vantelor/gpu/resample.h>
#include <vantelor/gpu/texture_holder.h>

#include <algorithm>
#include <cmath>

namespace vantelor {

OverlayKernel::OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& picture, Options options, int resample_mode,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_overlay_image", source, destination, wait_until_completed, library_path),
      picture_(picture),
      resample_mode_(resample_mode),
      options_(options)
{
    prepare();
}

OverlayKernel::~OverlayKernel() = default;

void OverlayKernel::set_image(const std::shared_ptr<TextureHolder>& picture)
{
    picture_ = picture;
    // prepare compares sizes alone, so without this reset a new picture with the same fitted size
    // would leave the old one showing.
    fitted_.reset();
    prepare();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    Kernel::set_destination(destination);
    prepare();
}

void OverlayKernel::prepare()
{
    const auto& destination = get_destination();
    // Either texture may still be missing; prepare runs again when set_image or set_destination
    // supplies it.
    if (!destination || !picture_)
        return;
    const float dw = static_cast<float>(destination->get_width());
    const float dh = static_cast<float>(destination->get_height());
    const float pw = static_cast<float>(picture_->get_width());
    const float ph = static_cast<float>(picture_->get_height());
    // The smaller ratio lets the whole picture fit: 1000 x 500 in a 2000 x 2000 destination gives
    // min(2, 4) = 2, a fitted size of 2000 x 1000 and an offset of (0, 500).
    const float f = std::min(dw / pw, dh / ph);
    const auto width = static_cast<std::size_t>(std::floor(f * pw));
    const auto height = static_cast<std::size_t>(std::floor(f * ph));
    // A very thin picture can round down to nothing: 4000 x 1 in 1000 x 1000 has a factor of 0.25
    // and a height of 0. It is then treated as having no picture.
    if (width == 0 || height == 0) {
        fitted_.reset();
        return;
    }
    if (!fitted_ || fitted_->get_width() != width || fitted_->get_height() != height) {
        TextureDesc desc = picture_->get_desc();
        desc.width = width;
        desc.height = height;
        fitted_ = TextureHolder::Make(get_command_queue(), desc, nullptr, false);
        ResampleKernel(get_command_queue(), picture_, fitted_, resample_mode_, get_wait_completed(), "").process();
    }
    // Centred along the axis where the picture is smaller; a fresh offset for every destination.
    offset_ = destination->get_width() == width ? math::float2{0.0f, 0.5f * (dh - static_cast<float>(height))}
                                                : math::float2{0.5f * (dw - static_cast<float>(width)), 0.0f};
}

void OverlayKernel::process()
{
    if (fitted_) {
        Kernel::process();
    } else if (get_source() && get_source() != get_destination()) {
        PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed(), get_library_path())
            .process();
    }
}

void OverlayKernel::setup(CommandEncoder& encoder)
{
    if (!fitted_)
        return;
    encoder.set(fitted_, 2);
    encoder.set(options_.opacity, 3);
    encoder.set(options_.premultiplied, 4);
    encoder.set(options_.keep_alpha, 5);
    encoder.set(offset_, 6);
}

}  // namespace vantelor
