// A gain effect written on the support layer, built only for tests. Besides scaling the colour channels
// it records every parameter change it hears of in the "history" parameter, reports a chosen fault from
// "trigger", repeats "say" as a host message and moves "center" with an overlay interact.
#include <cuda_runtime.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"
#include "ofxsProcessing.h"

namespace {

// Implements one plug-in: the factory declares clips and parameters, then creates an effect per
// instance that looks them up by the same names. A render fetches both images, reduces the
// parameters to a gain and two flags, and hands them to a processor that does its arithmetic in
// host memory, whether the pixels started there or on the device. Parameter changes are written to
// "history" before they are acted on, so a fault raised through "trigger" still leaves its entry.
// The overlay interact keeps only its drag state and stores the position in the effect's
// parameters.
const char* reasonName(OFX::InstanceChangeReason reason)
{
    switch (reason) {
    case OFX::eChangeUserEdit: return "user";
    case OFX::eChangePluginEdit: return "plugin";
    case OFX::eChangeTime: return "time";
    }
    return "?";
}

// Rows of float RGBA pixels in host memory, addressed in image coordinates.
struct Plane {
    // Address of the pixel at (x1, y1), which need not be (0, 0).
    std::byte* data;
    OfxRectI bounds;
    // Distance between row starts in bytes; it may exceed width times 16 when rows are padded.
    int rowBytes;

    // Bounds are half-open: x2 and y2 are already outside. A position outside yields null, which
    // callers must test before use.
    float* at(int x, int y) const
    {
        if (x < bounds.x1 || x >= bounds.x2 || y < bounds.y1 || y >= bounds.y2)
            return nullptr;
        // A pixel is four 4-byte floats, hence 16. With x1 = 10, y1 = 5 and rowBytes = 1600, pixel
        // (12, 6) lies at 1 * 1600 + 2 * 16 = 1632 bytes. The casts widen before multiplying, so
        // large images do not overflow int.
        return reinterpret_cast<float*>(data + std::ptrdiff_t(y - bounds.y1) * rowBytes +
                                        std::ptrdiff_t(x - bounds.x1) * 16);
    }
};

// The data pointer is passed separately so that a host copy of a device image can be addressed
// with the bounds and stride of the original.
Plane planeOf(const OFX::Image& image, std::byte* data)
{
    return {data, image.getBounds(), image.getRowBytes()};
}

// Counts whole strides, padding included, so a copy of this size keeps the image's row layout and
// planeOf can describe it unchanged.
std::size_t bytesOf(const OFX::Image& image)
{
    return std::size_t(image.getRowBytes()) * (image.getBounds().y2 - image.getBounds().y1);
}

// Turns a CUDA error into an exception, which abandons the remaining copy steps and carries a GPU
// failure status.
void check(cudaError_t error)
{
    if (error != cudaSuccess)
        throw OFX::Exception::Suite(kOfxStatGPURenderFailed);
}

// out = in * gain (or 1 - in when inverting) on the chosen channels; alpha is copied. Device images are
// brought to host memory and back on the host's stream.
class GainProcessor : public OFX::ImageProcessor {
public:
    GainProcessor(OFX::ImageEffect& effect, const OFX::Image& source, float gain, bool invert, bool redOnly)
        : OFX::ImageProcessor(effect),
          source_(source),
          gain_(gain),
          invert_(invert),
          redOnly_(redOnly)
    {}

    void processImagesCUDA() override
    {
        // Without CUDA the pixel pointers are host addresses and can be read and written in place.
        if (!_isEnabledCudaRender) {
            apply(planeOf(source_, static_cast<std::byte*>(source_.getPixelData())),
                  planeOf(*_dstImg, static_cast<std::byte*>(_dstImg->getPixelData())));
            return;
        }
        auto stream = static_cast<cudaStream_t>(_pCudaStream);
        std::vector<std::byte> in(bytesOf(source_)), out(bytesOf(*_dstImg));
        // Queued on the host's stream, the copy runs after whatever work is already there, such as
        // the step that produces the source.
        check(cudaMemcpyAsync(in.data(), source_.getPixelData(), in.size(), cudaMemcpyDeviceToHost, stream));
        // The output is downloaded too because apply writes only the render window while the
        // upload below replaces the whole buffer. Without this, pixels outside the window would
        // come back as zeros.
        check(cudaMemcpyAsync(out.data(), _dstImg->getPixelData(), out.size(), cudaMemcpyDeviceToHost, stream));
        // The vectors hold valid pixels only once the queued copies have finished.
        check(cudaStreamSynchronize(stream));
        apply(planeOf(source_, in.data()), planeOf(*_dstImg, out.data()));
        check(cudaMemcpyAsync(_dstImg->getPixelData(), out.data(), out.size(), cudaMemcpyHostToDevice, stream));
        // The upload may still be reading from the local vector, which is freed on return.
        check(cudaStreamSynchronize(stream));
    }

private:
    void apply(const Plane& source, const Plane& output) const
    {
        for (int y = _renderWindow.y1; y < _renderWindow.y2; ++y)
            for (int x = _renderWindow.x1; x < _renderWindow.x2; ++x) {
                const float* in = source.at(x, y);
                float* out = output.at(x, y);
                // A render window reaching past the output's bounds is cut off here rather than
                // written out of range.
                if (!out)
                    continue;
                for (int c = 0; c < 4; ++c) {
                    // Outside the source, pixels count as transparent black; inverting turns their
                    // colour to 1 and leaves alpha at 0.
                    const float v = in ? in[c] : 0.0f;
                    // Copying wins over inverting, and inverting over gain, so an inverted channel
                    // ignores the gain. With red only and a gain of 2, (0.2, 0.3, 0.4, 1) becomes
                    // (0.4, 0.3, 0.4, 1). Nothing is clamped: 0.8 becomes 1.6.
                    out[c] = c == 3 || (redOnly_ && c != 0) ? v : invert_ ? 1.0f - v : v * gain_;
                }
            }
    }

    // Held by reference, so the image must outlive the processor; render declares its owning
    // pointer first.
    const OFX::Image& source_;
    float gain_;
    bool invert_;
    bool redOnly_;
};

class GainEffect : public OFX::ImageEffect {
public:
    explicit GainEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle)
    {
        source_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
        output_ = fetchClip(kOfxImageEffectOutputClipName);
        gain_ = fetchDoubleParam("gain");
        repeat_ = fetchIntParam("repeat");
        invert_ = fetchBooleanParam("invert");
        channels_ = fetchChoiceParam("channels");
        history_ = fetchStringParam("history");
        // Written during construction, so the host's name can be read back from the parameter as
        // soon as the instance exists.
        fetchStringParam("host")->setValue(OFX::getImageEffectHostDescription()->hostName);
    }

    void render(const OFX::RenderArguments& args) override
    {
        // Plane assumes 16-byte float RGBA pixels, so other formats have to be refused before any
        // pixel is addressed.
        if (output_->getPixelDepth() != OFX::eBitDepthFloat ||
            output_->getPixelComponents() != OFX::ePixelComponentRGBA)
            throw OFX::Exception::Suite(kOfxStatErrUnsupported);
        // The fetched images belong to this call; unique_ptr releases them on the throwing paths
        // as well.
        std::unique_ptr<OFX::Image> source(source_->fetchImage(args.time));
        std::unique_ptr<OFX::Image> output(output_->fetchImage(args.time));
        if (!source || !output)
            throw OFX::Exception::Suite(kOfxStatFailed);

        // A thumbnail is copied; a host that does not know the property gets told and gets a copy too.
        bool copy = false;
        try {
            copy = source_->getPropertySet().propGetInt(kOfxImageClipPropThumbnail) != 0;
        } catch (const OFX::Exception::PropertyUnknownToHost& e) {
            sendMessage(OFX::Message::eMessageError, e.what(), e.what());
            copy = true;
        }
        float gain = 1.0f;
        // Raises the gain to the power of "repeat": a gain of 2 repeated 3 times gives 8, and 0
        // repeats give 1. For a copy the loop does not run and the factor stays 1.
        for (int i = 0, n = repeat_->getValueAtTime(args.time); i < n && !copy; ++i)
            gain *= float(gain_->getValueAtTime(args.time));
        // With a gain of 1 and both flags off, the processor's formula reduces to a plain copy.
        GainProcessor processor(*this, *source, gain, !copy && invert_->getValueAtTime(args.time),
                                !copy && channels_->getValue() == 1);
        // The processor reads the output image, the window and the GPU settings while it runs, so
        // all three are set before process.
        processor.setDstImg(output.get());
        processor.setRenderWindow(args.renderWindow);
        processor.setGPURenderArgs(args);
        processor.process();
    }

    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override
    {
        // The setValue below changes "history" itself; if that is reported back here, recording it
        // would trigger another write without end.
        if (name == "history")
            return;
        history_->setValue(history_->getValue() + name + ":" + reasonName(args.reason) + ";");
        // Only a user's click resets. Where the host reports the effect's own edits, the two
        // writes below come back as nested calls, and the history then reads
        // "reset:user;gain:plugin;precision:plugin;".
        if (name == "reset" && args.reason == OFX::eChangeUserEdit) {
            gain_->setValue(1.0);
            fetchStrChoiceParam("precision")->setValue("full");
        }
        if (name == "precision")
            sendMessage(OFX::Message::eMessageLog, "precision", fetchStrChoiceParam("precision")->getValue());
        if (name == "say")
            sendMessage(OFX::Message::eMessageWarning, "say", fetchStringParam("say")->getValue());
        if (name == "trigger")
            fail(fetchStringParam("fault")->getValue());
    }

private:
    // The first three names throw directly; the others make a call that the support layer or the
    // host has to reject, so the error takes its real route. An unlisted name returns without any
    // effect.
    void fail(const std::string& fault)
    {
        if (fault == "suite")
            throw OFX::Exception::Suite(kOfxStatErrUnsupported);
        if (fault == "memory")
            throw std::bad_alloc();
        if (fault == "runtime")
            throw std::runtime_error("broken");
        if (fault == "property")
            getPropertySet().propGetInt("OfxNoSuchProperty");
        // The context property holds a string, so writing an integer is a type mismatch.
        if (fault == "value")
            getPropertySet().propSetInt(kOfxImageEffectPropContext, 1);
        if (fault == "param")
            fetchDoubleParam("noSuchParam");
        // "invert" exists but is a boolean, which sets this apart from the missing name above.
        if (fault == "type")
            fetchDoubleParam("invert");
    }

    // The clip and parameter pointers are looked up once and not deleted here, unlike the images
    // that render fetches.
    OFX::Clip* source_;
    OFX::Clip* output_;
    OFX::DoubleParam* gain_;
    OFX::IntParam* repeat_;
    OFX::BooleanParam* invert_;
    OFX::ChoiceParam* channels_;
    OFX::StringParam* history_;
};

// Drags "center" (canonical coordinates; its default is normalised) inside an edit block, unless the host draws its own
// handle for it.
class CenterInteract : public OFX::OverlayInteract {
public:
    CenterInteract(OfxInteractHandle handle, OFX::ImageEffect* effect)
        : OFX::OverlayInteract(handle, effect),
          center_(effect->fetchDouble2DParam("center")),
          dragging_(effect->fetchBooleanParam("dragging"))
    {}

    bool penDown(const OFX::PenArgs& args) override
    {
        // Returning false leaves the event unused, so the host's own handle can take it.
        if (center_->getHostHasNativeOverlayHandle())
            return false;
        // Must be set before penMotion is called below, which ignores the pen while no drag is
        // active. That call makes the press itself move the point.
        active_ = true;
        // The block stays open until penUp, so that the host can treat the whole drag as one edit.
        _effect->beginEditBlock("center");
        dragging_->setValue(true);
        return penMotion(args);
    }

    bool penMotion(const OFX::PenArgs& args) override
    {
        if (!active_)
            return false;
        center_->setValue(args.penPosition.x, args.penPosition.y);
        return true;
    }

    bool penUp(const OFX::PenArgs&) override
    {
        // A release without a drag started here must not close an edit block that was never
        // opened.
        if (!active_)
            return false;
        active_ = false;
        dragging_->setValue(false);
        _effect->endEditBlock();
        return true;
    }

    void loseFocus(const OFX::FocusArgs&) override { requestRedraw(); }

private:
    OFX::Double2DParam* center_;
    OFX::BooleanParam* dragging_;
    bool active_ = false;
};

class CenterOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<CenterOverlayDescriptor, CenterInteract> {};

class GainFactory : public OFX::PluginFactoryHelper<GainFactory> {
public:
    GainFactory() : OFX::PluginFactoryHelper<GainFactory>("org.vantelor.test.gain", 1, 2) {}

    void describe(OFX::ImageEffectDescriptor& desc) override
    {
        desc.setLabels("Test Gain", "Gain", "Test Gain Effect");
        desc.setVersion(1, 2, 3, 4, "1.2.3");
        desc.setPluginGrouping("Test");
        desc.setPluginDescription("Scales the colour channels.");
        desc.addSupportedContext(OFX::eContextFilter);
        desc.addSupportedContext(OFX::eContextGeneral);
        desc.addSupportedBitDepth(OFX::eBitDepthFloat);
        desc.setSupportsTiles(false);
        desc.setSupportsMultiResolution(false);
        // Instances may render in parallel, but a single instance gets one render at a time.
        desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
        desc.setSupportsCudaRender(true);
        // Stream support is what lets the host pass the stream that processImagesCUDA queues its
        // copies on.
        desc.setSupportsCudaStream(true);
        desc.setOverlayInteractDescriptor(new CenterOverlayDescriptor);
    }

    // The general context has no "center", so its overlay cannot be made there.
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override
    {
        // Both clips accept RGBA alone, in line with the check at the start of render.
        for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
            OFX::ClipDescriptor* clip = desc.defineClip(name);
            clip->addSupportedComponent(OFX::ePixelComponentRGBA);
            clip->setSupportsTiles(false);
        }
        OFX::PageParamDescriptor* page = desc.definePageParam("main");
        OFX::GroupParamDescriptor* group = desc.defineGroupParam("controls");
        group->setLabels("Controls", "Controls", "Gain Controls");

        OFX::DoubleParamDescriptor* gain = desc.defineDoubleParam("gain");
        gain->setLabels("Gain", "Gain", "Channel Gain");
        gain->setHint("Multiplies the colour channels");
        gain->setDefault(1.0);
        // The range limits the value itself, the display range just the slider: 10 is valid though
        // the slider ends at 4.
        gain->setRange(0.0, 10.0);
        gain->setDisplayRange(0.0, 4.0);
        gain->setDoubleType(OFX::eDoubleTypeScale);
        gain->setParent(*group);
        page->addChild(*gain);

        OFX::IntParamDescriptor* repeat = desc.defineIntParam("repeat");
        repeat->setLabel("Repeat");
        repeat->setDefault(1);
        repeat->setRange(0, 4);
        page->addChild(*repeat);

        OFX::BooleanParamDescriptor* invert = desc.defineBooleanParam("invert");
        invert->setLabel("Invert");
        invert->setDefault(false);
        invert->setAnimates(false);
        page->addChild(*invert);

        OFX::ChoiceParamDescriptor* channels = desc.defineChoiceParam("channels");
        channels->setLabel("Channels");
        // The value is the option's position, and render tests for 1 to mean red only, so the
        // order of these two matters.
        channels->appendOption("All");
        channels->appendOption("Red");
        channels->setDefault(0);
        page->addChild(*channels);

        OFX::StrChoiceParamDescriptor* precision = desc.defineStrChoiceParam("precision");
        precision->setLabel("Precision");
        // The first string is the stored value and the second its label; the default and the reset
        // both use the stored form, "full".
        precision->appendOption("half", "Half");
        precision->appendOption("full", "Full");
        precision->setDefault("full");
        precision->setIsPersistant(false);
        page->addChild(*precision);

        if (context == OFX::eContextFilter) {
            OFX::Double2DParamDescriptor* center = desc.defineDouble2DParam("center");
            center->setLabel("Center");
            center->setDefault(0.5, 0.5);
            center->setDoubleType(OFX::eDoubleTypeXYAbsolute);
            center->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
            page->addChild(*center);
            OFX::BooleanParamDescriptor* dragging = desc.defineBooleanParam("dragging");
            dragging->setIsSecret(true);
        }

        for (const char* name : {"history", "fault", "say", "host"}) {
            OFX::StringParamDescriptor* text = desc.defineStringParam(name);
            text->setAnimates(false);
            text->setIsSecret(std::string(name) != "say");
        }
        OFX::PushButtonParamDescriptor* reset = desc.definePushButtonParam("reset");
        reset->setLabel("Reset Gain");
        page->addChild(*reset);
        OFX::PushButtonParamDescriptor* trigger = desc.definePushButtonParam("trigger");
        trigger->setEnabled(false);
    }

    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override
    {
        return new GainEffect(handle);
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids)
{
    // Static because the list keeps a pointer to the factory, which must stay valid after this
    // function returns.
    static GainFactory factory;
    ids.push_back(&factory);
}
