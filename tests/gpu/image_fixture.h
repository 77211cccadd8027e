#pragma once
// Small frames for the generic kernels' content checks: constants, single dots, pixel access and blank
// textures of any format.

#include "gpu_fixture.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

class ImageTest : public GpuTest {
protected:
    using Format = vantelor::TextureDesc::PixelFormat;
    using Pixel = std::array<float, 4>;

    static std::vector<float> constant(std::size_t width, std::size_t height, Pixel value)
    {
        std::vector<float> frame(width * height * 4);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = value[i % 4];
        return frame;
    }

    /// Black with one pixel of `value` at (x, y).
    static std::vector<float> dot(std::size_t width, std::size_t height, std::size_t x, std::size_t y, Pixel value)
    {
        std::vector<float> frame(width * height * 4, 0.0f);
        for (std::size_t c = 0; c < 4; ++c)
            frame[(y * width + x) * 4 + c] = value[c];
        return frame;
    }

    static float at(const std::vector<float>& frame, std::size_t width, std::size_t x, std::size_t y, std::size_t c)
    {
        return frame[(y * width + x) * 4 + c];
    }

    /// The sum of one channel over the frame.
    static double channel_sum(const std::vector<float>& frame, std::size_t c)
    {
        double sum = 0.0;
        for (std::size_t i = c; i < frame.size(); i += 4)
            sum += frame[i];
        return sum;
    }

    std::shared_ptr<vantelor::TextureHolder> blank(std::size_t width, std::size_t height,
                                                   Format format = Format::rgba32float)
    {
        return vantelor::TextureHolder::Make(
            stream, desc_of(width, height, 1, format, vantelor::TextureDesc::Type::texture_2d), nullptr, false);
    }

    /// Every component of the frame within `tolerance` of the constant.
    static void expect_constant(const std::vector<float>& frame, Pixel value, float tolerance)
    {
        for (std::size_t i = 0; i < frame.size(); ++i)
            ASSERT_NEAR(frame[i], value[i % 4], tolerance) << "component " << i;
    }

    /// Channel c of the frame mirrored left-right and top-bottom about (cx, cy) equals itself.
    static void expect_symmetric_about(const std::vector<float>& frame, std::size_t width, std::size_t height,
                                       std::size_t cx, std::size_t cy, std::size_t c, float tolerance)
    {
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t mx = 2 * cx - x, my = 2 * cy - y;
                if (mx >= width || my >= height)
                    continue;
                ASSERT_NEAR(at(frame, width, x, y, c), at(frame, width, mx, y, c), tolerance) << x << "," << y;
                ASSERT_NEAR(at(frame, width, x, y, c), at(frame, width, x, my, c), tolerance) << x << "," << y;
            }
    }

    static constexpr bool no_wait = vantelor::gpu_default_wait_completed;
};
