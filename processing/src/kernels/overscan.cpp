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

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vantelor {

using math::float2_component_ref;

namespace impl {

struct OverscanKernelImpl {
    State state;
    /// The gate built for this render before the chain ran, until the run draws it: the frame size it
    /// was made for and its picture, already cut to the frame.
    std::optional<TargetSize> gate_frame;
    std::shared_ptr<TextureHolder> gate;
    /// The published mask as it lies over the frame this stage receives, before its shift and zoom.
    std::shared_ptr<TextureHolder> input_mask;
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
      impl_(std::make_shared<impl::OverscanKernelImpl>(impl::OverscanKernelImpl{state, std::nullopt, nullptr, nullptr}))
{}

OverscanKernel::~OverscanKernel() = default;

void OverscanKernel::set_options(const State& state)
{
    impl_->state = state;
    impl_->gate_frame.reset();
    impl_->gate.reset();
}

const std::shared_ptr<TextureHolder>& OverscanKernel::get_input_mask() const
{
    return impl_->input_mask;
}

namespace {

/// The viewport record's window in pixels of the full frame it was cut from; refuses a record that would
/// divide by zero or give no frame.
struct FullFrame {
    float width;
    float height;
};

FullFrame full_frame_of(const processor::Viewport& view, std::size_t width, std::size_t height)
{
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!(view.size[0] > 0.0f && view.size[1] > 0.0f) || !finite(view.size[0]) || !finite(view.size[1]) ||
        !finite(view.origin[0]) || !finite(view.origin[1]))
        throw std::invalid_argument("Overscan: the viewport record needs a positive, finite size and origin");
    return {static_cast<float>(width) / view.size[0], static_cast<float>(height) / view.size[1]};
}

/// Where the gate work happens for a source: the full frame of the viewport record (else the source) and
/// that frame turned a quarter when the film orientation asks for it.
struct Framing {
    std::optional<processor::Viewport> view;
    FullFrame full{};
    TextureDesc unturned;  // the full frame's descriptor
    TextureDesc frame;     // the frame the gate is made for
    bool turned = false;
};

Framing framing_of(const State& state, const std::shared_ptr<void>& extra, const TextureDesc& source)
{
    Framing f;
    f.view = processor::viewport_of(extra);
    f.unturned = source;
    if (f.view) {
        f.full = full_frame_of(*f.view, source.width, source.height);
        f.unturned.width = static_cast<std::size_t>(f.full.width);
        f.unturned.height = static_cast<std::size_t>(f.full.height);
    }
    f.frame = f.unturned;
    f.turned = state.overscan.film_orientation == 1;
    if (f.turned)
        std::swap(f.frame.width, f.frame.height);
    return f;
}

/// The view's crop fractions: left, right, top, bottom.
std::array<float, 4> window_of(const processor::Viewport& view)
{
    return {view.origin[0], 1.0f - view.size[0] - view.origin[0], view.origin[1], 1.0f - view.size[1] - view.origin[1]};
}

/// Turns a texture of a turned frame back into `to` (mode 2 undoes the clockwise quarter turn).
void turn_back(const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to)
{
    Function rotate(from->get_command_queue(), "kernel_rotate90", gpu_default_wait_completed, std::string());
    rotate.execute([&](CommandEncoder& encoder) {
        encoder.set(from, 0);
        encoder.set(to, 1);
        encoder.set(2, 2);
        return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
}

}  // namespace

bool OverscanKernel::publish_mask(const TextureDesc& source)
{
    const State& state = impl_->state;
    impl_->gate_frame.reset();
    impl_->gate.reset();
    if (!state.overscan.enabled)
        return false;
    const auto bundle = repo_item(gate_repo(), string_hash(state.overscan.id));
    if (!bundle)
        return false;
    const void* queue = get_command_queue();
    const Framing f = framing_of(state, get_extra(), source);
    auto layer = OverscanAssembler(queue, {f.frame.width, f.frame.height}, bundle, state.overscan).process();
    if (!layer)
        return false;

    // A gate picture wider or higher than the frame loses the excess evenly on both sides.
    const float t = static_cast<float>(f.frame.width), c = static_cast<float>(f.frame.height);
    const float w = static_cast<float>(layer->gate->get_width()), h = static_cast<float>(layer->gate->get_height());
    const float e = c < h ? (h - c) / h * 0.5f : 0.0f;
    if (w > t || h > c) {
        const float side = w > t ? (w - t) / w * 0.5f : 0.0f;
        layer->gate = TextureHolder::Crop(layer->gate, side, side, e, e);
        layer->mask = TextureHolder::Crop(layer->mask, side, side, e, e);
    }

    // The mask starts undefined: the mask picture is opaque, so the overlay writes every pixel without
    // reading it. Masks are working textures, in the working format whatever the frame's.
    TextureDesc mask_desc = f.frame;
    mask_desc.pixel_format = work_pixel_format;
    auto mask = TextureHolder::Make(queue, mask_desc, nullptr, false);
    OverscanOverlayKernel(queue, mask, mask, layer->mask, {1.0f, false, false}, gpu_default_wait_completed,
                          std::string())
        .process();
    // The same gate over the frame before the run shifts and zooms it, for the stages that run earlier: a
    // frame point q is drawn at 0.5 + (q - 0.5 + g) / inv, so the mask is read there. Points the run pushes
    // out of the picture lie behind the gate.
    const OverscanGeometry g = overscan_geometry(*bundle, state.overscan, f.frame);
    auto input_mask = TextureHolder::Make(queue, mask_desc, nullptr, false);
    TransformKernel(queue, {g.gx / g.inv, g.gy / g.inv, 0.0f, 1.0f / g.inv, 1.0f / g.inv}, mask, input_mask,
                    gpu_default_wait_completed, std::string())
        .process();
    // Back to the source's own orientation and window.
    const auto unframe = [&](std::shared_ptr<TextureHolder> frame_mask) {
        if (f.turned) {
            TextureDesc turned_mask_desc = f.unturned;
            turned_mask_desc.pixel_format = work_pixel_format;
            auto turned_mask = TextureHolder::Make(queue, turned_mask_desc, nullptr, false);
            turn_back(frame_mask, turned_mask);
            frame_mask = std::move(turned_mask);
        }
        if (f.view) {
            const auto [left, right, top, bottom] = window_of(*f.view);
            frame_mask = TextureHolder::Crop(frame_mask, left, right, top, bottom);
        }
        return frame_mask;
    };
    mask = unframe(std::move(mask));
    impl_->input_mask = unframe(std::move(input_mask));

    impl_->gate_frame = TargetSize{source.width, source.height};
    impl_->gate = std::move(layer->gate);
    set_mask(mask);
    for (const auto& listener : get_listeners())
        listener();
    return true;
}

void OverscanKernel::process()
{
    const State& state = impl_->state;
    const void* queue = get_command_queue();
    std::shared_ptr<TextureHolder> source = get_source();
    if (!source || !get_destination())
        throw std::invalid_argument("overscan needs a source and a destination texture");
    const Framing f = framing_of(state, get_extra(), source->get_desc());
    const TextureDesc& d0 = f.unturned;
    if (f.view) {
        auto frame = TextureHolder::Make(queue, d0, nullptr, false);
        ViewportOverlayKernel(queue, frame, frame, source,
                              {f.full.width * f.view->origin[0], f.full.height * f.view->origin[1]},
                              gpu_default_wait_completed, std::string())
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
    // The gate of this render: the one the chain built before its stages ran when it was made for frames
    // of this size, else built now. It needs only the frame's size, and when it cannot be built the source
    // is still untouched for the fallback, also in a chain that runs in place.
    const bool prepared = impl_->gate && impl_->gate_frame && impl_->gate_frame->width == get_source()->get_width() &&
                          impl_->gate_frame->height == get_source()->get_height();
    if (!prepared && !publish_mask(get_source()->get_desc()))
        return fallback();
    const std::shared_ptr<TextureHolder> gate = std::move(impl_->gate);
    impl_->gate_frame.reset();

    const auto frame =
        f.turned ? TextureHolder::Rotate90(source, Rotate90Mode::clockwise, source->get_pixel_format()) : source;
    const TextureDesc frame_desc = frame->get_desc();
    // The zoomed frame goes straight to where the result is wanted: the overlay below reads only its own
    // pixel, so it runs in place on it.
    auto out = f.turned || f.view ? TextureHolder::Make(queue, frame_desc, nullptr, false) : get_destination();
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
        if (f.turned)
            v.ratio.value = -v.ratio.value;
        VignetteKernel(queue, vignetted, out, out, get_wait_completed(), get_library_path()).process();
    }

    OverscanOverlayKernel(queue, out, out, gate, {1.0f, false, false}, gpu_default_wait_completed, std::string())
        .process();

    if (f.turned) {
        const auto turned_out = f.view ? TextureHolder::Make(queue, d0, nullptr, false) : get_destination();
        turn_back(out, turned_out);
        out = turned_out;
    }
    if (f.view) {
        // Back to the rendered window.
        const auto [left, right, top, bottom] = window_of(*f.view);
        const auto window = TextureHolder::Crop(out, left, right, top, bottom);
        ViewportOverlayKernel(queue, window, get_destination(), window, {0.0f, 0.0f}, gpu_default_wait_completed,
                              std::string())
            .process();
    }
}

}  // namespace vantelor
