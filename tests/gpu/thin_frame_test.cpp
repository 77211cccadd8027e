// One-row and one-column frames through every image kernel: each must give the middle row (column) of
// the same frame stacked three times, which mirrored and clamped edges make equal to it.

#include "image_fixture.h"

#include "vantelor/gpu/image_kernels.h"
#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/transfer.h"
#include "vantelor/gpu/unary_kernel.h"

#include <functional>
#include <random>

namespace {

using vantelor::TextureHolder;
using Texture = std::shared_ptr<TextureHolder>;

class ThinFrames : public ImageTest {};

// Each case runs twice on the same random line of 16 pixels, once as a frame one pixel across and
// once as that line repeated three times. The middle line of the stack has a real neighbour on
// either side, where the thin frame has only its own edge to read, so a kernel that mishandles a
// size of one gives a different result.
TEST_F(ThinFrames, GiveTheMiddleOfTheSameFrameStackedThreeTimes)
{
    const auto queue = stream;
    struct Case {
        const char* name;
        std::function<void(const Texture&, const Texture&)> run;
        bool halves = false;  // the destination is half the source's length along the frame
    };
    // The case lambdas capture this by reference, as they do queue, so both must be declared
    // before the table and outlive its runs.
    vantelor::EdgesDetector::Options edges{0.5f, 2.0f, 1.0f, 4.0f};
    const Case cases[] = {
        {"pass", [&](const Texture& s, const Texture& d) { vantelor::PassKernel(queue, s, d, no_wait, "").process(); }},
        {"bilinear",
         [&](const Texture& s, const Texture& d) { vantelor::ResampleKernel(queue, s, d, 0, no_wait, "").process(); },
         true},
        {"bicubic",
         [&](const Texture& s, const Texture& d) { vantelor::ResampleKernel(queue, s, d, 1, no_wait, "").process(); },
         true},
        {"smooth bicubic",
         [&](const Texture& s, const Texture& d) { vantelor::ResampleKernel(queue, s, d, 2, no_wait, "").process(); },
         true},
        {"box average",
         [&](const Texture& s, const Texture& d) { vantelor::ResampleKernel(queue, s, d, 3, no_wait, "").process(); },
         true},
        {"fast blur",
         [&](const Texture& s, const Texture& d) { vantelor::FastBlur(queue, s, d, 3.0f, no_wait, "").process(); }},
        {"reduced fast blur",
         [&](const Texture& s, const Texture& d) { vantelor::FastBlur(queue, s, d, 30.0f, no_wait, "").process(); }},
        {"Gaussian blur",
         [&](const Texture& s, const Texture& d) {
             vantelor::GaussianBlur(queue, s, d, 3.0f, vantelor::ChannelOptions{}, 0, 0.001f, no_wait, "").process();
         }},
        {"reduced Gaussian blur",
         [&](const Texture& s, const Texture& d) {
             vantelor::GaussianBlur(queue, s, d, 40.0f, vantelor::ChannelOptions{}, 0, 0.001f, no_wait, "").process();
         }},
        {"optical resolution",
         [&](const Texture& s, const Texture& d) {
             vantelor::OpticalResolution(queue, s, d, {2, 2, 2, 2}, vantelor::ChannelOptions{}, 0, no_wait, "")
                 .process();
         }},
        {"edges", [&](const Texture& s,
                      const Texture& d) { vantelor::EdgesDetector(queue, edges, s, d, no_wait, "").process(); }},
        {"dilate",
         [&](const Texture& s, const Texture& d) { vantelor::DilateKernel(queue, s, d, 2, 1, no_wait, "").process(); }},
        {"erode",
         [&](const Texture& s, const Texture& d) { vantelor::ErodeKernel(queue, s, d, 2, 1, no_wait, "").process(); }},
        {"saturation average",
         [&](const Texture& s, const Texture& d) {
             vantelor::SaturationAverage(queue, s, d, 2, 1, no_wait, "").process();
         }},
        {"blend",
         [&](const Texture& s, const Texture& d) {
             vantelor::BlendKernel(queue, s, d, s, nullptr, 0.5f, 0, 1, no_wait, "").process();
         }},
        {"transfer out and back through the conversion kernels",
         [&](const Texture& s, const Texture& d) {
             std::vector<float> host(s->get_width() * s->get_height() * 4);
             // The two flags choose host memory and half precision. Halves can round a value by
             // more than the tolerance below, but the thin and the stacked frame hold equal values
             // that round alike, so the comparison still holds.
             vantelor::RgbaFromTexture(queue, host.data(), s, false, true, "kernel_texture_to_buffer", no_wait, "");
             vantelor::Rgba2Texture in(queue, host.data(), s->get_width(), s->get_height(), false, true,
                                       "kernel_buffer_to_texture", no_wait, "");
             vantelor::PassKernel(queue, in.get_texture(), d, no_wait, "").process();
         }},
        {"flip",
         [&](const Texture& s, const Texture& d) {
             // Across a stack of three the flip sends line y to 2 - y, so the middle line stays in
             // the middle; along the frame it reverses both results alike.
             vantelor::PassKernel(queue, TextureHolder::Flip(s, vantelor::FlipMode::both), d, no_wait, "").process();
         }},
        {"transform",
         [&](const Texture& s, const Texture& d) {
             vantelor::TransformKernel(queue, {0.0f, 0.0f, 0.0f, 1.5f, 1.5f}, s, d, no_wait, "").process();
         }},
    };
    const std::size_t length = 16;
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<Pixel> line(length);
    for (Pixel& p : line)
        p = {uniform(random), uniform(random), uniform(random), uniform(random)};

    for (bool along_x : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (along_x ? ", one row" : ", one column"));
            // The thin frame and the stacked one, and the destinations of both.
            const auto frame_of = [&](std::size_t across) {
                // With across = 3 a row frame is 16 wide and 3 high, a column frame 3 wide and 16
                // high.
                const std::size_t w = along_x ? length : across, h = along_x ? across : length;
                std::vector<float> frame(w * h * 4);
                // Only the position along the frame picks the pixel, so the lines across it are
                // identical copies.
                for (std::size_t y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < w; ++x)
                        for (std::size_t k = 0; k < 4; ++k)
                            frame[(y * w + x) * 4 + k] = line[along_x ? x : y][k];
                return texture_of(frame, w, h);
            };
            // Halving applies along the frame only, 16 to 8; the size across stays 1 or 3, so the
            // stacked result still has a middle line.
            const std::size_t out_length = c.halves ? length / 2 : length;
            const auto out_of = [&](std::size_t across) {
                return along_x ? blank(out_length, across) : blank(across, out_length);
            };
            const auto thin = out_of(1), stacked = out_of(3);
            c.run(frame_of(1), thin);
            c.run(frame_of(3), stacked);
            const auto a = floats_of(thin), b = floats_of(stacked);
            for (std::size_t i = 0; i < out_length; ++i)
                for (std::size_t k = 0; k < 4; ++k) {
                    // Row 1 of the stack starts after out_length pixels, while column 1 is the
                    // second pixel of each three-pixel row. With out_length 8, i = 2 and k = 1
                    // that is (8 + 2) * 4 + 1 = 41 for a row and (2 * 3 + 1) * 4 + 1 = 29 for a
                    // column. The thin result needs one index, here 9, since its pixels lie one
                    // after another either way.
                    const std::size_t middle = along_x ? (out_length + i) * 4 + k : (i * 3 + 1) * 4 + k;
                    ASSERT_NEAR(a[i * 4 + k], b[middle], 1e-5f) << "pixel " << i << " component " << k;
                }
        }
}

}  // namespace
