// The gate-weave stage: its arguments are the settings as they stand, it always resamples a 32-bit float
// copy of the frame, and its geometry (identity, shift, half turn, zoom) on small frames.

#include "stage_fixture.h"

#include <vantelor/processing/kernels/gate_weave.h>

#include <cmath>
#include <numbers>

namespace {

using vantelor::GateWeaveKernel;
using vantelor::State;

class GateWeave : public StageTest {
protected:
    static State weave(float scale, float x, float y, float angle)
    {
        State state;
        state.gate_weave.scale = scale;
        state.gate_weave.translate_x = x;
        state.gate_weave.translate_y = y;
        state.gate_weave.angle = angle;
        return state;
    }

    std::vector<float> render(const State& state, const std::vector<float>& frame, std::size_t width,
                              std::size_t height, Format format = Format::rgba32float)
    {
        const auto source = stored(frame, width, height, format);
        const auto destination = blank(width, height, format);
        cudacpu::reset_counters();
        GateWeaveKernel(stream, state, source, destination, no_wait, "").process();
        log_ = cudacpu::launch_log();
        return values_of(destination);
    }

    /// Every component different, so that a misplaced texel shows.
    static std::vector<float> distinct(std::size_t width, std::size_t height)
    {
        std::vector<float> frame(width * height * 4);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = float((i * 37) % 101) / 100.0f;
        return frame;
    }

    std::vector<cudacpu::LaunchRecord> log_;
};

TEST_F(GateWeave, ArgumentsAreTheSettingsOnAFloatCopy)
{
    struct Case {
        const char* name;
        State state;
        Format format;
    };
    const Case cases[] = {
        {"identity", weave(1.0f, 0.0f, 0.0f, 0.0f), Format::rgba32float},
        {"curve values, half storage", weave(0.98f, 0.0021f, -0.0013f, 0.004f), Format::rgba16float},
        {"out of any range", weave(1.5f, -3.0f, 250.0f, -7.0f), Format::rgba8uint},
    };
    for (const Case& c : cases) {
        render(c.state, distinct(5, 3), 5, 3, c.format);
        ASSERT_EQ(log_.size(), 2u) << c.name;
        // The copy into the float intermediate runs every time, also when nothing moves.
        EXPECT_EQ(log_[0].kernel, "kernel_vantelor_pass") << c.name;
        const auto& launch = log_[1];
        ASSERT_EQ(launch.kernel, "kernel_gate_weave") << c.name;
        ASSERT_EQ(launch.params.size(), 6u) << c.name;
        EXPECT_EQ(param<float>(launch, 2), c.state.gate_weave.scale) << c.name;
        EXPECT_EQ(param<float>(launch, 3), c.state.gate_weave.translate_x) << c.name;
        EXPECT_EQ(param<float>(launch, 4), c.state.gate_weave.translate_y) << c.name;
        EXPECT_EQ(param<float>(launch, 5), c.state.gate_weave.angle) << c.name;
        // Argument 0 is the 32-bit float copy (16-byte texels, not half); the destination keeps its format.
        EXPECT_EQ(param<unsigned long long>(launch, 0, 48), 16u) << c.name;
        EXPECT_FALSE(param<bool>(launch, 0, 41)) << c.name;
        EXPECT_EQ(param<bool>(launch, 1, 41), c.format == Format::rgba16float) << c.name;
        EXPECT_EQ(texture_extent(launch, 0), (std::pair<std::size_t, std::size_t>{5, 3})) << c.name;
    }
}

TEST_F(GateWeave, IdentityGivesTheInput)
{
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {7, 1}, {1, 5}, {6, 4}, {9, 7}};
    for (const Format format : {Format::rgba32float, Format::rgba16float, Format::rgba8uint}) {
        for (const auto& [w, h] : sizes) {
            const auto frame = distinct(w, h);
            const auto expected = values_of(stored(frame, w, h, format));
            expect_frame(render(weave(1.0f, 0.0f, 0.0f, 0.0f), frame, w, h, format), expected);
        }
    }
}

TEST_F(GateWeave, ShiftTurnAndZoomAboutTheCentre)
{
    constexpr std::size_t w = 9, h = 7;
    const auto frame = distinct(w, h);
    const auto source_at = [&](std::size_t x, std::size_t y) { return pixel(frame, w, x, y); };
    struct Case {
        const char* name;
        State state;
        std::size_t x0, y0, x1, y1;                                             // the pixels checked
        std::pair<std::size_t, std::size_t> (*from)(std::size_t, std::size_t);  // where each comes from
    };
    const Case cases[] = {
        // Two pixels right and one down: destination (x, y) shows source (x - 2, y - 1).
        {"shift", weave(1.0f, 2.0f / w, 1.0f / h, 0.0f), 2, 1, w, h,
         [](std::size_t x, std::size_t y) {
             return std::pair{x - 2, y - 1};
         }},
        // A half turn about the centre of an odd-sized frame swaps every pixel with its opposite.
        {"half turn", weave(1.0f, 0.0f, 0.0f, std::numbers::pi_v<float>), 0, 0, w, h,
         [](std::size_t x, std::size_t y) {
             return std::pair{w - 1 - x, h - 1 - y};
         }},
    };
    for (const Case& c : cases) {
        const auto out = render(c.state, frame, w, h);
        for (std::size_t y = c.y0; y < c.y1; ++y)
            for (std::size_t x = c.x0; x < c.x1; ++x) {
                const auto [sx, sy] = c.from(x, y);
                const Pixel expected = source_at(sx, sy);
                for (std::size_t ch = 0; ch < 4; ++ch)
                    ASSERT_NEAR(at(out, w, x, y, ch), expected[ch], 1e-4f) << c.name << " " << x << "," << y;
            }
    }
    // Scale 1/2 doubles the picture about the centre: the middle pixel stays, its neighbours move out.
    const auto zoom = render(weave(0.5f, 0.0f, 0.0f, 0.0f), frame, w, h);
    for (std::size_t ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(at(zoom, w, 4, 3, ch), source_at(4, 3)[ch], 1e-5f);
        EXPECT_NEAR(at(zoom, w, 6, 3, ch), source_at(5, 3)[ch], 1e-5f);  // two out shows one out
        EXPECT_NEAR(at(zoom, w, 5, 3, ch), 0.5f * (source_at(4, 3)[ch] + source_at(5, 3)[ch]), 1e-5f);
    }
}

}  // namespace
