// The halation's long tail is blurred at a fraction of the working size (an eighth with the classic look at
// 1080 lines): the glow it gives must neither depend on where a light sits within a texel of that size nor
// take the square shape of its grid.

#include "stage_fixture.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/processing/kernels/halation_kernel.h>

#include <algorithm>
#include <cmath>

namespace {

using vantelor::HalationKernel;
using vantelor::State;

class HalationTail : public StageTest {
protected:
    static constexpr std::size_t size = 256, centre = 96;

    /// The shipped classic look on a frame of `size` lines, whose glow then has the size it has at 1080.
    static State classic_look()
    {
        State state;
        auto& h = state.halation_options;
        h.basic_size = static_cast<float>(size);
        h.exposure.threshold.value = 80.0f;
        h.exposure.low.value = 40.0f;
        h.exposure.high.value = 85.0f;
        h.local_diffusion.value = 60.0f;
        h.hue.value = 50.0f;
        h.power.value = 50.0f;
        h.smoothness.value = 10.0f;
        h.blue_compensation.value = 10.0f;
        h.global_diffusion.value = 40.0f;
        h.opacity.value = 80.0f;
        return state;
    }

    /// The red of the frame after the stage, with a light of 1e4 on black, a disc 9 pixels across, at
    /// (centre + dx, centre + dy).
    std::vector<float> red_glow(int dx, int dy)
    {
        std::vector<float> frame = constant(size, size, {0, 0, 0, 1});
        for (int y = -4; y <= 4; ++y)
            for (int x = -4; x <= 4; ++x)
                if (x * x + y * y <= 16)
                    for (std::size_t c = 0; c < 3; ++c)
                        frame[(std::size_t(int(centre) + dy + y) * size + std::size_t(int(centre) + dx + x)) * 4 + c] =
                            1e4f;
        const auto source = texture_of(frame, size, size, Format::rgba32float);
        const auto destination = blank(size, size);
        HalationKernel(stream, classic_look(), source, destination, no_wait, "").process();
        const auto out = floats_of(destination);
        std::vector<float> red(size * size);
        for (std::size_t i = 0; i < red.size(); ++i)
            red[i] = out[i * 4];
        return red;
    }
};

// The light moved by 0 to 7 pixels along each axis and the glow moved back: the far halo (40 to 64 pixels
// out) is the same wherever the light sat, and as strong on the diagonal as on the axes at 60 pixels.
TEST_F(HalationTail, TheFarHaloIsTheSameWhereverTheLightSitsAndRound)
{
    cudacpu::reset_counters();
    const auto reference = red_glow(0, 0);
    // The tail's texels are 8 pixels wide: eight offsets span every position within one.
    const auto log = cudacpu::launch_log();
    const auto layer =
        std::find_if(log.begin(), log.end(), [](const auto& l) { return l.kernel == "kernel_halation_layer"; });
    ASSERT_NE(layer, log.end());
    ASSERT_EQ(texture_extent(*layer, 15), (std::pair<std::size_t, std::size_t>{size / 8, size / 8}));
    const auto red = [&](const std::vector<float>& glow, int dx, int dy, int x, int y) {
        return glow[std::size_t(int(centre) + dy + y) * size + std::size_t(int(centre) + dx + x)];
    };
    // On the axis, the glow at a distance between pixels, interpolated on its logarithm (it falls about
    // exponentially there).
    const auto on_axis = [&](const std::vector<float>& glow, int dx, int dy, float distance) {
        const int x0 = int(distance);
        const float f = distance - float(x0);
        float sum = 0.0f;
        for (const auto& [sx, sy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const float a = red(glow, dx, dy, sx * x0, sy * x0), b = red(glow, dx, dy, sx * (x0 + 1), sy * (x0 + 1));
            sum += std::exp(std::log(a) * (1.0f - f) + std::log(b) * f);
        }
        return sum / 4.0f;
    };
    const auto diagonal = [&](const std::vector<float>& glow, int dx, int dy, int d) {
        float sum = 0.0f;
        for (const auto& [sx, sy] : {std::pair{1, 1}, std::pair{-1, 1}, std::pair{1, -1}, std::pair{-1, -1}})
            sum += red(glow, dx, dy, sx * d, sy * d);
        return sum / 4.0f;
    };
    ASSERT_GT(red(reference, 0, 0, 40, 0), 0.05f) << "the far halo is there to compare";

    struct Case {
        int dx, dy;
    };
    std::vector<Case> cases = {{0, 0}};
    for (int p = 1; p < 8; ++p)
        for (const Case c : {Case{p, 0}, Case{0, p}, Case{p, p}})
            cases.push_back(c);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "light moved by (" << c.dx << ", " << c.dy << ")");
        const auto glow = c.dx + c.dy == 0 ? reference : red_glow(c.dx, c.dy);
        float largest = 0.0f;
        for (int y = -64; y <= 64; ++y)
            for (int x = -64; x <= 64; ++x) {
                const float r = std::hypot(float(x), float(y));
                if (r >= 40.0f && r <= 64.0f)
                    largest = std::max(largest, std::fabs(red(glow, c.dx, c.dy, x, y) - red(reference, 0, 0, x, y)));
            }
        EXPECT_LE(largest, 1e-3f);
        const int d = 42;  // 59.4 pixels out
        const float ratio = diagonal(glow, c.dx, c.dy, d) / on_axis(glow, c.dx, c.dy, float(d) * std::sqrt(2.0f));
        EXPECT_NEAR(ratio, 1.0f, 0.05f);
    }
}

// The layer alone, on black with no glow, adds the tail's red read at each pixel as the cubic B-spline of the
// 4 x 4 texels around it, mirrored at the edges: the tail here is a known texture and the reading is
// computed again in doubles. Frames whose runs end inside a group of pixels, tails of one or a few texels
// (the taps mirrored more than once) and a tail wider than the columns the CPU holds at once.
TEST_F(HalationTail, TheLayerReadsTheTailAsACubicBSplineUpToTheEdges)
{
    struct Case {
        std::size_t width, height, tail_width, tail_height;
    };
    for (const Case& c : {Case{903, 9, 300, 4}, Case{13, 5, 3, 2}, Case{7, 3, 1, 1}, Case{70, 2, 9, 1}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << ", tail " << c.tail_width << "x" << c.tail_height);
        std::vector<float> tail(c.tail_width * c.tail_height * 4, 1.0f);
        for (std::size_t i = 0; i < tail.size(); i += 4)
            tail[i] = 0.002f + 0.01f * static_cast<float>((i * 7919) % 1000) / 1000.0f;
        const auto black = texture_of(constant(c.width, c.height, {0, 0, 0, 1}), c.width, c.height);
        const auto glow = texture_of(constant(c.width, c.height, {0, 0, 0, 0}), c.width, c.height);
        const auto open = texture_of(constant(1, 1, {1, 1, 1, 1}), 1, 1);
        const auto tail_texture = texture_of(tail, c.tail_width, c.tail_height);
        const auto destination = blank(c.width, c.height);
        vantelor::Kernel layer(stream, "kernel_halation_layer", nullptr, nullptr, no_wait, "");
        layer.setup_handler = [&](vantelor::CommandEncoder& encoder) {
            encoder.set(glow, 2);
            encoder.set(glow, 3);
            encoder.set(glow, 4);
            encoder.set(false, 5);
            // Opacity 1, threshold 0, limits 0 and 0.81, diffusion 0, normalisation 1 (no shoulder), no blue
            // compensation, power 0.
            const float values[] = {1.0f, 0.0f, 0.0f, 0.81f, 0.0f, 1.0f, 0.0f, 0.0f};
            for (int i = 0; i < 8; ++i)
                encoder.set(values[i], 6 + i);
            encoder.set(open, 14);
            encoder.set(tail_texture, 15);
            return vantelor::CommandEncoder::Size{};
        };
        layer.process(black, destination);
        const auto out = floats_of(destination);

        const auto mirror = [](long i, long n) {
            const long m = ((i % (2 * n)) + 2 * n) % (2 * n);
            return m < n ? m : 2 * n - 1 - m;
        };
        const auto taps = [&](std::size_t i, std::size_t size, std::size_t tail_size, long index[4], double w[4]) {
            const double base = (double(i) + 0.5) * double(tail_size) / double(size) - 0.5;
            const double f = base - std::floor(base), g = 1.0 - f;
            w[0] = g * g * g / 6.0;
            w[1] = (4.0 - 6.0 * f * f + 3.0 * f * f * f) / 6.0;
            w[2] = (4.0 - 6.0 * g * g + 3.0 * g * g * g) / 6.0;
            w[3] = f * f * f / 6.0;
            for (int k = 0; k < 4; ++k)
                index[k] = mirror(long(std::floor(base)) - 1 + k, long(tail_size));
        };
        const double tau = 0.04 * std::exp2(-15.0);
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t x = 0; x < c.width; ++x) {
                long columns[4], rows[4];
                double wx[4], wy[4];
                taps(x, c.width, c.tail_width, columns, wx);
                taps(y, c.height, c.tail_height, rows, wy);
                double t = 0.0;
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < 4; ++k)
                        t += wy[j] * wx[k] * tail[(std::size_t(rows[j]) * c.tail_width + std::size_t(columns[k])) * 4];
                // The layer's red: h = 0.8 x 0.1 T / S over the threshold's knee.
                const double h = 0.8 * 0.1 * t * 1024.0;
                ASSERT_NEAR(at(out, c.width, x, y, 0), h * h / (h + tau), 1e-5) << x << ", " << y;
            }
    }
}

}  // namespace
