// False colours: the palette, the legend pictures and their cache, fitting an overlay, and the stage.

#include "chain_fixture.h"

#include <vantelor/processing/false_color_palette.h>
#include <vantelor/processing/kernels/false_colors.h>
#include <vantelor/processing/overlay_image_cache.h>

#include <array>
#include <cmath>

namespace {

using vantelor::FalseColorsKernel;
using vantelor::OverlayKernel;
namespace overlay = vantelor::overlay;

class FalseColors : public ChainTest {
protected:
    /// The palette colour of a luma.
    static Pixel palette_colour(float luma, float alpha)
    {
        const auto& p = vantelor::false_color_palette();
        const auto level = static_cast<std::size_t>(std::clamp(std::floor(luma * 16.0f), 0.0f, 15.0f));
        return {p[level].x.get(), p[level].y.get(), p[level].z.get(), alpha};
    }

    static Pixel pixel(const std::vector<float>& f, std::size_t width, std::size_t x, std::size_t y)
    {
        return {at(f, width, x, y, 0), at(f, width, x, y, 1), at(f, width, x, y, 2), at(f, width, x, y, 3)};
    }

    /// A pixel of a decoded 8-bit picture against its 8-bit values: v / 255 or v / 256, as the decoder scales.
    static void expect_bytes(const std::vector<float>& picture, std::size_t x, std::size_t y, std::array<int, 4> bytes)
    {
        const Pixel p = pixel(picture, 3840, x, y);
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(p[c], bytes[c] / 255.0f, 1.01f / 255.0f) << x << "," << y << " channel " << c;
    }
};

TEST_F(FalseColors, PaletteRunsFromDarkToHotAndFlattensToFortyEightFloats)
{
    const auto& palette = vantelor::false_color_palette();
    ASSERT_EQ(palette.size(), 16u);
    EXPECT_EQ(palette[0].x.get(), 0.28f);
    EXPECT_EQ(palette[12].x.get(), 1.0f);
    EXPECT_EQ(palette[15].z.get(), 0.05f);
    const auto& flat = vantelor::false_color_palette_floats();
    ASSERT_EQ(flat.size(), 48u);
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(flat[i * 3 + c], palette[i][c]) << i;
}

TEST_F(FalseColors, LegendSizeFollowsTheFrameWidth)
{
    const std::pair<std::size_t, int> cases[] = {{1, 0}, {1024, 0}, {1025, 1}, {1920, 1}, {4096, 1}, {4097, 2}};
    for (const auto& [width, index] : cases)
        EXPECT_EQ(overlay::picture_size_index(width), index) << width;
}

TEST_F(FalseColors, LegendPicturesAreDecodedOncePerQueue)
{
    auto& gradient = overlay::false_color_gradient_image::instance();
    const auto first = gradient.get(stream, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_width(), 3840u);
    EXPECT_EQ(first->get_height(), 2160u);
    EXPECT_EQ(first->get_pixel_format(), Format::rgba32float);
    EXPECT_EQ(gradient.get(stream, 1), first);
    EXPECT_NE(gradient.get(stream, 0), first);  // another size: its own texture, the same picture
    EXPECT_EQ(gradient.get(stream, 3), nullptr);
    EXPECT_EQ(gradient.get(stream, -1), nullptr);

    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    EXPECT_NE(gradient.get(other, 1), first);
    gradient.clear();
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);

    // The ramp: opaque white at its top, black at its bottom, transparent beside it.
    const auto ramp_picture = floats_of(first);
    expect_bytes(ramp_picture, 163, 152, {255, 255, 255, 255});
    expect_bytes(ramp_picture, 222, 2008, {0, 0, 0, 255});
    expect_bytes(ramp_picture, 190, 1080, {128, 128, 128, 255});
    EXPECT_EQ(pixel(ramp_picture, 3840, 162, 1000)[3], 0.0f);
    EXPECT_EQ(pixel(ramp_picture, 3840, 223, 1000)[3], 0.0f);
    EXPECT_EQ(pixel(ramp_picture, 3840, 200, 151)[3], 0.0f);
    // The panel: grey 127 with alpha 129, nothing right of it.
    const auto panel = floats_of(overlay::false_color_scale_image::instance().get(stream, 2));
    expect_bytes(panel, 0, 106, {127, 127, 127, 129});
    expect_bytes(panel, 162, 2054, {127, 127, 127, 129});
    expect_bytes(panel, 150, 2008, {255, 255, 255, 255});  // the mark of level 0
    for (std::size_t y = 0; y < 2160; ++y)
        ASSERT_EQ(pixel(panel, 3840, 163, y)[3], 0.0f) << y;  // nothing right of the panel
}

TEST_F(FalseColors, OverlaysAreFittedAndCentred)
{
    struct Case {
        std::size_t dw, dh, pw, ph;
        std::size_t fw, fh;
        float ox, oy;
    };
    const Case cases[] = {
        {1920, 1080, 3840, 2160, 1920, 1080, 0, 0},
        {1920, 1200, 3840, 2160, 1920, 1080, 0, 60},
        {10, 9, 16, 9, 10, 5, 0, 2},
        {21, 9, 16, 9, 16, 9, 2.5f, 0},
    };
    for (const Case& c : cases) {
        OverlayKernel kernel(stream, nullptr, blank(c.dw, c.dh), blank(c.pw, c.ph), {}, 0, no_wait, "");
        ASSERT_NE(kernel.get_fitted_image(), nullptr);
        EXPECT_EQ(kernel.get_fitted_image()->get_width(), c.fw) << c.dw << "x" << c.dh;
        EXPECT_EQ(kernel.get_fitted_image()->get_height(), c.fh) << c.dw << "x" << c.dh;
        EXPECT_EQ(kernel.get_offset()[0], c.ox) << c.dw << "x" << c.dh;
        EXPECT_EQ(kernel.get_offset()[1], c.oy) << c.dw << "x" << c.dh;
    }
    // One kernel serving two sizes: the second offset owes nothing to the first.
    OverlayKernel kernel(stream, nullptr, blank(21, 9), blank(16, 9), {}, 0, no_wait, "");
    kernel.set_destination(blank(16, 11));
    EXPECT_EQ(kernel.get_offset()[0], 0.0f);
    EXPECT_EQ(kernel.get_offset()[1], 1.0f);
}

TEST_F(FalseColors, OverlayBlendsByThePicturesAlpha)
{
    const auto picture = texture_of(constant(2, 1, {1.0f, 0.0f, 0.0f, 0.5f}), 2, 1);
    const auto source = constant(4, 1, {0.2f, 0.4f, 0.6f, 0.8f});
    struct Case {
        OverlayKernel::Options options;
        Pixel inside;
    };
    const Case cases[] = {
        {{1.0f, false, true}, {0.6f, 0.2f, 0.3f, 0.8f}},
        {{1.0f, false, false}, {0.6f, 0.2f, 0.3f, 0.9f}},
        {{0.5f, true, true}, {0.15f + 0.5f, 0.3f, 0.45f, 0.8f}},
        {{0.0f, false, true}, {0.2f, 0.4f, 0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        OverlayKernel kernel(stream, nullptr, nullptr, picture, c.options, 0, no_wait, "");
        const auto out = run(kernel, source, 4, 1);
        // A 2 x 1 picture fitted into 4 x 1 is 2 x 1 at x = 1.
        for (std::size_t ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(out[4 + ch], c.inside[ch], 1e-6f) << ch;
            EXPECT_NEAR(out[ch], source[ch], 1e-6f) << ch;
        }
    }
}

TEST_F(FalseColors, LevelsTakeTheirPaletteColour)
{
    std::vector<float> frame;
    const std::vector<float> lumas = {0.0f, 0.03f, 0.0626f, 0.5f, 0.9999f, 1.0f, 7.0f, -1.0f, NAN};
    for (const float l : lumas)
        frame.insert(frame.end(), {l, l, l, 0.25f});
    FalseColorsKernel kernel(stream, {false}, nullptr, nullptr, no_wait, "");
    const auto source = texture_of(frame, lumas.size(), 1);
    const auto out_texture = blank(lumas.size(), 1);
    kernel.process(source, out_texture);
    const auto out = floats_of(out_texture);
    for (std::size_t i = 0; i < lumas.size(); ++i)
        EXPECT_EQ(pixel(out, lumas.size(), i, 0), palette_colour(std::isnan(lumas[i]) ? 0.0f : lumas[i], 0.25f))
            << lumas[i];
    // Without a legend nothing is laid over: a copy of the source, then the colouring in place.
    EXPECT_EQ(cudacpu::launch_count("kernel_overlay_image"), 0u);
    EXPECT_EQ(cudacpu::launch_count("kernel_falseColor"), 1u);
    EXPECT_EQ(argument<int>("kernel_falseColor", 3), 16);

    // The palette buffer: the 48 floats, in an allocation of exactly 192 bytes.
    void* palette = nullptr;
    for (const auto& launch : cudacpu::launch_log())
        if (launch.kernel == "kernel_falseColor")
            std::memcpy(&palette, launch.params.at(2).data(), sizeof palette);
    std::vector<float> floats(48);
    ASSERT_EQ(cudaMemcpy(floats.data(), palette, 192, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(floats, vantelor::false_color_palette_floats());
    CUdeviceptr base = 0;
    std::size_t size = 0;
    ASSERT_EQ(cuMemGetAddressRange(&base, &size, reinterpret_cast<CUdeviceptr>(palette)), CUDA_SUCCESS);
    EXPECT_EQ(size, 192u);
}

TEST_F(FalseColors, FramesTooSmallForALegendAreStillColoured)
{
    // The legend pictures fitted into these frames have no rows left: the frame is coloured alone.
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {3, 1}, {1, 5}}) {
        FalseColorsKernel kernel(stream, {true}, nullptr, nullptr, no_wait, "");
        const auto out = run(kernel, constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                ASSERT_EQ(pixel(out, w, x, y), palette_colour(0.5f, 1.0f)) << w << "x" << h;
    }
}

TEST_F(FalseColors, TheLegendRampIsColouredAndTheMarksLaidBeside)
{
    // 480 x 270: the legend's smallest size, fitted at an eighth of its pictures.
    const std::size_t w = 480, h = 270;
    FalseColorsKernel kernel(stream, {true}, nullptr, nullptr, no_wait, "");
    const auto out_texture = blank(w, h);
    cudacpu::reset_counters();
    kernel.process(texture_of(constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h), out_texture);
    std::vector<std::string> order;
    for (const auto& launch : cudacpu::launch_log())
        if (launch.kernel != "kernel_bicubic")
            order.push_back(launch.kernel);
    EXPECT_EQ(order, (std::vector<std::string>{"kernel_overlay_image", "kernel_falseColor", "kernel_overlay_image"}));
    const auto out = floats_of(out_texture);
    // The ramp (picture columns 163..222, rows 152..2008) lands at columns 20..27, rows 19..251.
    EXPECT_EQ(pixel(out, w, 24, 21), palette_colour(1.0f, 1.0f));
    EXPECT_EQ(pixel(out, w, 24, 249), palette_colour(0.0f, 1.0f));
    EXPECT_EQ(pixel(out, w, 300, 135), palette_colour(0.5f, 1.0f));  // the frame itself
    // The panel darkens what lies under it without hiding it.
    const Pixel under_panel = pixel(out, w, 5, 135);
    EXPECT_GT(under_panel[1], 0.3f);
    EXPECT_NE(under_panel, palette_colour(0.5f, 1.0f));
}

}  // namespace
