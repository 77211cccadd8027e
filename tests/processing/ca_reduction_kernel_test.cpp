// The purple-defringe stage: its pass sequence at a reduced working size, and what it does to fringes.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/ca_reduction_kernel.h>

#include <cmath>

namespace {

using vantelor::CAReductionKernel;
using vantelor::State;

class Defringe : public StageTest {
protected:
    std::vector<float> render(float amount, const std::vector<float>& frame, std::size_t width, std::size_t height,
                              float basic_size = State{}.input.ca_reduction.basic_size)
    {
        State state;
        state.input.ca_reduction.amount.value = amount;
        state.input.ca_reduction.basic_size = basic_size;
        const auto source = texture_of(frame, width, height);
        const auto destination = blank(width, height);
        CAReductionKernel(stream, state, nullptr, nullptr, no_wait, "").process(source, destination);
        return floats_of(destination);
    }

    /// A vertical edge between `left` and `right` at column `edge`, with a two-pixel seam of `seam` on
    /// its bright side.
    static std::vector<float> edge_frame(std::size_t width, std::size_t height, std::size_t edge, Pixel left,
                                         Pixel right, Pixel seam)
    {
        std::vector<float> frame = rectangle(width, height, edge, 0, width, height, right, left);
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = edge; x < edge + 2; ++x)
                for (std::size_t c = 0; c < 4; ++c)
                    frame[(y * width + x) * 4 + c] = seam[c];
        return frame;
    }

    static float chroma(const Pixel& p)
    {
        const float l = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        return std::sqrt((p[0] - l) * (p[0] - l) + (p[1] - l) * (p[1] - l) + (p[2] - l) * (p[2] - l));
    }

    static float luma(const Pixel& p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

    /// That the seam's pixels at `seam_columns` of row y of the fixed frame keep their luma and less than
    /// `left` of the seam's chroma, and that those at `far_columns`, away from the edge, are unchanged.
    void expect_seam_fixed(const std::vector<float>& fixed, const std::vector<float>& frame, std::size_t w,
                           std::size_t y, const Pixel& seam, float left,
                           std::initializer_list<std::size_t> seam_columns,
                           std::initializer_list<std::size_t> far_columns)
    {
        for (std::size_t x : seam_columns) {
            const Pixel p = pixel(fixed, w, x, y);
            EXPECT_LT(chroma(p), left * chroma(seam)) << x;
            EXPECT_NEAR(luma(p), luma(seam), 1e-4f) << x;
        }
        for (std::size_t x : far_columns)
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_NEAR(at(fixed, w, x, y, c), at(frame, w, x, y, c), 1e-5f) << x;
    }
};

TEST_F(Defringe, PassSequenceOfATallFrame)
{
    State state;  // amount 0.5, details 3
    const auto source = blank(1280, 2160, Format::rgba16float);
    const auto destination = blank(1280, 2160, Format::rgba16float);
    CAReductionKernel kernel(stream, state, nullptr, nullptr, no_wait, "");
    cudacpu::reset_counters();
    kernel.process(source, destination);
    const auto steps = steps_of(cudacpu::launch_log());

    // The edge detector is three steps of its own: a fast blur, the derivative and a second fast blur with
    // the resample into the fringe texture.
    const std::vector<std::string> expected = {
        "kernel_bilinear",           "gaussian_blur",      "kernel_convolve2_line",       "kernel_derivative_edges",
        "kernel_convolve2_line",     "kernel_bilinear",    "kernel_ca_reduction_overlay", "kernel_dilate",
        "kernel_saturation_average", "kernel_ca_reduction"};
    auto names = names_of(steps);
    // Each fast blur is two line passes.
    std::vector<std::string> collapsed;
    for (const auto& n : names)
        if (collapsed.empty() || n != "kernel_convolve2_line" || collapsed.back() != n)
            collapsed.push_back(n);
    ASSERT_EQ(collapsed, expected);

    using Extent = std::pair<std::size_t, std::size_t>;
    const Extent full{1280, 2160}, work{426, 720};
    EXPECT_EQ(texture_extent(steps.front().launches[0], 0), full);
    EXPECT_EQ(texture_extent(steps.front().launches[0], 1), work);
    const auto find = [&](const std::string& name) -> const Step& {
        for (const auto& s : steps)
            if (s.name == name)
                return s;
        throw std::runtime_error("no step " + name);
    };
    // The local-colour blur: radius 3 on red, green and blue through a log curve of 12.75.
    const auto splits = launches_named(find("gaussian_blur"), "image_to_one_channel");
    ASSERT_EQ(splits.size(), 3u);
    for (const auto& split : splits) {
        EXPECT_FLOAT_EQ(param<float>(split, 5), 12.75f);
        EXPECT_EQ(param<unsigned char>(split, 7), 1u);
        EXPECT_EQ(param<int>(split, 8), 0);
    }
    const auto& overlay = find("kernel_ca_reduction_overlay").launches[0];
    for (std::size_t i : {0u, 1u, 2u, 3u})
        EXPECT_EQ(texture_extent(overlay, i), work) << i;
    EXPECT_EQ(overlay.params[1], overlay.params[2]);  // reads and writes the fringe texture
    EXPECT_FLOAT_EQ(param<float>(overlay, 4), 0.5f);
    EXPECT_FLOAT_EQ(param<float>(overlay, 5), 0.75f);
    EXPECT_EQ(param<int>(find("kernel_dilate").launches[0], 2), 1);
    EXPECT_EQ(param<int>(find("kernel_saturation_average").launches[0], 2), 3);  // ceil(1.5) + 1
    const auto& reduction = find("kernel_ca_reduction").launches[0];
    EXPECT_EQ(texture_extent(reduction, 0), full);
    EXPECT_EQ(texture_extent(reduction, 1), full);
    EXPECT_EQ(texture_extent(reduction, 2), work);
    EXPECT_EQ(texture_extent(reduction, 3), work);
}

TEST_F(Defringe, SaturationSizeFollowsTheDetail)
{
    EXPECT_EQ(CAReductionKernel::saturation_size(0.0f), 1u);
    EXPECT_EQ(CAReductionKernel::saturation_size(3.0f), 3u);
    EXPECT_EQ(CAReductionKernel::saturation_size(6.0f), 4u);
}

TEST_F(Defringe, AMagentaSeamLosesItsChromaAndKeepsItsLuma)
{
    const std::size_t w = 48, h = 16;
    const Pixel seam{0.8f, 0.25f, 0.9f, 1};
    const auto frame = edge_frame(w, h, 24, {0.02f, 0.02f, 0.02f, 1}, {0.9f, 0.9f, 0.9f, 1}, seam);
    const auto untouched = render(0.0f, frame, w, h);
    expect_frame(untouched, frame, 1e-6f);
    expect_seam_fixed(render(100.0f, frame, w, h), frame, w, 8, seam, 0.35f, {24, 25}, {2, 10, 36, 46});
}

// At working sizes below the frame's the correction reads the fringe weights and the local colour
// bilinearly: a seam wide enough to survive the reduction still loses its chroma and keeps its luma. The
// bright side is warm, so the colour the seam is pulled to depends on where the local colour is read; the
// second working size reads other columns of the reduced textures for the same frame.
TEST_F(Defringe, ASeamIsCorrectedFromAReducedWorkingSize)
{
    const std::size_t w = 150, h = 40;
    const Pixel seam{0.8f, 0.25f, 0.9f, 1};
    auto frame = edge_frame(w, h, 72, {0.02f, 0.02f, 0.02f, 1}, {0.9f, 0.75f, 0.5f, 1}, seam);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t c = 0; c < 4; ++c)
            frame[(y * w + 74) * 4 + c] = frame[(y * w + 75) * 4 + c] = seam[c];
    for (const float basic_size : {20.0f, 30.0f}) {
        SCOPED_TRACE(basic_size);
        expect_seam_fixed(render(100.0f, frame, w, h, basic_size), frame, w, 20, seam, 0.5f, {73, 74},
                          {2, 40, 110, 148});
    }
}

TEST_F(Defringe, NeutralAndWarmEdgesAreUntouched)
{
    const std::size_t w = 40, h = 12;
    const std::vector<float> frames[] = {
        edge_frame(w, h, 20, {0.02f, 0.02f, 0.02f, 1}, {0.95f, 0.95f, 0.95f, 1}, {0.6f, 0.6f, 0.6f, 1}),
        edge_frame(w, h, 20, {0.05f, 0.04f, 0.03f, 1}, {0.9f, 0.6f, 0.45f, 1}, {0.8f, 0.5f, 0.35f, 1}),
    };
    for (const auto& frame : frames)
        for (float amount : {0.0f, 50.0f, 100.0f})
            expect_frame(render(amount, frame, w, h), frame, 1e-6f);
}

// The fringe weights spread a pixel beyond a small bluish light; the dark around it must not take the
// light's colour.
TEST_F(Defringe, TheDarkAroundASmallColouredLightStaysNeutral)
{
    const std::size_t w = 40, h = 20;
    const auto frame = rectangle(w, h, 19, 9, 22, 12, {21, 24, 30, 1}, {0.02f, 0.02f, 0.02f, 1});
    const auto out = render(100.0f, frame, w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (x < 19 || x >= 22 || y < 9 || y >= 12)
                expect_grey(pixel(out, w, x, y), 0.02f, 1e-5f);
}

TEST_F(Defringe, OneColumnFrames)
{
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 7}, {2, 2160}}) {
        const auto frame = constant(w, h, {0.7f, 0.2f, 0.9f, 1});
        const auto out = render(100.0f, frame, w, h);
        for (float v : out)
            EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
    }
}

// One-row frames reach the edge detector with one-row scratch textures.
TEST_F(Defringe, OneRowFrames)
{
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {9, 1}}) {
        const auto frame = constant(w, h, {0.7f, 0.2f, 0.9f, 1});
        for (float v : render(100.0f, frame, w, h))
            EXPECT_TRUE(std::isfinite(v)) << w << "x" << h;
    }
}

// The "Amount" slider: at full amount the seam keeps under a tenth of its chroma, and each step of the slider
// takes its share of that, so that halfway takes half.
TEST_F(Defringe, TheAmountTakesItsShareOfTheSeamsChroma)
{
    const std::size_t w = 48, h = 16;
    const Pixel seam{0.8f, 0.25f, 0.9f, 1};
    const auto frame = edge_frame(w, h, 24, {0.02f, 0.02f, 0.02f, 1}, {0.9f, 0.9f, 0.9f, 1}, seam);
    const auto kept = [&](float amount) { return chroma(pixel(render(amount, frame, w, h), w, 24, 8)) / chroma(seam); };
    const float full = kept(100.0f);
    EXPECT_LT(full, 0.1f);
    for (const float amount : {10.0f, 25.0f, 50.0f, 75.0f})
        EXPECT_NEAR(kept(amount), 1.0f - amount / 100.0f * (1.0f - full), 0.02f) << amount;
}

}  // namespace
