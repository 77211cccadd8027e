// The generic kernels that the halation stage runs, each at its working size against a multi-threaded copy of
// the frame it reads, measured in the same run ("copy_ms", and "ratio" = kernel / copy), and beside the
// OpenCV call a user would pick for the same work on a float frame, in the same binary.
//
//   pass           the texture copy of equal sizes, 1920 x 1080 float and half
//   resample       3840 x 2160 -> 1920 x 1080, bilinear and area average (cv::resize INTER_LINEAR, INTER_AREA)
//   dilate, erode  radius 5, one horizontal and one vertical pass (cv::dilate / cv::erode, 11 x 1 then 1 x 11)
//   blend          normal blend of an overlay at opacity 0.5 (cv::addWeighted)
//   Gaussian blur  the halation's widest default blur (cv::GaussianBlur of the widest channel's sigma)
//   fast blur      radius 50 (cv::resize INTER_AREA to a quarter, cv::GaussianBlur, cv::resize back)
//   split, merge   red, green and blue into float buffers through the blur's log curve and back, at full and
//                  half size (cv::extractChannel and cv::log, cv::exp and cv::insertChannel)
//   convolution    a 25-tap line convolution across and down one float buffer (cv::sepFilter2D)

#include "vantelor/gpu/blur_weights.h"
#include "vantelor/gpu/channels.h"
#include "vantelor/gpu/command_encoder.h"
#include "vantelor/gpu/function.h"
#include "vantelor/gpu/image_kernels.h"
#include "vantelor/gpu/kernel.h"
#include "vantelor/gpu/memory.h"
#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/unary_kernel.h"

#include "bench_queue.h"
#include "frame_copy.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

using vantelor::TextureDesc;
using vantelor::TextureHolder;

/// A soft gradient with a few bright spots, RGBA floats.
std::vector<float> gradient(std::size_t width, std::size_t height)
{
    std::vector<float> pixels(width * height * 4);
    for (std::size_t i = 0; i < width * height; ++i) {
        const float x = float(i % width) / float(width), y = float(i / width) / float(height);
        const float spot = (i % 997 == 0) ? 8.0f : 0.0f;
        pixels[i * 4 + 0] = x + spot;
        pixels[i * 4 + 1] = y;
        pixels[i * 4 + 2] = 0.5f * (x + y);
        pixels[i * 4 + 3] = 1.0f;
    }
    return pixels;
}

std::shared_ptr<TextureHolder> frame(std::size_t width, std::size_t height, bool half)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = half ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    return TextureHolder::Make(bench_queue(), desc, gradient(width, height).data(), false);
}

std::shared_ptr<TextureHolder> like(const std::shared_ptr<TextureHolder>& t, std::size_t width, std::size_t height)
{
    TextureDesc desc = t->get_desc();
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(bench_queue(), desc, nullptr, false);
}

cv::Mat mat(std::size_t width, std::size_t height)
{
    return cv::Mat(int(height), int(width), CV_32FC4, gradient(width, height).data()).clone();
}

/// CPU time of the whole process (every thread) in ms.
double process_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

/// Times `run()` per frame and reports it against a copy of the frame it reads (width x height of
/// `bytes_per_pixel`); labels the run with the storage kind. "cpu_ms" is the CPU time of all threads per
/// frame, which a machine shared with other work disturbs less than the elapsed time.
template <class Run>
void timed(benchmark::State& state, std::size_t width, std::size_t height, std::size_t bytes_per_pixel, Run&& run)
{
    double total_ms = 0.0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_ms"] = (process_cpu_ms() - cpu_start) / double(state.iterations());
    const double copy = copy_ms(width * bytes_per_pixel, height);
    state.counters["copy_ms"] = copy;
    state.counters["ratio"] = total_ms / double(state.iterations()) / copy;
    state.SetLabel(bytes_per_pixel == 8 ? "half" : "float");
}

/// Runs a kernel of the layer to the end of its stream per frame.
template <class K>
void timed_kernel(benchmark::State& state, std::size_t width, std::size_t height, bool half, K& kernel)
{
    timed(state, width, height, half ? 8 : 16, [&] {
        kernel.process();
        cudaStreamSynchronize(static_cast<cudaStream_t>(const_cast<void*>(bench_queue())));
    });
}

bool half_of(const benchmark::State& state)
{
    return state.range(0) == 1;
}

void BM_Pass(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    vantelor::PassKernel pass(bench_queue(), source, destination, false, "");
    timed_kernel(state, 1920, 1080, half, pass);
}

/// Resampling 3840 x 2160 -> 1920 x 1080 by mode range(1) (0 bilinear, 3 area average).
void BM_Downscale4KToHD(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(3840, 2160, half);
    const auto destination = like(source, 1920, 1080);
    vantelor::ResampleKernel resample(bench_queue(), source, destination, int(state.range(1)), false, "");
    timed_kernel(state, 3840, 2160, half, resample);
}

void BM_OpenCVResize4KToHD(benchmark::State& state)
{
    const cv::Mat source = mat(3840, 2160);
    cv::Mat destination;
    const int interpolation = state.range(1) == 3 ? cv::INTER_AREA : cv::INTER_LINEAR;
    timed(state, 3840, 2160, 16, [&] { cv::resize(source, destination, cv::Size(1920, 1080), 0, 0, interpolation); });
}

/// Dilation (range(1) 0) or erosion (1) of radius 5, one iteration.
void BM_Morphology(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    if (state.range(1) == 0) {
        vantelor::DilateKernel dilate(bench_queue(), source, destination, 5, 1, false, "");
        timed_kernel(state, 1920, 1080, half, dilate);
    } else {
        vantelor::ErodeKernel erode(bench_queue(), source, destination, 5, 1, false, "");
        timed_kernel(state, 1920, 1080, half, erode);
    }
}

void BM_OpenCVMorphology(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat across, destination;
    const cv::Mat row = cv::Mat::ones(1, 11, CV_8U), column = cv::Mat::ones(11, 1, CV_8U);
    timed(state, 1920, 1080, 16, [&] {
        if (state.range(1) == 0) {
            cv::dilate(source, across, row);
            cv::dilate(across, destination, column);
        } else {
            cv::erode(source, across, row);
            cv::erode(across, destination, column);
        }
    });
}

void BM_Blend(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto overlay = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    vantelor::BlendKernel blend(bench_queue(), source, destination, overlay, nullptr, 0.5f, 0, 0, false, "");
    timed_kernel(state, 1920, 1080, half, blend);
}

void BM_OpenCVBlend(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080), overlay = mat(1920, 1080);
    cv::Mat destination;
    timed(state, 1920, 1080, 16, [&] { cv::addWeighted(source, 0.5, overlay, 0.5, 0.0, destination); });
}

// Halation defaults mapped to their ranges: local diffusion 15 of 0..100 -> 2.4, global diffusion
// 15 -> 0.225, smoothness 0, hue 50 -> 0.5, power 40 on -0.5..2 -> 0.5. Diffusion radius
// R = 2.4 x (0 / 3 + 1) + 0.225 x 0.7734 = 2.574; the wide pass blurs red by R (p + 1) = 3.861 and
// green by R x hue x (p + 1) = 1.931, with the wide pass's channel options, at accuracy 1e-8.
constexpr float halation_wide_radius = 2.574f * 1.5f;

void BM_GaussianBlurHalationWide(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto glow = frame(1920, 1080, half);
    vantelor::ChannelOptions options;
    options.values_a = {3.35f, 2.35f, 1.0f, 0.0f};
    options.values_b = {1.0f, 1.0f, 1.0f, 0.0f};
    options.flags = {{1, 1, 0, 0}};
    options.direction = 0;
    const float r = halation_wide_radius;
    vantelor::GaussianBlur blur(bench_queue(), glow, glow, {r, r * 0.5f, 0.0f, 0.0f}, options, 0, 1e-8f, false, "");
    timed_kernel(state, 1920, 1080, half, blur);
}

/// The red channel's Gaussian (sigma radius / 2, taps to 1e-8 of the peak) on all four channels.
void BM_OpenCVGaussianBlurHalationWide(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat destination;
    const double sigma = halation_wide_radius / 2.0;
    timed(state, 1920, 1080, 16, [&] { cv::GaussianBlur(source, destination, cv::Size(25, 25), sigma, sigma); });
}

void BM_FastBlurRadius50(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    vantelor::FastBlur blur(bench_queue(), source, destination, 50.0f, false, "");
    timed_kernel(state, 1920, 1080, half, blur);
}

/// The fast blur's own steps: radius 50 works at a quarter of the size with 35 taps of sigma 5.89.
void BM_OpenCVFastBlurRadius50(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat small, blurred, destination;
    timed(state, 1920, 1080, 16, [&] {
        cv::resize(source, small, cv::Size(480, 270), 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(small, blurred, cv::Size(35, 35), 5.89, 5.89);
        cv::resize(blurred, destination, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
    });
}

void storage(benchmark::internal::Benchmark* b)
{
    b->Args({0})->Args({1})->ArgNames({"half"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void storage_and(benchmark::internal::Benchmark* b, std::initializer_list<long> modes)
{
    for (long half : {0, 1})
        for (long mode : modes)
            b->Args({half, mode});
    b->ArgNames({"half", "mode"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void opencv(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Pass)->Apply(storage);
BENCHMARK(BM_Downscale4KToHD)->Apply([](auto* b) { storage_and(b, {0, 3}); });
BENCHMARK(BM_OpenCVResize4KToHD)->Args({0, 0})->Args({0, 3})->ArgNames({"half", "mode"})->Apply(opencv);
BENCHMARK(BM_Morphology)->Apply([](auto* b) { storage_and(b, {0, 1}); });
BENCHMARK(BM_OpenCVMorphology)->Args({0, 0})->Args({0, 1})->ArgNames({"half", "mode"})->Apply(opencv);
BENCHMARK(BM_Blend)->Apply(storage);
BENCHMARK(BM_OpenCVBlend)->Apply(opencv);
BENCHMARK(BM_GaussianBlurHalationWide)->Apply(storage);
BENCHMARK(BM_OpenCVGaussianBlurHalationWide)->Apply(opencv);
BENCHMARK(BM_FastBlurRadius50)->Apply(storage);
BENCHMARK(BM_OpenCVFastBlurRadius50)->Apply(opencv);

// The defringe's edge smoothing: a fast blur of radius 2 at full size, two line passes of two tap pairs each
// (working radius 1.41, seven taps of sigma 0.943).
void BM_FastBlurRadius2(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    vantelor::FastBlur blur(bench_queue(), source, destination, 2.0f, false, "");
    timed_kernel(state, 1920, 1080, half, blur);
}

/// One line pass of the radius-2 fast blur at 1920 x 1080, along the row (range(1) 0) or the column (1).
void BM_FastBlurLinePass(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    const vantelor::BlurPairs pairs = vantelor::fast_blur_pairs(2.0f, 0, 17);
    const auto buffer = [](const std::vector<float>& values) {
        return vantelor::MemoryHolder::Make(bench_queue(), values.data(), values.size() * sizeof(float), 1);
    };
    const auto weights = buffer(pairs.weights), offsets = buffer(pairs.offsets);
    const vantelor::math::float2 direction =
        state.range(1) == 0 ? vantelor::math::float2{1.0f, 0.0f} : vantelor::math::float2{0.0f, 1.0f};
    vantelor::Kernel line(bench_queue(), "kernel_convolve2_line", source, destination, false, "");
    line.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        encoder.set(weights, 2);
        encoder.set(offsets, 3);
        encoder.set(static_cast<int>(pairs.weights.size()), 4);
        encoder.set(direction, 5);
        return vantelor::CommandEncoder::Size{};
    };
    timed_kernel(state, 1920, 1080, half, line);
}

void BM_OpenCVFastBlurRadius2(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat destination;
    timed(state, 1920, 1080, 16, [&] { cv::GaussianBlur(source, destination, cv::Size(7, 7), 0.943, 0.943); });
}

/// Bilinear resampling at equal size, as the defringe's reduction to its working size runs at 1080 lines.
void BM_BilinearEqualSize(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1920, 1080);
    vantelor::ResampleKernel resample(bench_queue(), source, destination, 0, false, "");
    timed_kernel(state, 1920, 1080, half, resample);
}

/// Bilinear resampling 3840 x 2160 -> 1280 x 720, the defringe's reduction to its working size at 2160 lines:
/// every sample on a texel centre.
void BM_BilinearReduceByThree(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(3840, 2160, half);
    const auto destination = like(source, 1280, 720);
    vantelor::ResampleKernel resample(bench_queue(), source, destination, 0, false, "");
    timed_kernel(state, 3840, 2160, half, resample);
}

void BM_OpenCVBilinearEqualSize(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat destination;
    timed(state, 1920, 1080, 16,
          [&] { cv::resize(source, destination, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR); });
}

BENCHMARK(BM_FastBlurRadius2)->Apply(storage);
BENCHMARK(BM_FastBlurLinePass)->Apply([](auto* b) {
    storage_and(b, {0, 1});
    b->ArgNames({"half", "column"});
});
BENCHMARK(BM_OpenCVFastBlurRadius2)->Apply(opencv);
BENCHMARK(BM_BilinearEqualSize)->Apply(storage);
BENCHMARK(BM_BilinearReduceByThree)->Apply(storage);
BENCHMARK(BM_OpenCVBilinearEqualSize)->Apply(opencv);

// The halation's erosion of radius 1 and the defringe stage's own generic kernels at its working size
// (1280 x 720 for a 1080p frame): the saturation average of its default detail (radius 3, two passes) and the
// derivative edges of a float blur into half storage.

/// Erosion of radius 1, one iteration, in place as the halation runs it.
void BM_ErodeRadius1(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto image = frame(1920, 1080, half);
    vantelor::ErodeKernel erode(bench_queue(), image, image, 1, 1, false, "");
    timed_kernel(state, 1920, 1080, half, erode);
}

void BM_OpenCVErodeRadius1(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat across, destination;
    const cv::Mat row = cv::Mat::ones(1, 3, CV_8U), column = cv::Mat::ones(3, 1, CV_8U);
    timed(state, 1920, 1080, 16, [&] {
        cv::erode(source, across, row);
        cv::erode(across, destination, column);
    });
}

void BM_SaturationAverage(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto image = frame(1280, 720, half);
    vantelor::SaturationAverage average(bench_queue(), image, image, 3, 1, false, "");
    timed_kernel(state, 1280, 720, half, average);
}

/// The nearest OpenCV work: a 7 x 7 box mean of the four channels.
void BM_OpenCVBoxFilter7(benchmark::State& state)
{
    const cv::Mat source = mat(1280, 720);
    cv::Mat destination;
    timed(state, 1280, 720, 16, [&] { cv::blur(source, destination, cv::Size(7, 7)); });
}

/// kernel_derivative_edges alone, as the edge detector launches it: a float blur in, half edges out.
void BM_DerivativeEdges(benchmark::State& state)
{
    const auto blurred = frame(1280, 720, false);
    const auto edges = like(frame(1280, 720, true), 1280, 720);
    vantelor::Kernel kernel(bench_queue(), "kernel_derivative_edges", blurred, edges, false, "");
    kernel.setup_handler = [](vantelor::CommandEncoder& encoder) {
        encoder.set(1.0f, 2);
        encoder.set(2.0f, 3);
        return vantelor::CommandEncoder::Size{};
    };
    timed_kernel(state, 1280, 720, false, kernel);
}

/// The nearest OpenCV work: central differences along x and y (Sobel of aperture 1) and their magnitude.
void BM_OpenCVCentralDifferences(benchmark::State& state)
{
    const cv::Mat source = mat(1280, 720);
    cv::Mat gx, gy, magnitude;
    timed(state, 1280, 720, 16, [&] {
        cv::Sobel(source, gx, CV_32F, 1, 0, 1);
        cv::Sobel(source, gy, CV_32F, 0, 1, 1);
        magnitude = gx.mul(gx) + gy.mul(gy);
    });
}

BENCHMARK(BM_ErodeRadius1)->Apply(storage);
BENCHMARK(BM_OpenCVErodeRadius1)->Apply(opencv);
BENCHMARK(BM_SaturationAverage)->Apply(storage);
BENCHMARK(BM_OpenCVBoxFilter7)->Apply(opencv);
BENCHMARK(BM_DerivativeEdges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVCentralDifferences)->Apply(opencv);

/// The per-channel blur at radii past 17 pixels, whose channels are split at a reduced size (red at a
/// quarter, green at half) and merged back bilinearly, with the halation's wide channel options.
void BM_GaussianBlurReducedChannels(benchmark::State& state)
{
    const bool half = half_of(state);
    const vantelor::ChannelOptions options{.values_a = {3.35f, 2.35f, 1.0f, 0.0f},
                                           .values_b = {1.0f, 1.0f, 1.0f, 0.0f},
                                           .flags = {1, 1, 0, 0},
                                           .direction = 0};
    const auto glow = frame(1920, 1080, half);
    vantelor::GaussianBlur blur(bench_queue(), glow, glow, {40.0f, 24.0f, 0.0f, 0.0f}, options, 0, 1e-8f, false, "");
    timed_kernel(state, 1920, 1080, half, blur);
}

BENCHMARK(BM_GaussianBlurReducedChannels)->Apply(storage);

// The per-channel blur's own steps at 1920 x 1080, with the halation's wide channel options (red and green
// through the log curve, blue as it is): the split of the three channels into float buffers, the merge of
// the buffers back into the frame, and one channel's convolution across and down.

vantelor::ChannelOptions wide_channel_options()
{
    return vantelor::ChannelOptions{.values_a = {3.35f, 2.35f, 1.0f, 0.0f},
                                    .values_b = {1.0f, 1.0f, 1.0f, 0.0f},
                                    .flags = {1, 1, 0, 0},
                                    .direction = 0};
}

/// The channel factors of range(1): 1 full size, 2 half the width and height.
std::array<vantelor::ChannelScale, 4> channel_scales(const benchmark::State& state)
{
    const float f = state.range(1) == 2 ? 0.5f : 1.0f;
    return {vantelor::ChannelScale{f, f}, {f, f}, {f, f}, {f, f}};
}

constexpr std::array<bool, 4> colour_channels{true, true, true, false};

void BM_SplitChannels(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    vantelor::ChannelsInput split(bench_queue(), source, wide_channel_options(), channel_scales(state), colour_channels,
                                  false, "");
    timed_kernel(state, 1920, 1080, half, split);
}

void BM_MergeChannels(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto image = frame(1920, 1080, half);
    vantelor::ChannelsInput split(bench_queue(), image, wide_channel_options(), channel_scales(state), colour_channels,
                                  true, "");
    split.process();
    vantelor::ChannelOptions options = wide_channel_options();
    options.direction = 1;
    vantelor::ChannelsOutput merge(bench_queue(), image, split.get_channels(), options, false, "");
    timed_kernel(state, 1920, 1080, half, merge);
}

/// The split's work on a float frame: each colour channel extracted, and red and green through the curve.
void BM_OpenCVSplitChannels(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    const auto a = wide_channel_options().values_a;
    cv::Mat channels[3];
    timed(state, 1920, 1080, 16, [&] {
        for (int c = 0; c < 3; ++c) {
            cv::extractChannel(source, channels[c], c);
            if (c < 2) {
                channels[c].convertTo(channels[c], -1, a[c], 1.0);
                cv::log(channels[c], channels[c]);
                channels[c] *= 1.0 / std::log1p(a[c]);
            }
        }
    });
}

/// The merge's work on a float frame: red and green through the inverse curve, each channel inserted.
void BM_OpenCVMergeChannels(benchmark::State& state)
{
    cv::Mat image = mat(1920, 1080);
    const auto a = wide_channel_options().values_a;
    cv::Mat channels[3];
    for (int c = 0; c < 3; ++c)
        cv::extractChannel(image, channels[c], c);
    cv::Mat curved;
    timed(state, 1920, 1080, 16, [&] {
        for (int c = 0; c < 3; ++c) {
            if (c < 2) {
                cv::exp(channels[c] * std::log1p(a[c]), curved);
                curved.convertTo(curved, -1, 1.0 / a[c], -1.0 / a[c]);
                cv::insertChannel(curved, image, c);
            } else {
                cv::insertChannel(channels[c], image, c);
            }
        }
    });
}

/// 25 taps, as the halation's widest default blur takes for its red channel.
std::vector<float> line_weights()
{
    std::vector<float> weights(25);
    const double sigma = halation_wide_radius / 2.0;
    double total = 0.0;
    for (int k = 0; k < 25; ++k)
        total += weights[std::size_t(k)] = float(std::exp(-0.5 * (k - 12) * (k - 12) / (sigma * sigma)));
    for (float& w : weights)
        w = float(w / total);
    return weights;
}

/// kernel_convolve_horizontal into a second buffer, then kernel_convolve_vertical back, mirrored edges.
void BM_ConvolveLines(benchmark::State& state)
{
    const int width = 1920, height = 1080;
    const std::vector<float> pixels(std::size_t(width) * height, 0.25f), weights = line_weights();
    const auto queue = bench_queue();
    const auto in = vantelor::MemoryHolder::Make(queue, pixels.data(), pixels.size() * 4, 0);
    const auto between = vantelor::MemoryHolder::Make(queue, nullptr, pixels.size() * 4, 0);
    const auto taps = vantelor::MemoryHolder::Make(queue, weights.data(), weights.size() * 4, 0);
    vantelor::Function horizontal(queue, "kernel_convolve_horizontal", false, "");
    vantelor::Function vertical(queue, "kernel_convolve_vertical", false, "");
    const auto pass = [&](vantelor::Function& f, const std::shared_ptr<vantelor::MemoryHolder>& from,
                          const std::shared_ptr<vantelor::MemoryHolder>& to) {
        f.execute([&](vantelor::CommandEncoder& e) {
            e.set(from, 0);
            e.set(to, 1);
            e.set(width, 2);
            e.set(height, 3);
            e.set(taps, 4);
            e.set(int(weights.size()), 5);
            e.set(0, 6);
            e.set(0, 7);
            return vantelor::CommandEncoder::Size{std::uint64_t(width), std::uint64_t(height), 1};
        });
    };
    timed(state, width, height, 4, [&] {
        pass(horizontal, in, between);
        pass(vertical, between, in);
        cudaStreamSynchronize(static_cast<cudaStream_t>(const_cast<void*>(queue)));
    });
}

void BM_OpenCVConvolveLines(benchmark::State& state)
{
    cv::Mat source(1080, 1920, CV_32F, cv::Scalar(0.25f)), destination;
    const std::vector<float> weights = line_weights();
    const cv::Mat kernel(1, int(weights.size()), CV_32F, const_cast<float*>(weights.data()));
    timed(state, 1920, 1080, 4, [&] {
        cv::sepFilter2D(source, destination, CV_32F, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT);
    });
}

void storage_and_size(benchmark::internal::Benchmark* b)
{
    for (long half : {0, 1})
        for (long reduce : {1, 2})
            b->Args({half, reduce});
    b->ArgNames({"half", "reduce"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SplitChannels)->Apply(storage_and_size);
BENCHMARK(BM_OpenCVSplitChannels)->Apply(opencv);
BENCHMARK(BM_MergeChannels)->Apply(storage_and_size);
BENCHMARK(BM_OpenCVMergeChannels)->Apply(opencv);
BENCHMARK(BM_ConvolveLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVConvolveLines)->Apply(opencv);
// The purple defringe's own resampling and correction: the bilinear reduction of a 1080p frame to the 720-line
// working size, the fringe weights at the working size (edges read in place, as the stage runs it), and the
// full-size correction, whose weights and local colour are read bilinearly from the working size.

/// A fringe map of the working size: weights in bands over a tenth of the frame, 0 elsewhere.
std::vector<float> fringe_bands(std::size_t width, std::size_t height)
{
    std::vector<float> pixels(width * height * 4, 0.0f);
    for (std::size_t i = 0; i < width * height; ++i)
        if ((i % width / 16 + i / width / 16) % 10 == 0)
            std::fill_n(&pixels[i * 4], 4, 0.5f);
    return pixels;
}

void BM_BilinearToWorkingSize(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half);
    const auto destination = like(source, 1280, 720);
    vantelor::ResampleKernel resample(bench_queue(), source, destination, 0, false, "");
    timed_kernel(state, 1920, 1080, half, resample);
}

void BM_OpenCVBilinearToWorkingSize(benchmark::State& state)
{
    const cv::Mat source = mat(1920, 1080);
    cv::Mat destination;
    timed(state, 1920, 1080, 16, [&] { cv::resize(source, destination, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR); });
}

void BM_CAReductionOverlay(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto working = frame(1280, 720, half), blurred = frame(1280, 720, half);
    const auto fringe = frame(1280, 720, half);
    vantelor::Kernel kernel(bench_queue(), "kernel_ca_reduction_overlay", working, fringe, false, "");
    kernel.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        encoder.set(fringe, 2);
        encoder.set(blurred, 3);
        encoder.set(0.5f, 4);
        encoder.set(0.75f, 5);
        return vantelor::CommandEncoder::Size{};
    };
    timed_kernel(state, 1280, 720, half, kernel);
}

void BM_CAReduction(benchmark::State& state)
{
    const bool half = half_of(state);
    const auto source = frame(1920, 1080, half), working = frame(1280, 720, half);
    const auto destination = like(source, 1920, 1080);
    TextureDesc desc = source->get_desc();
    desc.width = 1280;
    desc.height = 720;
    const auto fringe = TextureHolder::Make(bench_queue(), desc, fringe_bands(1280, 720).data(), false);
    vantelor::Kernel kernel(bench_queue(), "kernel_ca_reduction", source, destination, false, "");
    kernel.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        encoder.set(fringe, 2);
        encoder.set(working, 3);
        return vantelor::CommandEncoder::Size{};
    };
    timed_kernel(state, 1920, 1080, half, kernel);
}

BENCHMARK(BM_BilinearToWorkingSize)->Apply(storage);
BENCHMARK(BM_OpenCVBilinearToWorkingSize)->Apply(opencv);
BENCHMARK(BM_CAReductionOverlay)->Apply(storage);
BENCHMARK(BM_CAReduction)->Apply(storage);

}  // namespace

BENCHMARK_MAIN();
