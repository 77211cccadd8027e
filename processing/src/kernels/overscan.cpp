#include "vantelor/processing/kernels/overscan.h"

#include "vantelor/processing/kernels/overscan_assembly.h"
#include "vantelor/processing/kernels/vignette.h"
#include "vantelor/processing/viewport.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/image_kernels.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/platform/string_hash.h>
#include <vantelor/resources/gate_fit.h>
#include <vantelor/resources/gate_repository.h>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace vantelor {

using math::float2_component_ref;

namespace impl {

struct OverscanKernelImpl {
    State state;
};

}  // namespace impl

OverscanGeometry overscan_geometry(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                   const TextureDesc& frame)
{
    const TargetSize frame_size{frame.width, frame.height};
    const math::float2 window_size = bundle.geometry.window_size();
    TextureDesc window = frame;
    window.width = static_cast<std::size_t>(float2_component_ref(window_size.x));
    window.height = static_cast<std::size_t>(float2_component_ref(window_size.y));

    OverscanGeometry g;
    g.fit = gate_fit_scale(bundle, frame_size, window);
    g.s1 = remap_gate_scale(bundle, overscan.scale, frame_size, window);
    g.inv = remap_gate_inverse_scale(bundle, overscan.lens_zoom, {window.width, window.height}, frame);
    g.ox = scale_to_range(overscan.offset_x);
    g.oy = scale_to_range(overscan.offset_y);
    if (overscan.film_orientation == 1)
        std::swap(g.ox, g.oy);
    const math::float2 center = bundle.geometry.window_center();
    float dx = float2_component_ref(center.x) - 0.5f;
    if (overscan.flip)
        dx = -dx;
    const float dy = float2_component_ref(center.y) - 0.5f;
    // The x shift fades from the window's offset to none as the gate is zoomed from 1 to fit: the factor
    // (fit - s1) / (fit - 1), which with s1 = 1 + t (fit - 1) is 1 - t, t the `scale` setting's position in
    // its range. Taken as 1 - t, a window that exactly fits the frame (fit = 1) gets the same, finite shift
    // instead of 0 / 0.
    const float t = (overscan.scale.value - overscan.scale.min) / (overscan.scale.max - overscan.scale.min);
    g.gx = (1.0f - t) * dx + g.ox;
    g.gy = dy + g.oy;
    return g;
}

OverscanKernel::OverscanKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::OverscanKernelImpl>(impl::OverscanKernelImpl{state}))
{}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::set_options(const State& state)
{
    impl_->state = state;
}

namespace {

/// The viewport record's window in pixels of the full frame it was cut from; refuses a record that would
/// divide by zero or give no frame.
struct FullFrame {
    float width;
    float height;
};

FullFrame full_frame_of(const processor::Viewport& view, const TextureHolder& source)
{
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!(view.size[0] > 0.0f && view.size[1] > 0.0f) || !finite(view.size[0]) || !finite(view.size[1]) ||
        !finite(view.origin[0]) || !finite(view.origin[1]))
        throw std::invalid_argument("Overscan: the viewport record needs a positive, finite size and origin");
    return {static_cast<float>(source.get_width()) / view.size[0],
            static_cast<float>(source.get_height()) / view.size[1]};
}

}  // namespace

void OverscanKernel::process()
{
    const State& state = impl_->state;
    const void* queue = get_command_queue();
    std::shared_ptr<TextureHolder> source = get_source();
    const auto view = processor::viewport_of(get_extra());
    TextureDesc d0 = source->get_desc();
    if (view) {
        const FullFrame full = full_frame_of(*view, *source);
        d0.width = static_cast<std::size_t>(full.width);
        d0.height = static_cast<std::size_t>(full.height);
        auto frame = TextureHolder::Make(queue, d0, nullptr, false);
        ViewportOverlayKernel(queue, frame, frame, source,
                              {full.width * view->origin[0], full.height * view->origin[1]}, gpu_default_wait_completed,
                              std::string())
            .process();
        source = std::move(frame);
    }

    const auto fallback = [&] {
        if (state.vignette_options.enabled)
            VignetteKernel(queue, state, get_source(), get_destination(), get_wait_completed(), get_library_path())
                .process();
        else
            Kernel::process();
    };
    if (!state.overscan.enabled)
        return fallback();
    const auto bundle = repo_item(gate_repo(), string_hash(state.overscan.id));
    if (!bundle)
        return fallback();

    const bool turned = state.overscan.film_orientation == 1;
    const auto frame =
        turned ? TextureHolder::Rotate90(source, Rotate90Mode::clockwise, source->get_pixel_format()) : source;
    const TextureDesc frame_desc = frame->get_desc();
    // The gate comes first: it needs only the frame's size, and when it cannot be built the source is
    // still untouched for the fallback, also in a chain that runs in place.
    auto layer = OverscanAssembler(frame, bundle, state.overscan).process();
    if (!layer)
        return fallback();

    // The zoomed frame goes straight to where the result is wanted: the overlays below read only their
    // own pixel, so they run in place on it.
    auto out = turned || view ? TextureHolder::Make(queue, frame_desc, nullptr, false) : get_destination();
    const OverscanGeometry g = overscan_geometry(*bundle, state.overscan, frame_desc);
    TransformKernel(queue, {-g.gx, -g.gy, 0.0f, g.inv, g.inv}, frame, out, gpu_default_wait_completed, std::string())
        .process();

    // The vignette belongs to the picture, so it is drawn on the zoomed frame, centred on the shifted window.
    if (state.vignette_options.present && state.vignette_options.enabled) {
        State vignetted = state;
        auto& v = vignetted.vignette_options;
        for (auto& gradient : v.gradient)
            gradient.value *= g.inv;
        v.position.coord[0] += 2.0f * (g.gx - g.ox);
        v.position.coord[1] += 2.0f * (g.gy - g.oy);
        if (turned)
            v.ratio.value = -v.ratio.value;
        VignetteKernel(queue, vignetted, out, out, get_wait_completed(), get_library_path()).process();
    }

    // A gate picture wider or higher than the frame loses the excess evenly on both sides.
    const float t = static_cast<float>(out->get_width()), c = static_cast<float>(out->get_height());
    const float w = static_cast<float>(layer->gate->get_width()), h = static_cast<float>(layer->gate->get_height());
    const float e = c < h ? (h - c) / h * 0.5f : 0.0f;
    if (w > t || h > c) {
        const float side = w > t ? (w - t) / w * 0.5f : 0.0f;
        layer->gate = TextureHolder::Crop(layer->gate, side, side, e, e);
        layer->mask = TextureHolder::Crop(layer->mask, side, side, e, e);
    }

    OverscanOverlayKernel overlay(queue, nullptr, nullptr, nullptr, {1.0f, false, false}, gpu_default_wait_completed,
                                  std::string());
    overlay.set_overlay(layer->gate);
    overlay.process(out, out);
    // The mask starts undefined: the mask picture is opaque, so the overlay writes every pixel without
    // reading it. Masks are working textures, in the working format whatever the frame's.
    TextureDesc mask_desc = out->get_desc();
    mask_desc.pixel_format = work_pixel_format;
    auto mask = TextureHolder::Make(queue, mask_desc, nullptr, false);
    overlay.set_overlay(layer->mask);
    overlay.process(mask, mask);
    layer.reset();

    if (turned) {
        Function rotate(out->get_command_queue(), "kernel_rotate90", gpu_default_wait_completed, std::string());
        const auto turn_back = [&](const std::shared_ptr<TextureHolder>& from,
                                   const std::shared_ptr<TextureHolder>& to) {
            rotate.execute([&](CommandEncoder& encoder) {
                encoder.set(from, 0);
                encoder.set(to, 1);
                encoder.set(2, 2);
                return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
            });
        };
        const auto turned_out = view ? TextureHolder::Make(queue, d0, nullptr, false) : get_destination();
        turn_back(out, turned_out);
        TextureDesc turned_mask_desc = d0;
        turned_mask_desc.pixel_format = work_pixel_format;
        const auto turned_mask = TextureHolder::Make(queue, turned_mask_desc, nullptr, false);
        turn_back(mask, turned_mask);
        out = turned_out;
        mask = turned_mask;
    }
    if (view) {
        // Back to the rendered window.
        const float left = view->origin[0], right = 1.0f - view->size[0] - view->origin[0];
        const float top = view->origin[1], bottom = 1.0f - view->size[1] - view->origin[1];
        const auto window = TextureHolder::Crop(out, left, right, top, bottom);
        ViewportOverlayKernel(queue, window, get_destination(), window, {0.0f, 0.0f}, gpu_default_wait_completed,
                              std::string())
            .process();
        mask = TextureHolder::Crop(mask, left, right, top, bottom);
    }

    set_mask(mask);
    for (const auto& listener : get_listeners())
        listener();
}

}  // namespace vantelor
