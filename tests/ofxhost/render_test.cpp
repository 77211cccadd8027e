#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include <cuda_runtime.h>
#include <cudacpu/control.h>

#include "gain_fixture.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {
namespace {

using testing::GainInstance;
using testing::ramp;

using Expected = std::function<float(int c, float in)>;

// Every channel of every pixel of the output against the expected function of the input.
void expect_pixels(const HostImage& source, const HostImage& output, const Expected& expected, const std::string& label)
{
    ASSERT_EQ(output.bounds().x1, source.bounds().x1);
    ASSERT_EQ(output.bounds().y2, source.bounds().y2);
    for (int y = source.bounds().y1; y < source.bounds().y2; ++y)
        for (int x = source.bounds().x1; x < source.bounds().x2; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_FLOAT_EQ(output.pixel<float>(x, y)[c], expected(c, source.pixel<float>(x, y)[c]))
                    << label << " at " << x << "," << y << " channel " << c;
}

TEST(Render, GainInvertAndChannelsPixelByPixel)
{
    const struct {
        const char* label;
        std::function<void(Instance&)> setup;
        Expected expected;
    } cases[] = {
        {"default", [](Instance&) {}, [](int, float v) { return v; }},
        {"gain 2", [](Instance& i) { i.set_value("gain", 2.0); }, [](int c, float v) { return c == 3 ? v : 2 * v; }},
        {"gain 3 twice",
         [](Instance& i) {
             i.set_value("gain", 3.0);
             i.set_value("repeat", 2);
         },
         [](int c, float v) { return c == 3 ? v : 9 * v; }},
        {"invert", [](Instance& i) { i.set_value("invert", true); }, [](int c, float v) { return c == 3 ? v : 1 - v; }},
        {"red only",
         [](Instance& i) {
             i.set_value("gain", 0.5);
             i.set_value("channels", 1);
         },
         [](int c, float v) { return c == 0 ? v / 2 : v; }},
    };
    // Host memory, and CUDA device memory with and without a stream from the host.
    const struct {
        const char* road;
        bool device;
        bool stream;
    } roads[] = {{"host", false, false}, {"device", true, true}, {"device without stream", true, false}};
    for (const auto& road : roads)
        for (const OfxRectI bounds : {OfxRectI{0, 0, 4, 3}, OfxRectI{10, 20, 15, 22}})
            for (const auto& c : cases) {
                HostConfig config;
                config.cuda_stream = road.stream;
                GainInstance h(config);
                const HostImage source = ramp(bounds);
                h.instance->set_source(source);
                c.setup(*h.instance);
                RenderOptions options;
                options.device_memory = road.device;
                cudacpu::reset_counters();
                ASSERT_EQ(h.instance->render(options), kOfxStatOK) << c.label << " " << road.road;
                expect_pixels(source, h.instance->output(), c.expected, std::string(c.label) + " " + road.road);
                EXPECT_EQ(h.instance->leaked_images(), 0u);
                EXPECT_TRUE(h.instance->messages().empty());
                // The effect worked on device memory through the runtime, on the host's stream when there was one.
                EXPECT_EQ(cudacpu::call_count("cudaMemcpyAsync"), road.device ? 3u : 0u) << road.road;
                EXPECT_EQ(cudacpu::call_count("cudaStreamCreate"), road.stream ? 1u : 0u) << road.road;
                EXPECT_EQ(cudacpu::counters().live_allocations, 0u);
                EXPECT_EQ(cudacpu::counters().live_streams, 0u);
            }
}

TEST(Render, DeviceRoadNeedsAHostThatOffersIt)
{
    HostConfig config;
    config.cuda_render = false;
    GainInstance h(config);
    h.instance->set_source(ramp({0, 0, 2, 2}));
    RenderOptions options;
    options.device_memory = true;
    EXPECT_THROW(h.instance->render(options), HostError);
    EXPECT_EQ(h.instance->render(), kOfxStatOK);  // the host road still works
}

// Outside the window the output is zero, also when the frame before it filled the whole output (whose
// storage the next frame of the same size reuses).
TEST(Render, OnlyTheRenderWindowIsWritten)
{
    GainInstance h;
    const HostImage source = ramp({0, 0, 6, 4});
    h.instance->set_source(source);
    h.instance->set_value("gain", 3.0);
    ASSERT_EQ(h.instance->render(), kOfxStatOK);
    h.instance->set_value("gain", 2.0);
    RenderOptions options;
    options.window = OfxRectI{1, 1, 3, 4};
    ASSERT_EQ(h.instance->render(options), kOfxStatOK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 3 && y >= 1;
            EXPECT_FLOAT_EQ(h.instance->output().pixel<float>(x, y)[0],
                            inside ? 2 * source.pixel<float>(x, y)[0] : 0.0f)
                << x << "," << y;
        }
}

// Rows padded at their end and rows stored top row first reach the effect as their data pointer and row
// bytes say, for the source and the output; the padding is the host's and stays as it was.
TEST(Render, RowLayoutsReachTheEffectAsTheirRowBytesSay)
{
    const OfxRectI bounds{-2, 1, 5, 4};
    for (const RowLayout layout : {RowLayout{0, true}, RowLayout{12, false}, RowLayout{64, true}}) {
        SCOPED_TRACE("padding " + std::to_string(layout.padding) + (layout.top_down ? " top down" : " bottom up"));
        HostConfig config;
        config.output_rows = layout;
        GainInstance h(config);
        const HostImage source = ramp(bounds, layout);
        h.instance->set_source(source);
        h.instance->set_value("gain", 2.0);
        RenderOptions options;
        options.output_fill = std::byte{0x7f};
        ASSERT_EQ(h.instance->render(options), kOfxStatOK);
        const HostImage& output = h.instance->output();
        ASSERT_EQ(output.row_bytes(), source.row_bytes());
        expect_pixels(
            source, output, [](int c, float v) { return c == 3 ? v : 2 * v; }, "output");
        for (int y = bounds.y1; y < bounds.y2; ++y) {
            const auto* end = reinterpret_cast<const std::byte*>(output.pixel<float>(bounds.x2, y));
            for (int i = 0; i < layout.padding; ++i)
                ASSERT_EQ(end[i], std::byte{0x7f}) << "padding byte " << i << " of row " << y;
        }
    }
}

// A window split into strips that the effect renders at once on threads of their own: each strip writes its
// rows, and nothing outside the window is written.
TEST(Render, StripsOfAWindowRenderAtOnce)
{
    GainInstance h;
    const HostImage source = ramp({0, 0, 9, 13});
    h.instance->set_source(source);
    h.instance->set_value("gain", 3.0);
    const OfxRectI window{1, 2, 8, 12};
    RenderOptions options;
    options.window = window;
    options.strips = 4;
    options.output_fill = std::byte{0x7f};
    ASSERT_EQ(h.instance->render(options), kOfxStatOK);
    float sentinel;
    std::memset(&sentinel, 0x7f, sizeof sentinel);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2;
            EXPECT_EQ(h.instance->output().pixel<float>(x, y)[0], inside ? 3 * source.pixel<float>(x, y)[0] : sentinel)
                << x << "," << y;
        }
}

// A render that fails, on a frame whose storage the one before it filled, shows nothing of that frame.
TEST(Render, AFailedRenderLeavesNothingOfTheFrameBefore)
{
    GainInstance h;
    h.instance->set_source(ramp({0, 0, 5, 3}));
    h.instance->set_value("gain", 3.0);
    RenderOptions options;
    options.device_memory = true;
    ASSERT_EQ(h.instance->render(options), kOfxStatOK);
    ASSERT_GT(h.instance->output().pixel<float>(4, 2)[0], 0.0f);
    cudacpu::fail_call("cudaMemcpyAsync", 1, cudaErrorUnknown);
    const OfxStatus status = h.instance->render(options);
    cudacpu::clear_failures();
    EXPECT_NE(status, kOfxStatOK);
    const HostImage& output = h.instance->output();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(output.pixel<float>(x, y)[c], 0.0f) << x << "," << y << " channel " << c;
}

TEST(Render, KeyedGainFollowsTheRenderTime)
{
    GainInstance h;
    const HostImage source = ramp({0, 0, 3, 2});
    h.instance->set_source(source);
    h.instance->set_key("gain", 0, std::vector<double>{1.0});
    h.instance->set_key("gain", 10, std::vector<double>{3.0});
    RenderOptions options;
    options.time = 5;
    ASSERT_EQ(h.instance->render(options), kOfxStatOK);
    expect_pixels(
        source, h.instance->output(), [](int c, float v) { return c == 3 ? v : 2 * v; }, "time 5");
}

// A thumbnail is copied; a host without the thumbnail property makes the plug-in report the property's
// name and copy too.
TEST(Render, ThumbnailPropertyPresentAbsentOrSet)
{
    const struct {
        HostConfig::Thumbnail thumbnail;
        float factor;
        std::size_t messages;
    } cases[] = {
        {HostConfig::Thumbnail::off, 2.0f, 0},
        {HostConfig::Thumbnail::on, 1.0f, 0},
        {HostConfig::Thumbnail::absent, 1.0f, 1},
    };
    for (const auto& c : cases) {
        HostConfig config;
        config.thumbnail = c.thumbnail;
        GainInstance h(config);
        const HostImage source = ramp({0, 0, 2, 2});
        h.instance->set_source(source);
        h.instance->set_value("gain", 2.0);
        ASSERT_EQ(h.instance->render(), kOfxStatOK);
        expect_pixels(
            source, h.instance->output(), [&](int ch, float v) { return ch == 3 ? v : c.factor * v; }, "thumbnail");
        const auto messages = h.instance->messages();
        ASSERT_EQ(messages.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(messages[0].type, kOfxMessageError);
            EXPECT_EQ(messages[0].id, "kOfxImageClipPropThumbnail");
            EXPECT_EQ(messages[0].text, "kOfxImageClipPropThumbnail");
        }
    }
}

// A host that offers bytes only cannot run a float-only effect: refused with the reason, nothing rendered.
TEST(Render, AnEffectWithoutAnOfferedDepthIsRefused)
{
    HostConfig config;
    config.output_depth = kOfxBitDepthByte;
    GainInstance h(config);
    h.instance->set_source(ramp({0, 0, 2, 2}));
    try {
        h.instance->render();
        FAIL() << "rendered";
    } catch (const HostError& e) {
        EXPECT_EQ(e.status(), kOfxStatErrUnsupported);
        EXPECT_NE(std::string(e.what()).find("pixel depths"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(h.instance->output().empty());
}

TEST(Render, ConfiguredOutputBoundsAndMissingSource)
{
    HostConfig config;
    config.output_bounds = OfxRectI{0, 0, 2, 1};
    GainInstance h(config);
    const HostImage source = ramp({0, 0, 3, 3});
    h.instance->set_source(source);
    ASSERT_EQ(h.instance->render(), kOfxStatOK);
    EXPECT_EQ(h.instance->output().width(), 2);
    EXPECT_EQ(h.instance->output().height(), 1);
    EXPECT_FLOAT_EQ(h.instance->output().pixel<float>(1, 0)[0], source.pixel<float>(1, 0)[0]);

    GainInstance empty;
    EXPECT_THROW(empty.instance->render(), HostError);
}

}  // namespace
}  // namespace vantelor::ofxhost

namespace vantelor::ofxhost {
namespace {

// Instances of one effect rendered at once on several threads, as a host with frame threading does.
TEST(Render, InstancesRenderConcurrently)
{
    testing::GainHost h;
    const HostImage source = ramp({0, 0, 16, 8});
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < 4; ++i) {
        instances.push_back(h.plugin().create_instance());
        instances.back()->set_source(source);
        instances.back()->set_value("gain", double(i + 1));
    }
    std::vector<std::thread> threads;
    std::vector<OfxStatus> statuses(instances.size(), kOfxStatFailed);
    for (std::size_t i = 0; i < instances.size(); ++i)
        threads.emplace_back([&, i] {
            RenderOptions options;
            options.device_memory = i % 2 == 1;
            statuses[i] = instances[i]->render(options);
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        ASSERT_EQ(statuses[i], kOfxStatOK);
        const float gain = float(i + 1);
        expect_pixels(
            source, instances[i]->output(), [&](int c, float v) { return c == 3 ? v : gain * v; },
            "instance " + std::to_string(i));
    }
}

}  // namespace
}  // namespace vantelor::ofxhost
