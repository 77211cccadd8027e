// A whole render through the shipped bundle in the host library (host image in, host image out) of the
// demo's night street at 1920 x 1080 and 3840 x 2160, with halation and purple defringe on, in both quality
// choices ("Normal - fast": half storage, "High - slow": float), on 1, 2, 4 and 8 threads; beside it the
// same chain built per frame on textures that stay from frame to frame (what a render adds around the chain
// is the difference), and a render with the CPU layer's memory pool off (every freed block goes back to the
// host at once, as before the pool).
//
// Each against a multi-threaded copy of the same float RGBA frame measured in the same run ("copy_ms", and
// "ratio" = frame / copy), with the page faults of the process per frame ("faults"). On a shared machine,
// run with --benchmark_enable_random_interleaving=true so that the variants share the load, and compare
// medians. DamageFrame, run alone, gives the peak memory of a 4K frame with film damage on. HalationBands
// measures what a banded run of the halation stage could give. HostImages renders padded, top-down host
// images and strips of one frame at once beside packed whole frames. OpenCVGlow is the anchor of the whole
// render: the halation's glow as a user would build it from OpenCV calls, run in the same binary and run.

#include "bench_queue.h"
#include "catalogue_preset.h"
#include "frame_copy.h"
#include "night_street.h"

#include <cudacpu/control.h>
#include <vantelor/gpu/blur_weights.h>
#include <vantelor/gpu/image_kernels.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/unary_kernel.h>
#include <vantelor/ofxhost/host.h>
#include <vantelor/processing/film.h>
#include <vantelor/processing/kernels/halation_kernel.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace vantelor;

/// The night street as float RGBA, rows top-down.
std::vector<float> scene_pixels(int width, int height)
{
    const cv::Mat bgra = demo::night_street(width, height);
    std::vector<float> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& p = bgra.at<cv::Vec4f>(y, x);
            float* q = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    return pixels;
}

ofxhost::HostImage scene_image(int width, int height)
{
    const std::vector<float> pixels = scene_pixels(width, height);
    ofxhost::HostImage image({0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    for (int y = 0; y < height; ++y)  // OFX rows run bottom-up
        std::copy_n(&pixels[std::size_t(height - 1 - y) * std::size_t(width) * 4], std::size_t(width) * 4,
                    image.pixel<float>(0, y));
    return image;
}

long page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

/// Times `frame` per iteration on range(3) threads and reports the copy, the ratio and the page faults.
template <class Frame>
void frame_benchmark(benchmark::State& state, Frame&& frame)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    double total_ms = 0.0;
    const long faults = page_faults();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double iterations = double(state.iterations());
    state.counters["faults"] = double(page_faults() - faults) / iterations;
    const double copy = copy_ms(std::size_t(width) * 16, std::size_t(height));
    state.counters["copy_ms"] = copy;
    state.counters["ratio"] = total_ms / iterations / copy;
    state.SetLabel(state.range(2) ? "Normal - fast" : "High - slow");
}

/// range(0) x range(1); range(2) 1 for "Normal - fast" (half), 0 for "High - slow" (float); range(3)
/// threads; range(4) 0 turns the memory pool off.
void BM_WholeRender(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(3)));
    cudacpu::set_pool_idle_release(state.range(4) ? 10.0 : 0.0);
    const int width = int(state.range(0)), height = int(state.range(1));
    ofxhost::Host host;
    const auto plugins = ofxhost::load_plugins(host, VANTELOR_BUNDLE);
    const auto instance = plugins.at(0)->create_instance();
    instance->set_source(scene_image(width, height));
    instance->set_value("inputEnabled", true);
    instance->set_value("precisionComputation", state.range(2) ? "half" : "normal");
    if (instance->render() != kOfxStatOK || !instance->messages().empty()) {
        state.SkipWithError("the render failed");
        return;
    }
    frame_benchmark(state, [&] { benchmark::DoNotOptimize(instance->render()); });
    cudacpu::set_pool_idle_release(10.0);
}

/// A render of range(0) x range(1) in "Normal - fast" from and to host images laid out as range(3) says (0
/// rows packed bottom row first; 1 rows padded by 64 bytes and stored top row first, which go through a
/// packed copy), the frame's window split into range(4) strips rendered at once.
void BM_HostImages(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    ofxhost::HostConfig config;
    config.output_rows = state.range(3) ? ofxhost::RowLayout{64, true} : ofxhost::RowLayout{};
    ofxhost::Host host(config);
    const auto plugins = ofxhost::load_plugins(host, VANTELOR_BUNDLE);
    const auto instance = plugins.at(0)->create_instance();
    ofxhost::HostImage source({0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA, config.output_rows);
    ofxhost::convert_pixels(scene_image(width, height), source);
    instance->set_source(std::move(source));
    instance->set_value("inputEnabled", true);
    instance->set_value("precisionComputation", "half");
    ofxhost::RenderOptions options;
    options.strips = int(state.range(4));
    if (instance->render(options) != kOfxStatOK || !instance->messages().empty()) {
        state.SkipWithError("the render failed");
        return;
    }
    frame_benchmark(state, [&] { benchmark::DoNotOptimize(instance->render(options)); });
}

/// Loading the bundle (describe, instance creation) and its first render at range(0) x range(1), once: run
/// it alone (--benchmark_filter=LoadAndFirstFrame) for the figure of a fresh process. "load_ms" and
/// "first_ms" split the time; "faults" counts the page faults of both.
void BM_LoadAndFirstFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const ofxhost::HostImage source = scene_image(width, height);
    double load_ms = 0.0, first_ms = 0.0;
    const long faults = page_faults();
    for (auto _ : state) {  // one iteration
        const auto start = std::chrono::steady_clock::now();
        ofxhost::Host host;
        const auto plugins = ofxhost::load_plugins(host, VANTELOR_BUNDLE);
        const auto instance = plugins.at(0)->create_instance();
        instance->set_source(source);
        instance->set_value("inputEnabled", true);
        const auto loaded = std::chrono::steady_clock::now();
        if (instance->render() != kOfxStatOK || !instance->messages().empty()) {
            state.SkipWithError("the render failed");
            return;
        }
        const auto rendered = std::chrono::steady_clock::now();
        load_ms += std::chrono::duration<double, std::milli>(loaded - start).count();
        first_ms += std::chrono::duration<double, std::milli>(rendered - loaded).count();
    }
    state.counters["faults"] = double(page_faults() - faults);
    state.counters["load_ms"] = load_ms;
    state.counters["first_ms"] = first_ms;
}

/// The settings of the render's chain (tool mask 0x605: the input tool with its purple defringe, and halation
/// at the effect's default look, the catalogue's Classic).
State chain_settings()
{
    State settings;
    settings.input.enabled = true;
    settings.input.camera.present = false;
    settings.input.developer.present = false;
    settings.input.ca_reduction.enabled = true;
    settings.halation_options = catalogue_preset("classic");
    settings.halation_options.enabled = true;
    settings.film.present = settings.film_compression.present = settings.expand.present = false;
    settings.print_options.present = settings.print_options.color_head.present = false;
    settings.print_options.print_media.present = false;
    settings.output.false_colors.present = settings.grain_options.present = settings.bloom_options.present = false;
    settings.vignette_options.present = settings.film_breath.present = settings.gate_weave.present = false;
    settings.film_damage.present = settings.overscan.present = settings.output.present = false;
    settings.blur.present = settings.color_checker.present = false;
    return settings;
}

/// A source and a destination texture of range(0) x range(1) holding the scene, half when range(2) is 1.
std::pair<std::shared_ptr<TextureHolder>, std::shared_ptr<TextureHolder>> chain_textures(benchmark::State& state)
{
    TextureDesc desc;
    desc.width = std::size_t(state.range(0));
    desc.height = std::size_t(state.range(1));
    desc.pixel_format = state.range(2) ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    const std::vector<float> pixels = scene_pixels(int(desc.width), int(desc.height));
    return {TextureHolder::Make(bench_queue(), desc, pixels.data(), false),
            TextureHolder::Make(bench_queue(), desc, pixels.data(), false)};
}

/// The chain of the render, built per frame as the render road builds it, between a source and a
/// destination texture that stay.
void BM_Chain(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(3)));
    const State settings = chain_settings();
    const auto [source, destination] = chain_textures(state);
    frame_benchmark(state, [&] {
        processor::Film film(bench_queue(), settings);
        film.process(source, destination, false);
    });
}

/// One frame of the render's chain with film damage on (the three kinds at four times their amounts, no
/// jitter) at range(0) x range(1): "peak_mb" is the process's peak resident memory afterwards. Run it
/// alone (--benchmark_filter=DamageFrame) for the figure of a fresh process.
void BM_DamageFrame(benchmark::State& state)
{
    State settings = chain_settings();
    settings.film_damage.present = settings.film_damage.enabled = true;
    settings.film_damage.amount_jitter = false;
    for (auto patch : settings.film_damage.damage_types()) {
        patch.amount.value *= 4.0f;
        settings.film_damage.set_patch(patch);
    }
    const auto [source, destination] = chain_textures(state);
    for (auto _ : state) {
        processor::Film film(bench_queue(), settings);
        film.process(source, destination, false);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_mb"] = double(usage.ru_maxrss) / 1024.0;
}

/// What running the halation stage band by band could give at 3840 x 2160 half on 8 threads, each band
/// through every pass while its textures are in the caches: the stage on one band of range(0) rows with
/// the rows its passes reach beyond the band on either side ("halo": the erosion, the two glow blurs at
/// their taps' reach and the reductions around them, at the working scale), run once per band of the
/// frame, so that the time is a whole frame's. The working scale and glow radii are the frame's. The figure
/// is an estimate both ways: a banded run would compose only the band's own rows at full size (here the
/// halo's too), but would read its source and write its destination as parts of whole-frame textures.
void BM_HalationBands(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 8);
    const int width = 3840, height = 2160, band = int(state.range(0));
    State settings = chain_settings();
    states::Halation& h = settings.halation_options;
    const float scale = std::min(h.basic_size / float(height), 1.0f);
    const auto radii = HalationKernel::diffusion_radii(h, std::floor(float(height) * scale));
    const float power = scale_to_range(h.power);
    std::size_t reach = 2;  // the erosion and the layer's bilinear read of the glow, in working rows
    std::vector<float> taps;
    for (const float radius : {radii[0], radii[0] * (power + 1.0f)}) {
        gaussian_blur_weights(radius, 1e-8f, taps);
        reach += taps.size() / 2;
    }
    const int halo = band >= height ? 0 : int(std::ceil(float(reach) / scale));
    const int rows = std::min(height, band + 2 * halo);
    h.basic_size = float(rows) * scale;
    TextureDesc desc;
    desc.width = std::size_t(width);
    desc.height = std::size_t(rows);
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    const std::vector<float> pixels = scene_pixels(width, rows);
    const auto source = TextureHolder::Make(bench_queue(), desc, pixels.data(), false);
    const auto destination = TextureHolder::Make(bench_queue(), desc, nullptr, false);
    HalationKernel kernel(bench_queue(), settings, source, destination, false, "");
    const int bands = (height + band - 1) / band;
    for (auto _ : state) {
        for (int i = 0; i < bands; ++i)
            kernel.process();
        cudaDeviceSynchronize();
    }
    state.counters["halo"] = halo;
    state.counters["bands"] = bands;
}

/// The halation's long tail alone, as the stage runs it on the default look's glow at the working size of
/// range(0) x range(1) half frames (the same for every frame of 1080 lines or more) on range(3) threads: the red glow
/// blurred at 1.5 times the wide radius, where that is at most range(4) working pixels (4 the stage's, 17 a
/// full-resolution blur's), into a texture of that reduced size (the layer reads it there, with the glow). Run
/// beside BM_Chain for the tail's share of the frame.
void BM_HalationTail(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(3)));
    const states::Halation h = catalogue_preset("classic");
    const float height = std::min(h.basic_size, float(state.range(1)));
    TextureDesc desc;
    desc.width = std::size_t(std::floor(float(state.range(0)) * height / float(state.range(1))));
    desc.height = std::size_t(height);
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    const std::vector<float> pixels = scene_pixels(int(desc.width), int(desc.height));
    const auto glow = TextureHolder::Make(bench_queue(), desc, pixels.data(), false);
    const float wide = HalationKernel::diffusion_radii(h, height)[0] * (scale_to_range(h.power) + 1.0f);
    const float max_radius = float(state.range(4));
    const auto tail =
        TextureHolder::Make(bench_queue(), HalationKernel::tail_desc(desc, 1.5f * wide, max_radius), nullptr, false);
    GaussianBlur blur(bench_queue(), glow, tail, 0.0f, HalationKernel::wide_blur_options(), 0, 1e-8f, false, "");
    blur.set_radius({1.5f * wide, 0.0f, 0.0f, 0.0f}, max_radius);
    frame_benchmark(state, [&] {
        blur.process(glow, tail);
        cudaDeviceSynchronize();
    });
}

/// The anchor: the default look's glow from OpenCV calls on the float frame at range(0) x range(1) (range(2)
/// 0: float), on range(3) threads. The frame is reduced to the stage's working size (area average), the part above 0.6
/// is blurred narrow, then wide, and a tenth of it blurred at 1.5 times the wide radius added, each a Gaussian of sigma
/// radius / 2 reaching 4 sigma on all four channels; the glow is enlarged back (bilinear) and added.
void BM_OpenCVGlow(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    cv::setNumThreads(int(state.range(3)));
    const cv::Mat frame = demo::night_street(width, height);
    const states::Halation h = catalogue_preset("classic");
    const float scale = std::min(h.basic_size / float(height), 1.0f);
    const cv::Size work(int(std::floor(float(width) * scale)), int(std::floor(float(height) * scale)));
    const float power = scale_to_range(h.power);
    const float narrow = HalationKernel::diffusion_radii(h, float(work.height))[0], wide = narrow * (power + 1.0f);
    const auto blur = [](const cv::Mat& from, cv::Mat& to, float radius) {
        const double sigma = radius / 2.0;
        const int half = int(std::ceil(4.0 * sigma));
        cv::GaussianBlur(from, to, cv::Size(2 * half + 1, 2 * half + 1), sigma, sigma, cv::BORDER_REFLECT);
    };
    cv::Mat reduced, glow, wide_glow, tail, enlarged, out;
    frame_benchmark(state, [&] {
        cv::resize(frame, reduced, work, 0, 0, cv::INTER_AREA);
        cv::subtract(reduced, cv::Scalar::all(0.6), reduced);
        cv::max(reduced, 0.0, reduced);
        blur(reduced, glow, narrow);
        blur(glow, wide_glow, wide);
        blur(wide_glow, tail, wide * 1.5f);
        cv::scaleAdd(tail, 0.1, wide_glow, glow);
        cv::resize(glow, enlarged, frame.size(), 0, 0, cv::INTER_LINEAR);
        cv::add(frame, enlarged, out);
        benchmark::DoNotOptimize(out.data);
    });
    cv::setNumThreads(-1);
}

void frames(benchmark::internal::Benchmark* b, bool pool_off)
{
    for (const auto& [w, h] : {std::pair<long, long>{1920, 1080}, {3840, 2160}})
        for (long half : {1, 0})
            for (long threads : {1, 2, 4, 8}) {
                b->Args({w, h, half, threads, 1});
                if (pool_off && threads == 8)
                    b->Args({w, h, half, threads, 0});
            }
    b->ArgNames({"width", "height", "half", "threads", "pool"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_WholeRender)->Apply([](auto* b) { frames(b, true); });
BENCHMARK(BM_Chain)->Apply([](auto* b) { frames(b, false); });
BENCHMARK(BM_HostImages)
    ->ArgsProduct({{1920}, {1080}, {1}, {0, 1}, {1, 4}})
    ->ArgNames({"width", "height", "half", "layout", "strips"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HalationTail)
    ->ArgsProduct({{1920}, {1080}, {1}, {1, 2, 8}, {4, 17}})
    ->ArgNames({"width", "height", "half", "threads", "max_radius"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenCVGlow)
    ->Args({1920, 1080, 0, 2})
    ->Args({1920, 1080, 0, 8})
    ->Args({3840, 2160, 0, 2})
    ->Args({3840, 2160, 0, 8})
    ->ArgNames({"width", "height", "half", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HalationBands)
    ->ArgName("band")
    ->Arg(2160)
    ->Arg(1080)
    ->Arg(512)
    ->Arg(256)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DamageFrame)
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->ArgNames({"width", "height", "half"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_LoadAndFirstFrame)
    ->Args({1920, 1080})
    ->ArgNames({"width", "height"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
