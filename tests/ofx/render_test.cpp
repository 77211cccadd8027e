// The render road end to end: the shipped bundle and its render test build in the host library, on the
// CPU CUDA layer.
#include "render_fixture.h"

#include <algorithm>

namespace vantelor::ofx::testing {
namespace {

// Renders the scene once at the default settings and checks the result by ratios and tolerances
// against the generated source, so no reference frame is stored.
TEST(RenderRoad, HalationSpreadsLightIntoTheDarkAndLeavesTheRestAlone)
{
    SceneInstance effect(shipped_bundle(), 256, 192);
    EXPECT_TRUE(effect.render().empty());
    const auto source = floats(night_scene(256, 192)), out = effect.output();
    // Frames are rows of 256 pixels with four floats each: red at (88, 96) is index (96 * 256 +
    // 88) * 4 = 98656.
    const auto at = [](const std::vector<float>& f, int x, int y, int c) {
        return f[(std::size_t(y) * 256 + x) * 4 + c];
    };
    // Just beside the lamp (centre 85, 96; radius 3) the dark ground gains light, red more than blue; far
    // from any light it stays as it was.
    const int x = 88, y = 96;
    // The light must more than double: a source value of 0.01 has to come out above 0.02.
    EXPECT_GT(at(out, x, y, 0), at(source, x, y, 0) * 2);
    // Compares what each channel gained, not its level, so a ground that is already reddish cannot
    // satisfy it.
    EXPECT_GT(at(out, x, y, 0) - at(source, x, y, 0), 2 * (at(out, x, y, 2) - at(source, x, y, 2)));
    EXPECT_NEAR(at(out, 2, 2, 1), at(source, 2, 2, 1), 0.001f);
    EXPECT_EQ(at(out, 2, 2, 3), 1.0f);
}

// A host as the standard's host-support library makes it (no string choices, keyframe calls answered as
// a missing feature, no thumbnail property, host memory only) creates the effect in each context and
// renders at the default settings exactly what the ordinary host renders.
TEST(RenderRoad, AHostOnTheStandardsSupportLibraryRendersAsTheOrdinaryHost)
{
    // One render in the ordinary host serves as the reference for both contexts below.
    SceneInstance ordinary(shipped_bundle(), 256, 192);
    EXPECT_TRUE(ordinary.render().empty());
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        EffectHost host(shipped_bundle(), HostConfig::support_library());
        std::unique_ptr<Instance> instance;
        // The instance is declared outside the macro because the assertion has a scope of its own.
        // A throw here ends the test, so the null pointer is not used below.
        ASSERT_NO_THROW(instance = host.plugin().create_instance(context)) << context;
        instance->set_source(night_scene(256, 192));
        EXPECT_EQ(instance->render(), kOfxStatOK);
        // Any message becomes a failure of its own that quotes its type and text, rather than a
        // bare count.
        for (const auto& m : instance->messages())
            ADD_FAILURE() << context << " " << m.type << ": " << m.text;
        // The floats are compared exactly: a host with fewer features must not shift a single
        // value.
        EXPECT_EQ(floats(instance->output()), ordinary.output()) << context;
    }
}

// The size that counts is the render window's, not the image's: the 210 x 183 case has the window
// {6, 2, 206, 182}, which is 206 - 6 = 200 by 182 - 2 = 180. The neighbours differ by one row (200
// x 181) or have width and height exchanged.
TEST(RenderRoad, TwoPreviewWindowSizesPassTheSourceThroughAndTheirNeighboursRender)
{
    // The skipped sizes copy the source's window and nothing else, in host and in device memory, also from
    // and to rows stored top row first; the sizes beside them render.
    struct Case {
        int width, height;
        // Corners are x1, y1, x2, y2, with the second corner outside the window.
        OfxRectI window;
        // True when the window must come out as a copy of the source, false when it must be
        // rendered.
        bool skipped;
        ofxhost::RowLayout layout;
    };
    // The seven cases run once per kind of memory, which makes 14 renders, each on a new instance.
    for (const bool device_memory : {false, true})
        for (const auto c :
             {Case{200, 180, {0, 0, 200, 180}, true, {}}, Case{210, 183, {6, 2, 206, 182}, true, {}},
              Case{200, 180, {0, 0, 200, 180}, true, {0, true}}, Case{550, 500, {0, 0, 550, 500}, true, {}},
              Case{200, 181, {0, 0, 200, 181}, false, {}}, Case{180, 200, {0, 0, 180, 200}, false, {}},
              Case{500, 550, {0, 0, 500, 550}, false, {}}}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                         (c.layout.top_down ? " top row first" : "") +
                         (device_memory ? " device memory" : " host memory"));
            HostConfig config;
            config.output_rows = c.layout;
            SceneInstance effect(shipped_bundle(), c.width, c.height, config);
            // The source gets the same row layout as the output, so the top-row-first case has
            // both images stored that way.
            HostImage source({0, 0, c.width, c.height}, kOfxBitDepthFloat, kOfxImageComponentRGBA, c.layout);
            ofxhost::convert_pixels(night_scene(c.width, c.height), source);
            effect.instance->set_source(source);
            RenderOptions options;
            options.window = c.window;
            // The output starts filled with a known byte, which makes any pixel written outside
            // the window show up.
            options.output_fill = sentinel_byte;
            options.device_memory = device_memory;
            EXPECT_TRUE(effect.render(options).empty());
            // Works in both directions: a skipped size must equal the source, and a rendered size
            // must differ from it, so a neighbour that is passed through by mistake fails too.
            EXPECT_EQ(pixels_in(effect.instance->output(), c.window) == pixels_in(source, c.window), c.skipped);
            // This bites in the 210 x 183 case, where the window leaves 6 columns on one side and
            // 4 on the other, and 2 rows and 1 row. In the other cases the window covers the whole
            // image.
            EXPECT_TRUE(holds_sentinel_outside(effect.instance->output(), c.window));
        }
}

TEST(RenderRoad, AnEightBitOutputFailsWithOneErrorAndNoPixels)
{
    HostConfig config;
    config.output_depth = kOfxBitDepthByte;
    SceneInstance effect(render_effect(), 16, 8, config);
    const auto messages = effect.render({}, kOfxStatFailed);
    // Has to stop the test on a wrong count, since the lines below index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, "OfxMessageError");
    EXPECT_EQ(messages[0].id, "kOfxStatErrUnsupported");
    EXPECT_EQ(messages[0].text, "kOfxStatErrUnsupported");
    EXPECT_TRUE(all_zero(effect.instance->output()));
    // The same instance is rendered again: the status stays a failure, but the message is not
    // repeated.
    EXPECT_TRUE(effect.render({}, kOfxStatFailed).empty()) << "told once";
}

TEST(RenderRoad, AnUnconnectedSourceFailsAndIsToldOnce)
{
    HostConfig config;
    // No source is ever set here, so the output's bounds are given outright.
    config.output_bounds = OfxRectI{0, 0, 16, 8};
    EffectHost host(shipped_bundle(), config);
    const auto instance = host.plugin().create_instance(kOfxImageEffectContextGeneral);
    RenderOptions options;
    options.output_fill = sentinel_byte;
    std::vector<Message> messages;
    // Messages are cleared before each frame and gathered in one list. A total of one therefore
    // means that one frame spoke and the other failed silently.
    for (int frame = 0; frame < 2; ++frame) {
        instance->clear_messages();
        EXPECT_EQ(instance->render(options), kOfxStatFailed);
        const auto told = instance->messages();
        messages.insert(messages.end(), told.begin(), told.end());
        // With an empty rectangle every pixel lies outside, so the whole output must still hold
        // the fill byte.
        EXPECT_TRUE(holds_sentinel_outside(instance->output(), {0, 0, 0, 0})) << "nothing written";
    }
    ASSERT_EQ(messages.size(), 1u) << "told once";
    EXPECT_EQ(messages[0].type, kOfxMessageError);
    EXPECT_NE(messages[0].text.find("source"), std::string::npos) << messages[0].text;
}

// Bounds are compared, not just sizes: {2, 0, 34, 24} is 32 x 24 like the source but shifted by
// two columns, and it must fail as the larger and the smaller output do.
TEST(RenderRoad, OutputBoundsOtherThanTheSourceFailAndNothingIsWritten)
{
    // A larger output than the source: the download would write rows the source does not have.
    for (const OfxRectI bounds : {OfxRectI{0, 0, 40, 30}, OfxRectI{0, 0, 8, 6}, OfxRectI{2, 0, 34, 24}}) {
        HostConfig config;
        config.output_bounds = bounds;
        // A new instance for each case, so a message told once per instance cannot hide the next
        // case's error.
        SceneInstance effect(shipped_bundle(), 32, 24, config);
        const auto messages = effect.render({}, kOfxStatFailed);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, "OfxMessageError");
        EXPECT_EQ(messages[0].text, "Output image bounds differ from the source image bounds");
        EXPECT_TRUE(all_zero(effect.instance->output()));
    }
}

TEST(RenderRoad, ThumbnailsRenderWithoutHalationAndHostsWithoutThePropertyRenderNormally)
{
    // Renders one frame on a fresh instance, so no setting carries over from one combination to
    // the next.
    const auto render = [](HostConfig::Thumbnail thumbnail, bool halation) {
        HostConfig config;
        config.thumbnail = thumbnail;
        SceneInstance effect(shipped_bundle(), 256, 192, config);
        effect.instance->set_value("halationEnabled", halation);
        EXPECT_TRUE(effect.render().empty());
        return effect.output();
    };
    const auto full = render(HostConfig::Thumbnail::off, true);
    const auto without_halation = render(HostConfig::Thumbnail::off, false);
    // If halation changed nothing in this scene, the two comparisons below would hold whatever the
    // thumbnail property did.
    ASSERT_NE(full, without_halation);
    EXPECT_EQ(render(HostConfig::Thumbnail::absent, true), full);
    // Halation is switched on in the parameters, yet the thumbnail must match the frame rendered
    // with it off.
    EXPECT_EQ(render(HostConfig::Thumbnail::on, true), without_halation);
}

TEST(RenderRoad, HalfAndFloatQualityAgreeWithinHalfPrecision)
{
    const auto render = [](const char* precision) {
        SceneInstance effect(shipped_bundle(), 33, 17);
        effect.instance->set_value("precisionComputation", precision);
        EXPECT_TRUE(effect.render().empty());
        return effect.output();
    };
    const auto reference = render("normal"), half = render("half");
    ASSERT_NE(half, reference) << "the half road stores halves";
    // A half has a relative step of 2^-10, about 0.00098, so the bound allows roughly four such
    // steps to build up over the chain.
    EXPECT_LT(relative_difference(half, reference), 4e-3f);
}

TEST(RenderRoad, AnInfinitePixelIsTheBrightestFiniteLightAndNaNNoLight)
{
    // Beside the lamp, one pixel +infinity, one -infinity and one NaN: rendered as the same frame with
    // +-65504 (the largest finite half) and 0 there, in both qualities, from host and from device memory.
    const auto scene = [](float positive, float negative, float nan) {
        // Only the three colour channels are replaced; alpha keeps the scene's value. The three
        // pixels lie apart, so each special value enters the blur at its own place.
        HostImage image = night_scene(33, 17);
        for (int c = 0; c < 3; ++c) {
            image.pixel<float>(14, 8)[c] = positive;
            image.pixel<float>(20, 4)[c] = negative;
            image.pixel<float>(4, 12)[c] = nan;
        }
        return image;
    };
    // The same stream-less host serves the host-memory and the device-memory runs, so the two
    // differ only in where the images live.
    HostConfig without_stream;
    without_stream.cuda_stream = false;
    for (const char* precision : {"normal", "half"})
        for (const bool device_memory : {false, true}) {
            SCOPED_TRACE(std::string(precision) + (device_memory ? " device memory" : " host memory"));
            const auto render = [&](const HostImage& source) {
                SceneInstance effect(shipped_bundle(), 33, 17, without_stream);
                effect.instance->set_value("precisionComputation", precision);
                effect.instance->set_source(source);
                RenderOptions options;
                options.device_memory = device_memory;
                EXPECT_TRUE(effect.render(options).empty());
                return effect.output();
            };
            const auto out = render(scene(INFINITY, -INFINITY, NAN));
            // Exact equality: the replacement has to happen before any filtering, because one NaN
            // or infinity in a blur would spread to its neighbours.
            EXPECT_EQ(out, render(scene(65504.0f, -65504.0f, 0.0f)));
            // Index (8 * 33 + 14) * 4 = 1112 is the red of pixel (14, 8), where the infinity was
            // put. The equality above would also hold if both frames had turned that pixel dark.
            EXPECT_GT(out[(std::size_t(8) * 33 + 14) * 4], 1000.0f) << "the brightest light stays bright";
        }
}

TEST(RenderRoad, EdgeSizesRender)
{
    // A single pixel, a single column, a single row and a tiny frame, all likely to be smaller
    // than a filter's reach.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{9, 1}, std::pair{3, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        SceneInstance effect(shipped_bundle(), w, h);
        EXPECT_TRUE(effect.render().empty());
        const auto out = effect.output();
        // Starts at 3 and steps by 4 to visit each alpha: for 3 x 2 these are the indices 3, 7 and
        // so on up to 23.
        for (std::size_t i = 3; i < out.size(); i += 4)
            EXPECT_EQ(out[i], 1.0f);
    }
}

TEST(RenderRoad, SliderValuesOutsideTheirRangeRenderAFiniteFrame)
{
    // A host need not clamp: every slider at values far outside its range, with every stage on.
    SceneInstance effect(shipped_bundle(), 33, 17);
    effect.instance->set_value("precisionComputation", "normal");
    effect.instance->set_value("halationProfileSelector", "custom");
    effect.instance->set_value("inputEnabled", true);
    // The names are read from the effect itself, so a slider added later is tested without a
    // change here.
    std::vector<std::string> sliders;
    for (const auto& param : effect.instance->params())
        if (param->type() == kOfxParamTypeDouble)
            sliders.push_back(param->name());
    for (const std::string& name : sliders) {
        // Put back after the five values, so only one slider at a time is out of range and a
        // failure points at it.
        const double before = effect.instance->get_double(name);
        for (const double sent : {-1e30, -1.0, double(NAN), double(INFINITY), 1e30}) {
            SCOPED_TRACE(name + " = " + std::to_string(sent));
            ASSERT_EQ(effect.instance->set_value(name, sent), kOfxStatOK);
            EXPECT_TRUE(effect.render().empty());
            const auto out = effect.output();
            // Rejects NaN as well as both infinities, in alpha as in the colours.
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        }
        effect.instance->set_value(name, before);
    }
}

// The interval is measured on the render time the test passes, so nothing waits: time 0 warns, 3
// and 4 stay without a warning, and 7 warns again.
TEST(RenderRoad, GpuMemoryShortageWarnsAtMostOnceInFiveSeconds)
{
    SceneInstance effect(render_effect(), 32, 24);
    // A full render comes first, so that textures made once and kept do not shift the count of the
    // calls that follow.
    ASSERT_TRUE(effect.render().empty());
    const auto texture_calls = [] {
        return cudacpu::call_count("cudaMallocArray") + cudacpu::call_count("cudaMalloc3DArray");
    };
    cudacpu::reset_counters();
    effect.render();
    ASSERT_GE(texture_calls(), 3u) << "upload, destination and the chain's scratch textures";
    // A planned failure names one function and the number of its call, so the function that made
    // at least three of the textures is chosen.
    const char* api = cudacpu::call_count("cudaMallocArray") >= 3 ? "cudaMallocArray" : "cudaMalloc3DArray";

    // The third texture is the chain's: a shortage in the GPU step.
    const auto shortage_in_chain = [&](double time) {
        // Counting starts afresh for every render, so that call 3 means the third texture of this
        // frame.
        cudacpu::reset_counters();
        cudacpu::fail_call(api, 3, cudaErrorMemoryAllocation);
        RenderOptions options;
        options.time = time;
        return effect.render(options, kOfxStatErrMemory);
    };
    auto messages = shortage_in_chain(0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, "OfxMessageWarning");
    EXPECT_EQ(messages[0].id, messages[0].text);
    EXPECT_EQ(messages[1].type, "OfxMessageError");
    EXPECT_EQ(messages[1].text, "bad allocation");
    EXPECT_TRUE(all_zero(effect.instance->output()));

    // Three seconds after the warning only the error is left; the status is the same as before.
    messages = shortage_in_chain(3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, "OfxMessageError");
    EXPECT_EQ(messages[0].text, "bad allocation");

    // In the upload, within six seconds of the warning: no words, no pixels, and the failure's status.
    cudacpu::reset_counters();
    // Call 1 is the upload's texture, before the chain has begun.
    cudacpu::fail_call(api, 1, cudaErrorMemoryAllocation);
    RenderOptions options;
    options.time = 4;
    EXPECT_TRUE(effect.render(options, kOfxStatErrMemory).empty());
    EXPECT_TRUE(all_zero(effect.instance->output()));

    // Later, the upload's shortage warns again.
    cudacpu::reset_counters();
    cudacpu::fail_call(api, 1, cudaErrorMemoryAllocation);
    options.time = 7;
    messages = effect.render(options, kOfxStatErrMemory);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, "OfxMessageWarning");
    EXPECT_EQ(messages[1].text, "bad allocation");

    // A shortage must leave no lasting harm: once calls succeed again, the same instance renders
    // without a word.
    cudacpu::clear_failures();
    EXPECT_TRUE(effect.render().empty());
    EXPECT_FALSE(all_zero(effect.instance->output()));
}

TEST(RenderRoad, AFailingKernelIsReportedAndTheSourcePassesThrough)
{
    SceneInstance effect(shipped_bundle(), 24, 16);
    effect.instance->set_value("precisionComputation", "normal");
    cudacpu::reset_counters();
    cudacpu::fail_call("cuLaunchKernel", 3, CUDA_ERROR_LAUNCH_FAILED);
    // No failure status is expected here, unlike in the tests above: the frame counts as rendered
    // and the error is told by message only.
    const auto messages = effect.render();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, "OfxMessageError");
    EXPECT_EQ(messages[0].id, messages[0].text);
    EXPECT_EQ(effect.output(), floats(night_scene(24, 16)));
}

TEST(RenderRoad, DeviceImagesWithoutAHostStreamAreReadAsDeviceMemory)
{
    // Host images are staged through device buffers of their own; device images are wrapped where they are.
    SceneInstance reference(shipped_bundle(), 24, 16);
    // Reset after the instance exists, so only the calls made by the render are counted.
    cudacpu::reset_counters();
    ASSERT_TRUE(reference.render().empty());
    const auto wrapped_host = cudacpu::call_count("cuMemGetAddressRange");

    HostConfig config;
    config.cuda_stream = false;
    SceneInstance effect(shipped_bundle(), 24, 16, config);
    RenderOptions options;
    options.device_memory = true;
    cudacpu::reset_counters();
    EXPECT_TRUE(effect.render(options).empty());
    // The upload and the download each wrap the device frame they are given.
    EXPECT_EQ(cudacpu::call_count("cuMemGetAddressRange"), wrapped_host + 2);
    EXPECT_EQ(effect.output(), reference.output());
}

}  // namespace
}  // namespace vantelor::ofx::testing
