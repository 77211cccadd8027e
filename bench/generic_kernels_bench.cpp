// The halation's widest default Gaussian blur and a fast blur of radius 50 (area-averaged to a quarter,
// blurred, enlarged back) on a 1920 x 1080 half-float texture, and the bilinear downscale 3840 x 2160 ->
// 1920 x 1080, each against a multi-threaded copy of the frame it reads.

#include "vantelor/gpu/resample.h"
#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/unary_kernel.h"

#include "bench_queue.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using vantelor::TextureDesc;
using vantelor::TextureHolder;

/// A half-float frame with a soft gradient and a few bright spots.
std::shared_ptr<TextureHolder> frame(std::size_t width, std::size_t height)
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
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    return TextureHolder::Make(bench_queue(), desc, pixels.data(), false);
}

// Halation defaults mapped to their ranges: local diffusion 15 of 0..100 -> 2.4, global diffusion
// 15 -> 0.225, smoothness 0, hue 50 -> 0.5, power 40 on -0.5..2 -> 0.5. Diffusion radius
// R = 2.4 x (0 / 3 + 1) + 0.225 x 0.7734 = 2.574; the wide pass blurs red by R (p + 1) = 3.861 and
// green by R x hue x (p + 1) = 1.931, with the wide pass's channel options, at accuracy 1e-8.
void BM_GaussianBlurHalationWide(benchmark::State& state)
{
    const auto glow = frame(1920, 1080);
    vantelor::ChannelOptions options;
    options.values_a = {3.35f, 2.35f, 1.0f, 0.0f};
    options.values_b = {1.0f, 1.0f, 1.0f, 0.0f};
    options.flags = {{1, 1, 0, 0}};
    options.direction = 0;
    const float r = 2.574f * 1.5f;
    vantelor::GaussianBlur blur(bench_queue(), glow, glow, {r, r * 0.5f, 0.0f, 0.0f}, options, 0, 1e-8f, false, "");
    for (auto _ : state)
        blur.process();
}
BENCHMARK(BM_GaussianBlurHalationWide)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FastBlurRadius50(benchmark::State& state)
{
    const auto source = frame(1920, 1080);
    const auto destination = TextureHolder::Make(bench_queue(), source->get_desc(), nullptr, false);
    vantelor::FastBlur blur(bench_queue(), source, destination, 50.0f, false, "");
    for (auto _ : state)
        blur.process();
}
BENCHMARK(BM_FastBlurRadius50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BilinearDownscale4KToHD(benchmark::State& state)
{
    const auto source = frame(3840, 2160);
    TextureDesc desc = source->get_desc();
    desc.width = 1920;
    desc.height = 1080;
    const auto destination = TextureHolder::Make(bench_queue(), desc, nullptr, false);
    vantelor::ResampleKernel resample(bench_queue(), source, destination, 0, false, "");
    for (auto _ : state)
        resample.process();
}
BENCHMARK(BM_BilinearDownscale4KToHD)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A row-parallel copy of a half-float RGBA frame (8 bytes a pixel) of width x height.
void BM_ParallelCopy(benchmark::State& state)
{
    const auto width = static_cast<std::size_t>(state.range(0)), height = static_cast<std::size_t>(state.range(1));
    const std::size_t row = width * 8;
    std::vector<unsigned char> source(row * height, 1), destination(row * height, 0);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
            std::memcpy(destination.data() + r.begin() * row, source.data() + r.begin() * row, r.size() * row);
        });
        benchmark::DoNotOptimize(destination.data());
    }
}
BENCHMARK(BM_ParallelCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
