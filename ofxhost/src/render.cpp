// An instance renders a frame: the actions a host runs around the render action, the pixel format the
// effect asked for, and the copy of an identity.
#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "device_images.h"
#include "ofxGPURender.h"
#include "vantelor/ofxhost/effect.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/host.h"

namespace vantelor::ofxhost {

namespace {

using S = std::vector<std::string>;
using I = std::vector<int>;
using D = std::vector<double>;

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The depths the host hands effects, deepest last.
const std::vector<std::string>& host_depths()
{
    static const std::vector<std::string> depths{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
    return depths;
}

// Byte, short, float: each holds every value of the ones before.
int depth_rank(const std::string& depth)
{
    // A depth that is not in the list gets rank 3, above float, because find() then returns the
    // end.
    const auto& depths = host_depths();
    return int(std::find(depths.begin(), depths.end(), depth) - depths.begin());
}

bool host_components(const std::string& components)
{
    return components == kOfxImageComponentRGBA || components == kOfxImageComponentRGB ||
           components == kOfxImageComponentAlpha;
}

// Arguments of the render and sequence-render actions that say which GPU road the frame takes: CUDA as
// the host and the effect agree, never OpenCL, Metal or OpenGL.
void add_gpu_args(PropertySet& args, const HostConfig& config, bool cuda_enabled, void* stream)
{
    // Supported says what the host is configured for, enabled what this frame does. A stream is
    // offered only together with CUDA rendering, whatever cuda_stream says alone.
    args.add(kOfxImageEffectPropCudaRenderSupported, S{config.cuda_render ? "true" : "false"});
    args.add(kOfxImageEffectPropCudaStreamSupported, S{config.cuda_render && config.cuda_stream ? "true" : "false"});
    args.add(kOfxImageEffectPropCudaEnabled, I{cuda_enabled ? 1 : 0});
    args.add(kOfxImageEffectPropCudaStream, std::vector<void*>{stream});
    for (const char* name : {kOfxImageEffectPropMetalRenderSupported, kOfxImageEffectPropOpenCLRenderSupported,
                             kOfxImageEffectPropOpenCLSupported})
        args.add(name, S{"false"});
    for (const char* name :
         {kOfxImageEffectPropMetalEnabled, kOfxImageEffectPropOpenCLEnabled, kOfxImageEffectPropOpenGLEnabled,
          kOfxImageEffectPropOpenGLTextureIndex, kOfxImageEffectPropOpenGLTextureTarget})
        args.add(name, I{0});
    for (const char* name :
         {kOfxImageEffectPropMetalCommandQueue, kOfxImageEffectPropOpenCLCommandQueue, kOfxImageEffectPropOpenCLImage})
        args.add(name, std::vector<void*>{nullptr});
    args.add(kOfxImageEffectPropNoSpatialAwareness, S{"false"});
    args.add(kOfxImageEffectPropThumbnailRender, S{"false"});
}

// The arguments the is-identity and render actions share: which frame, field, window and scale.
void add_frame_args(PropertySet& args, double time, const OfxRectI& window)
{
    args.add(kOfxPropTime, D{time});
    args.add(kOfxImageEffectPropFieldToRender, S{kOfxImageFieldNone});
    args.add(kOfxImageEffectPropRenderWindow, I{window.x1, window.y1, window.x2, window.y2});
    args.add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
}

OfxRectI intersection(const OfxRectI& a, const OfxRectI& b)
{
    // Rectangles that do not meet give x1 >= x2 or y1 >= y2 rather than an error, so the caller
    // has to test for an empty result.
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// A region of definition in whole pixels, rounded outwards and kept within int range.
OfxRectI pixels_of(const double r[4])
{
    // An infinite or huge region would not convert to int, so each edge is first limited to a
    // thousand million either way. Rounding outwards then turns (-0.5, 0, 99.2, 50) into (-1, 0,
    // 100, 50), so that no partly covered pixel is lost.
    const auto clamp = [](double v) { return std::clamp(v, -1e9, 1e9); };
    return {int(std::floor(clamp(r[0]))), int(std::floor(clamp(r[1]))), int(std::ceil(clamp(r[2]))),
            int(std::ceil(clamp(r[3])))};
}

}  // namespace

void Instance::set_source(HostImage image, const std::string& clip_name)
{
    Clip* target = clip(clip_name);
    if (!target)
        throw HostError("the effect has no clip \"" + clip_name + "\"", kOfxStatErrUnknown);
    // A conversion made from the previous image of this clip is out of date now.
    mapped_.erase(clip_name);
    // The image is moved into inputs_ first and attached from there, so the clip gets the pixels
    // of the image the instance keeps and not those of the argument, which ends with this call.
    HostImage& stored = inputs_[clip_name] = std::move(image);
    target->attach(stored.data(), stored);
    target->set_unmapped(stored);
    const double width = stored.width(), height = stored.height();
    // The project takes the size of the source set last. It must be in place before the normalised
    // defaults are applied below.
    props_.put(kOfxImageEffectPropProjectSize, D{width, height});
    props_.put(kOfxImageEffectPropProjectExtent, D{width, height});
    apply_normalised_defaults();
}

void Instance::release_sources()
{
    // The clips let go before the images are destroyed; the other way round they would still point
    // at freed pixels.
    for (auto& [name, image] : inputs_)
        clip(name)->detach();
    inputs_.clear();
    mapped_.clear();
}

OfxStatus Instance::call_action(const char* action, PropertySet* in, PropertySet* out)
{
    return plugin_.call(action, handle(), in, out);
}

// The edit, purge and sync calls carry no arguments and hand the effect's status back as it is.
// Judging it is left to the caller, unlike in clip_preferences(), which throws on failure.
OfxStatus Instance::begin_edit()
{
    return call_action(kOfxActionBeginInstanceEdit);
}
OfxStatus Instance::end_edit()
{
    return call_action(kOfxActionEndInstanceEdit);
}
OfxStatus Instance::purge_caches()
{
    return call_action(kOfxActionPurgeCaches);
}
OfxStatus Instance::sync_private_data()
{
    return call_action(kOfxActionSyncPrivateData);
}

// The host proposes a format per clip (the source's components where the clip takes them, the effect's
// float depth or else its deepest), the effect may change it, and the host checks what comes back.
std::map<std::string, Instance::ClipFormat> Instance::clip_preferences()
{
    const HostConfig& config = host().config();
    std::vector<std::string> depths;
    const auto supported = props_.get_strings(kOfxImageEffectPropSupportedPixelDepths);
    // An empty output_depth or an empty list from the effect sets no limit. The order of
    // host_depths() is kept, so back() below is the deepest depth left.
    for (const auto& depth : host_depths()) {
        if ((config.output_depth.empty() || depth == config.output_depth) &&
            (supported.empty() || contains(supported, depth)))
            depths.push_back(depth);
    }
    if (depths.empty())
        throw HostError("the effect " + plugin_.identifier() + " supports none of the pixel depths this host offers",
                        kOfxStatErrUnsupported);
    const std::string proposed_depth = contains(depths, kOfxBitDepthFloat) ? kOfxBitDepthFloat : depths.back();
    // Images with RGB components have no alpha and no say here. Among the others the last one
    // visited decides, and with none the proposal stays opaque.
    std::string source_premultiplication = kOfxImageOpaque;
    for (const auto& [name, image] : inputs_)
        if (image.components() != kOfxImageComponentRGB)
            source_premultiplication = image.premultiplication();

    // An input clip with an image is offered the image's own components, any other clip RGBA. If
    // the clip does not list them, the first it does list of RGBA, RGB and alpha is taken.
    const auto proposed_components = [&](Clip& clip) {
        const auto supported = clip.props().get_strings(kOfxImageEffectPropSupportedComponents);
        auto input = inputs_.find(clip.name());
        const std::string wanted = input != inputs_.end() ? input->second.components() : kOfxImageComponentRGBA;
        if (supported.empty() || contains(supported, wanted))
            return wanted;
        for (const auto& c : {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha})
            if (contains(supported, c))
                return std::string(c);
        throw HostError("the clip \"" + clip.name() + "\" of " + plugin_.identifier() +
                            " takes none of the components this host offers",
                        kOfxStatErrUnsupported);
    };

    // The set is filled with the host's proposal before the call, so whatever the effect leaves
    // alone reads back as proposed.
    PropertySet out;
    out.add(kOfxImageEffectPropFrameRate, D{props_.get_double(kOfxImageEffectPropFrameRate)});
    out.add(kOfxImageClipPropFieldOrder, S{kOfxImageFieldNone});
    out.add(kOfxImageEffectPropPreMultiplication, S{source_premultiplication});
    out.add(kOfxImageClipPropContinuousSamples, I{0});
    out.add(kOfxImageEffectFrameVarying, I{0});
    for (const auto& clip : clips_) {
        out.add(kOfxImageClipPropComponents_ + clip->name(), S{proposed_components(*clip)});
        out.add(kOfxImageClipPropDepth_ + clip->name(), S{proposed_depth});
        out.add(kOfxImageClipPropPAR_ + clip->name(), D{1.0});
        // This starts empty and variable, so the effect can append as many names as it likes.
        out.add(kOfxImageClipPropPreferredColourspaces_ + clip->name(), S{}, true);
    }
    const OfxStatus status = call_action(kOfxImageEffectActionGetClipPreferences, nullptr, &out);
    if (!succeeded(status))
        throw HostError(
            "the clip-preferences action of " + plugin_.identifier() + " failed (" + status_name(status) + ")", status);

    // Without multiple clip depths every clip takes the output's depth.
    const std::string depth = out.get_string(kOfxImageClipPropDepth_ + std::string(kOfxImageEffectOutputClipName));
    // The effect may have written any string, so its answer is checked against the same list the
    // proposal came from.
    if (!contains(depths, depth))
        throw HostError("the effect " + plugin_.identifier() + " asks for pixel depth \"" + depth +
                            "\", which the host does not offer it",
                        kOfxStatErrUnsupported);
    std::map<std::string, ClipFormat> formats;
    for (const auto& clip : clips_) {
        const std::string components = out.get_string(kOfxImageClipPropComponents_ + clip->name());
        const auto supported = clip->props().get_strings(kOfxImageEffectPropSupportedComponents);
        if (!host_components(components) || !(supported.empty() || contains(supported, components)))
            throw HostError("the effect " + plugin_.identifier() + " asks for components \"" + components +
                                "\" on clip \"" + clip->name() + "\", which the clip or the host does not take",
                            kOfxStatErrUnsupported);
        const bool output = clip->name() == kOfxImageEffectOutputClipName;
        const auto input = inputs_.find(clip->name());
        // The effect decides the premultiplication of the output only. An input keeps that of its
        // image, and a clip without an image counts as unpremultiplied.
        formats[clip->name()] = {depth, components,
                                 output                   ? out.get_string(kOfxImageEffectPropPreMultiplication)
                                 : input != inputs_.end() ? input->second.premultiplication()
                                                          : std::string(kOfxImageUnPreMultiplied)};
    }
    return formats;
}

// Renders one frame into output_. The order matters: formats are agreed first, then the inputs are
// converted and the output is made to match, then the images are attached to the clips, and only
// then do the sequence and frame actions run, since the effect is to find its images there. The
// host's own checks and failed clip preferences throw, while a failing status from the time
// domain, the sequence start or the frame is returned.
OfxStatus Instance::render(const RenderOptions& options)
{
    Clip* out = clip(kOfxImageEffectOutputClipName);
    if (!out)
        throw HostError("the effect has no \"Output\" clip", kOfxStatErrUnknown);
    const HostConfig& config = host().config();
    if (!config.output_bounds && inputs_.empty())
        throw HostError("no source image and no output bounds to render", kOfxStatErrValue);
    OfxRectI bounds = config.output_bounds.value_or(inputs_.begin()->second.bounds());
    // Without configured bounds the output covers all inputs: (0, 0, 100, 50) and (20, -10, 120,
    // 40) give (0, -10, 120, 50).
    if (!config.output_bounds)
        for (const auto& [name, image] : inputs_)
            bounds = {std::min(bounds.x1, image.bounds().x1), std::min(bounds.y1, image.bounds().y1),
                      std::max(bounds.x2, image.bounds().x2), std::max(bounds.y2, image.bounds().y2)};

    // A render that fails leaves no output of an earlier one behind. The output's storage is kept for the
    // next frame of the same size and format, as a host's frame pool keeps it: clearing memory already
    // paged in costs a fraction of paging in fresh memory, which the kernel zeroes page by page.
    HostImage recycled = std::move(output_);
    output_ = HostImage();
    identity_ = false;
    const auto formats = clip_preferences();

    // An input the effect takes in a deeper format is replaced by its conversion, which loses nothing: the
    // frame then holds one copy of it. Other conversions are copies for this render only.
    for (auto& [name, image] : inputs_) {
        const ClipFormat& format = formats.at(name);
        // Byte to float replaces the image, as does RGB to RGBA along with it. RGBA to RGB would
        // drop the alpha, so that case is left to the copies in mapped_, as is a change of
        // components at the same depth.
        if (depth_rank(format.depth) > depth_rank(image.depth()) &&
            (format.components == image.components() || format.components == kOfxImageComponentRGBA))
            image = converted(image, format.depth, format.components);
    }
    const ClipFormat& out_format = formats.at(kOfxImageEffectOutputClipName);
    const OfxRectI& kept = recycled.bounds();
    // The old storage is used again only if bounds, depth, components, row padding and row order
    // all agree, because together they fix where each pixel lies.
    if (kept.x1 == bounds.x1 && kept.y1 == bounds.y1 && kept.x2 == bounds.x2 && kept.y2 == bounds.y2 &&
        recycled.depth() == out_format.depth && recycled.components() == out_format.components &&
        recycled.layout().padding == config.output_rows.padding &&
        recycled.layout().top_down == config.output_rows.top_down) {
        output_ = std::move(recycled);
        // The storage still holds the previous frame, so it is filled even when the fill is zero.
        output_.fill(options.output_fill);
    } else {
        // The old storage is given up before the new is allocated, so the two frames are not held
        // at once.
        recycled = HostImage();
        output_ = HostImage(bounds, out_format.depth, out_format.components, config.output_rows);
        // A fresh image is relied on to start as zeros, so only another fill value has to be
        // written.
        if (options.output_fill != std::byte{0})
            output_.fill(options.output_fill);
    }
    // This is set on both paths, since a reused image still carries the premultiplication of its
    // last frame.
    output_.set_premultiplication(out_format.premultiplication);

    // Copies from an earlier frame may be in formats the effect no longer asks for.
    mapped_.clear();
    const auto input_for = [&](const std::string& name) -> HostImage& {
        HostImage& image = inputs_.at(name);
        const ClipFormat& format = formats.at(name);
        if (image.depth() == format.depth && image.components() == format.components)
            return image;
        // Each input is converted at most once per render. A later call, as from the identity
        // copy, gets the same image that the clip was given.
        auto [it, added] = mapped_.try_emplace(name);
        if (added)
            it->second = converted(image, format.depth, format.components);
        return it->second;
    };

    // The device road: every image copied into CUDA device memory, and a stream when the effect takes one.
    const bool effect_cuda = props_.get_string(kOfxImageEffectPropCudaRenderSupported) != "false";
    const bool effect_stream = props_.get_string(kOfxImageEffectPropCudaStreamSupported) == "true";
    if (options.device_memory && !(config.cuda_render && effect_cuda))
        throw HostError("CUDA rendering is not available to the effect " + plugin_.identifier(),
                        kOfxStatErrUnsupported);
    std::vector<std::unique_ptr<DeviceImage>> device_images;
    std::optional<DeviceStream> stream;
    // Whatever happens, the clips show the host's images in the effect's format again afterwards and the
    // output shows nothing.
    struct Restore {
        // The work sits in a destructor so that it runs on every return and on exceptions. As
        // restore is declared after device_images and stream, it is destroyed before them, and the
        // clips drop the device pointers while that memory still exists.
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        out->detach();
        for (auto& [name, image] : inputs_) {
            // An input that was converted for this render is shown in its converted form, the
            // others as they are stored.
            HostImage& shown = mapped_.count(name) ? mapped_.at(name) : image;
            clip(name)->attach(shown.data(), shown);
        }
    }};
    const auto attach = [&](Clip& target, HostImage& image) {
        if (!options.device_memory)
            return target.attach(image.data(), image);
        // The images are held by pointer, so the DeviceImage objects stay where they are when the
        // vector grows.
        device_images.push_back(std::make_unique<DeviceImage>(image));
        target.attach(device_images.back()->data(), image);
    };
    for (auto& [name, image] : inputs_)
        attach(*clip(name), input_for(name));
    // The output must be attached last: the download at the end takes device_images.back() as the
    // output.
    attach(*out, output_);
    // A copy into device memory may still be on its way when cudaMemcpy returns; the effect reads the
    // images on a queue of its own, which does not wait for the copies.
    if (options.device_memory)
        check_cuda(cudaDeviceSynchronize(), "cudaDeviceSynchronize");
    // A stream is made only when the frame is on the device and both the host and the effect want
    // one. Otherwise the handle passed on is null.
    if (options.device_memory && config.cuda_stream && effect_stream)
        stream.emplace();
    void* stream_handle = stream ? stream->get() : nullptr;

    // Only the general context is asked for its time domain. The answer is not used, but a failing
    // status ends the render before the sequence begins.
    if (context_ == kOfxImageEffectContextGeneral) {
        PropertySet domain;
        domain.add(kOfxImageEffectPropFrameRange, D{options.time, options.time});
        const OfxStatus status = call_action(kOfxImageEffectActionGetTimeDomain, nullptr, &domain);
        if (!succeeded(status))
            return status;
    }

    PropertySet sequence;
    sequence.add(kOfxImageEffectPropFrameRange, D{options.time, options.time});
    sequence.add(kOfxImageEffectPropFrameStep, D{1.0});
    sequence.add(kOfxPropIsInteractive, I{0});
    sequence.add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
    sequence.add(kOfxImageEffectPropSequentialRenderStatus, I{0});
    sequence.add(kOfxImageEffectPropInteractiveRenderStatus, I{0});
    add_gpu_args(sequence, config, options.device_memory, stream_handle);
    OfxStatus status = call_action(kOfxImageEffectActionBeginSequenceRender, &sequence);
    if (!succeeded(status))
        return status;

    // The frame's steps are in a lambda so that each early return in it still leads to the
    // end-sequence action and the clean-up below.
    const auto frame = [&]() -> OfxStatus {
        // The effect renders inside its region of definition; the rest of the frame stays zero.
        PropertySet rod_in;
        rod_in.add(kOfxPropTime, D{options.time});
        rod_in.add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
        rod_in.add(kOfxImageEffectPropThumbnailRender, S{"false"});
        PropertySet rod_out;
        // The whole frame is the preset answer, so an effect that leaves the region alone renders
        // all of it.
        rod_out.add(kOfxImageEffectPropRegionOfDefinition,
                    D{double(bounds.x1), double(bounds.y1), double(bounds.x2), double(bounds.y2)});
        OfxStatus result = call_action(kOfxImageEffectActionGetRegionOfDefinition, &rod_in, &rod_out);
        if (!succeeded(result))
            return result;
        double rod[4];
        for (int i = 0; i < 4; ++i)
            rod[i] = rod_out.get_double(kOfxImageEffectPropRegionOfDefinition, i);
        // The window is what the caller asked for, or the whole frame, cut down to the region.
        // With bounds (0, 0, 1920, 1080) and a region of (-10.5, 0, 960.2, 1080) it is (0, 0, 961,
        // 1080).
        const OfxRectI window = intersection(options.window.value_or(bounds), pixels_of(rod));
        // An empty window is a success with nothing to do: the output keeps its fill. The strip
        // count below also relies on at least one row.
        if (window.x1 >= window.x2 || window.y1 >= window.y2)
            return kOfxStatOK;

        PropertySet roi_in;
        roi_in.add(kOfxPropTime, D{options.time});
        roi_in.add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
        roi_in.add(kOfxImageEffectPropRegionOfInterest,
                   D{double(window.x1), double(window.y1), double(window.x2), double(window.y2)});
        roi_in.add(kOfxImageEffectPropThumbnailRender, S{"false"});
        PropertySet roi_out;
        for (const auto& [name, image] : inputs_)
            roi_out.add(kOfxImageClipPropRoI_ + name,
                        D{double(window.x1), double(window.y1), double(window.x2), double(window.y2)});
        // Every input is handed whole, so any region the effect asks for is there.
        result = call_action(kOfxImageEffectActionGetRegionsOfInterest, &roi_in, &roi_out);
        if (!succeeded(result))
            return result;

        PropertySet identity_in;
        add_frame_args(identity_in, options.time, window);
        identity_in.add(kOfxImageEffectPropThumbnailRender, S{"false"});
        PropertySet identity_out;
        identity_out.add(kOfxPropName, S{""});
        identity_out.add(kOfxPropTime, D{options.time});
        result = call_action(kOfxImageEffectActionIsIdentity, &identity_in, &identity_out);
        // Only kOfxStatOK means identity. Any other status that counts as success goes on to the
        // render action.
        if (result == kOfxStatOK) {
            const std::string name = identity_out.get_string(kOfxPropName);
            // The name comes from the effect, and input_for() needs an entry in inputs_, so it is
            // checked first.
            if (!inputs_.count(name))
                throw HostError("the effect " + plugin_.identifier() + " calls itself an identity of \"" + name +
                                    "\", which is no input clip with an image",
                                kOfxStatErrValue);
            // The detour through an image of the window's size confines the copy to the window,
            // and the output outside it keeps its fill.
            HostImage window_only(window, output_.depth(), output_.components());
            convert_pixels(input_for(name), window_only);
            convert_pixels(window_only, output_);
            // The result is now in host memory, and this flag keeps the device download below from
            // writing over it.
            identity_ = true;
            return kOfxStatOK;
        }
        if (!succeeded(result))
            return result;

        // Each strip builds its own argument set, so strips on different threads do not share one.
        // The stream handle is the same for all.
        const auto render_strip = [&](const OfxRectI& strip) {
            PropertySet args;
            add_frame_args(args, options.time, strip);
            args.add(kOfxImageEffectPropSequentialRenderStatus, I{0});
            args.add(kOfxImageEffectPropInteractiveRenderStatus, I{0});
            args.add(kOfxImageEffectPropRenderQualityDraft, I{0});
            add_gpu_args(args, config, options.device_memory, stream_handle);
            return call_action(kOfxImageEffectActionRender, &args);
        };
        const int rows = window.y2 - window.y1;
        // At least one strip and at most one per row, so no strip is empty.
        const int count = std::clamp(options.strips, 1, rows);
        // The vector has its full size before any thread starts, so each strip writes an element
        // of its own and nothing is reallocated.
        std::vector<OfxStatus> statuses(std::size_t(count), kOfxStatOK);
        const auto strip = [&](int i) {
            // Multiplying before dividing spreads the remainder and makes each strip begin where
            // the last one ended: 10 rows in 3 strips are cut at 0, 3, 6 and 10, without gap or
            // overlap.
            statuses[std::size_t(i)] =
                render_strip({window.x1, window.y1 + rows * i / count, window.x2, window.y1 + rows * (i + 1) / count});
        };
        // Strips run at the same time only if the effect's host frame threading property is set.
        // Otherwise the same strips run one after another on this thread.
        if (count > 1 && props_.get_int(kOfxImageEffectPluginPropHostFrameThreading) != 0) {
            std::vector<std::thread> threads;
            for (int i = 0; i < count; ++i)
                threads.emplace_back(strip, i);
            // All threads are joined before the statuses are read.
            for (auto& thread : threads)
                thread.join();
        } else {
            for (int i = 0; i < count; ++i)
                strip(i);
        }
        // Strips are judged in order from the lowest row, and the first status other than
        // kOfxStatOK is returned. This is stricter than succeeded(), which the earlier actions go
        // by.
        for (const OfxStatus status : statuses)
            if (status != kOfxStatOK)
                return status;
        return kOfxStatOK;
    };
    status = frame();
    // The sequence is ended even when the frame returned a failure. The status of this call is
    // dropped, so the caller sees that of the frame.
    call_action(kOfxImageEffectActionEndSequenceRender, &sequence);

    // The count starts afresh for each frame and adds up what every clip, the output included,
    // still had to release.
    leaked_images_ = 0;
    for (auto& clip : clips_)
        leaked_images_ += clip->release_all();
    if (options.device_memory) {
        // Device work may still be queued when the render action returns, so it is waited for
        // before the pixels are read: on the stream if there is one, else on the whole device.
        if (stream)
            stream->synchronize();
        else
            check_cuda(cudaDeviceSynchronize(), "cudaDeviceSynchronize");
        if (!identity_)
            device_images.back()->download(output_);
    }
    return status;
}

}  // namespace vantelor::ofxhost
