#pragma once
// Film-look stages run through the real kernel module on the CPU CUDA layer: frames, settings and the
// launch log read back as steps.

// The stages run the plug-in's own kernel module; the CPU layer's probe module is never loaded here.
#ifndef VANTELOR_PROBE_MODULE
#define VANTELOR_PROBE_MODULE ""
#endif
#include "gpu/image_fixture.h"

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <cstring>
#include <string>
#include <vector>

class StageTest : public ImageTest {
protected:
    /// One argument of a logged launch as a value of type T.
    template <typename T>
    static T param(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        T value{};
        std::memcpy(&value, launch.params.at(index).data(), sizeof value);
        return value;
    }

    /// The width and height of a texture argument (its storage object holds them after the two handles).
    static std::pair<std::size_t, std::size_t> texture_extent(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        return {param<unsigned long long>(launch, index, 24), param<unsigned long long>(launch, index, 32)};
    }

    template <typename T>
    static T param(const cudacpu::LaunchRecord& launch, std::size_t index, std::size_t offset)
    {
        T value{};
        std::memcpy(&value, launch.params.at(index).data() + offset, sizeof value);
        return value;
    }

    /// A logged step: one launch, or the launches of one morphology pass or one per-channel blur.
    struct Step {
        std::string name;
        std::vector<cudacpu::LaunchRecord> launches;
    };

    /// Groups the launch log into steps: a morphology pass is its horizontal and vertical launch, a
    /// per-channel blur its splits, convolutions, merges and copies.
    static std::vector<Step> steps_of(const std::vector<cudacpu::LaunchRecord>& log)
    {
        std::vector<Step> steps;
        for (const auto& launch : log) {
            const std::string& k = launch.kernel;
            const bool blur_part = k == "image_to_one_channel" || k == "narrow_one_channel" ||
                                   k == "kernel_convolve_horizontal" || k == "kernel_convolve_vertical" ||
                                   k == "one_channel_to_image";
            const bool morph = k == "kernel_erode" || k == "kernel_dilate" || k == "kernel_saturation_average";
            // A copy inside a blur carries the channels it does not filter.
            const bool blur_copy =
                k == "kernel_vantelor_pass" && !steps.empty() && steps.back().name == "gaussian_blur";
            const std::string name = blur_part || blur_copy ? "gaussian_blur" : k;
            bool joins = blur_copy;
            if (!joins && !steps.empty() && steps.back().name == name) {
                const auto& last = steps.back().launches.back().kernel;
                if (blur_part)
                    joins = !(k == "image_to_one_channel" && last == "one_channel_to_image");
                else if (morph)
                    joins = param<int>(launch, 3, 0) == 0;  // the vertical half: direction (0, 1)
            }
            if (joins)
                steps.back().launches.push_back(launch);
            else
                steps.push_back({name, {launch}});
        }
        return steps;
    }

    static std::vector<std::string> names_of(const std::vector<Step>& steps)
    {
        std::vector<std::string> names;
        for (const auto& s : steps)
            names.push_back(s.name);
        return names;
    }

    /// The launches of a step of the named kernel.
    static std::vector<cudacpu::LaunchRecord> launches_named(const Step& step, const std::string& kernel)
    {
        std::vector<cudacpu::LaunchRecord> out;
        for (const auto& l : step.launches)
            if (l.kernel == kernel)
                out.push_back(l);
        return out;
    }

    /// A texture of any format holding `frame` as that storage holds it (normalised integer elements
    /// rounded from the floats).
    std::shared_ptr<vantelor::TextureHolder> stored(const std::vector<float>& frame, std::size_t width,
                                                    std::size_t height, Format format)
    {
        if (format == Format::rgba32float || format == Format::rgba16float)
            return texture_of(frame, width, height, format);
        const auto texture = blank(width, height, format);
        vantelor::PassKernel(stream, texture_of(frame, width, height), texture, no_wait, "").process();
        return texture;
    }

    /// Any texture read back as floats (integer storage through a float copy).
    std::vector<float> values_of(const std::shared_ptr<vantelor::TextureHolder>& texture)
    {
        const Format format = texture->get_pixel_format();
        if (format == Format::rgba32float || format == Format::rgba16float)
            return floats_of(texture);
        const auto copy = blank(texture->get_width(), texture->get_height());
        vantelor::PassKernel(stream, texture, copy, no_wait, "").process();
        return floats_of(copy);
    }

    /// A frame of `background` with a rectangle [x0, x1) x [y0, y1) of `value`.
    static std::vector<float> rectangle(std::size_t width, std::size_t height, std::size_t x0, std::size_t y0,
                                        std::size_t x1, std::size_t y1, Pixel value, Pixel background = {0, 0, 0, 1})
    {
        std::vector<float> frame = constant(width, height, background);
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x)
                for (std::size_t c = 0; c < 4; ++c)
                    frame[(y * width + x) * 4 + c] = value[c];
        return frame;
    }

    /// Every component within `tolerance` of the expected frame.
    static void expect_frame(const std::vector<float>& frame, const std::vector<float>& expected,
                             float tolerance = 0.0f)
    {
        ASSERT_EQ(frame.size(), expected.size());
        for (std::size_t i = 0; i < frame.size(); ++i)
            ASSERT_NEAR(frame[i], expected[i], tolerance) << "component " << i;
    }

    static void expect_grey(const Pixel& p, float level, float tolerance = 1e-3f)
    {
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], level, tolerance) << "channel " << c;
    }

    static Pixel pixel(const std::vector<float>& frame, std::size_t width, std::size_t x, std::size_t y)
    {
        return {at(frame, width, x, y, 0), at(frame, width, x, y, 1), at(frame, width, x, y, 2),
                at(frame, width, x, y, 3)};
    }
};
