// The images a host hands the shipped effect: rows padded at their end or stored top row first, render
// windows smaller than the frame, and strips of one frame rendered at once. Each render writes its window
// of the frame the effect renders from packed images, and no byte beyond it.
#include "render_fixture.h"

namespace vantelor::ofx::testing {
namespace {

using ofxhost::RowLayout;

constexpr int width = 96, height = 64;
constexpr OfxRectI frame{0, 0, width, height};

/// Where the images live: host memory, or device memory with or without the host's stream.
struct Road {
    const char* name;
    bool device_memory;
    bool stream;
};
constexpr Road roads[] = {{"host memory", false, false},
                          {"device memory with a stream", true, true},
                          {"device memory without a stream", true, false}};

/// The effect's frame from packed images in host memory.
const std::vector<float>& reference()
{
    static const std::vector<float> frame_pixels = [] {
        SceneInstance effect(shipped_bundle(), width, height);
        EXPECT_TRUE(effect.render().empty());
        return effect.output();
    }();
    return frame_pixels;
}

/// The reference's pixels in `window`.
std::vector<float> reference_in(const OfxRectI& window)
{
    std::vector<float> result;
    for (int y = window.y1; y < window.y2; ++y) {
        const auto row = reference().begin() + (std::ptrdiff_t(y) * width + window.x1) * 4;
        result.insert(result.end(), row, row + std::ptrdiff_t(window.x2 - window.x1) * 4);
    }
    return result;
}

/// A render of the night scene in `layout` (source and output) on `road`, into an output filled with the
/// sentinel first.
struct LaidOutRender {
    LaidOutRender(const Road& road, RowLayout layout, std::optional<OfxRectI> window, int strips = 1)
    {
        HostConfig config;
        config.cuda_stream = road.stream;
        config.output_rows = layout;
        SceneInstance effect(shipped_bundle(), width, height, config);
        HostImage source(frame, kOfxBitDepthFloat, kOfxImageComponentRGBA, layout);
        ofxhost::convert_pixels(night_scene(width, height), source);
        effect.instance->set_source(source);
        RenderOptions options;
        options.device_memory = road.device_memory;
        options.window = window;
        options.strips = strips;
        options.output_fill = sentinel_byte;
        messages = effect.render(options);
        output = effect.instance->output();
    }

    std::vector<Message> messages;
    HostImage output;
};

std::string describe(const RowLayout& layout)
{
    return "padding " + std::to_string(layout.padding) + (layout.top_down ? ", top row first" : ", bottom row first");
}

TEST(HostImages, PaddedAndTopDownRowsRenderTheFrameOfPackedOnes)
{
    // 20 bytes of padding: rows that do not start on a pixel's multiple of the first.
    for (const RowLayout layout : {RowLayout{16, false}, RowLayout{0, true}, RowLayout{20, true}})
        for (const Road& road : roads) {
            SCOPED_TRACE(describe(layout) + ", " + road.name);
            const LaidOutRender r(road, layout, std::nullopt);
            for (const auto& m : r.messages)
                ADD_FAILURE() << m.type << ": " << m.text;
            EXPECT_TRUE(pixels_in(r.output, frame) == reference()) << "the effect's frame";
            EXPECT_TRUE(holds_sentinel_outside(r.output, frame)) << "the row padding is the host's";
        }
}

TEST(HostImages, OnlyTheRenderWindowIsWritten)
{
    // A strip across the frame and a window inside it, in a packed and a padded top-down layout.
    for (const OfxRectI window : {OfxRectI{0, 20, width, 32}, OfxRectI{10, 5, 81, 59}})
        for (const RowLayout layout : {RowLayout{}, RowLayout{32, true}})
            for (const Road& road : roads) {
                SCOPED_TRACE(std::to_string(window.x1) + "," + std::to_string(window.y1) + " " + describe(layout) +
                             ", " + road.name);
                const LaidOutRender r(road, layout, window);
                EXPECT_TRUE(r.messages.empty());
                EXPECT_TRUE(pixels_in(r.output, window) == reference_in(window)) << "the frame's pixels there";
                EXPECT_TRUE(holds_sentinel_outside(r.output, window)) << "nothing beyond the window";
            }
}

TEST(HostImages, FourStripsRenderedAtOnceStitchToTheFrame)
{
    // The effect lets the host thread its frames: four strips of one frame on four threads at once, of the
    // whole frame and of a window inside it.
    for (const OfxRectI window : {frame, OfxRectI{3, 7, 90, 61}})
        for (const Road& road : roads) {
            SCOPED_TRACE(std::to_string(window.x1) + "," + std::to_string(window.y1) + " " + road.name);
            const LaidOutRender r(road, RowLayout{}, window, 4);
            EXPECT_TRUE(r.messages.empty());
            EXPECT_TRUE(pixels_in(r.output, window) == reference_in(window)) << "bit for bit";
            EXPECT_TRUE(holds_sentinel_outside(r.output, window));
        }
}

}  // namespace
}  // namespace vantelor::ofx::testing
