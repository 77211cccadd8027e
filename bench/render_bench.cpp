// A whole render through the shipped bundle in the host library (host image in, host image out) of the
// demo's night street at 1920 x 1080 and 3840 x 2160, with halation and purple defringe on, in both
// quality choices ("Normal - fast": half storage, "High - slow": float). Each against a multi-threaded
// copy of the same float RGBA frame measured in the same run ("copy_ms", and "ratio" = render / copy).

#include "frame_copy.h"
#include "night_street.h"

#include <vantelor/ofxhost/host.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace vantelor;

ofxhost::HostImage scene_image(int width, int height)
{
    const cv::Mat bgra = demo::night_street(width, height);
    ofxhost::HostImage image({0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& p = bgra.at<cv::Vec4f>(height - 1 - y, x);  // OFX rows run bottom-up
            float* q = image.pixel<float>(x, y);
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    return image;
}

/// range(0) x range(1); range(2) 1 for "Normal - fast" (half), 0 for "High - slow" (float).
void BM_WholeRender(benchmark::State& state)
{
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
    double total_ms = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(instance->render());
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double copy = copy_ms(std::size_t(width) * 16, std::size_t(height));
    state.counters["copy_ms"] = copy;
    state.counters["ratio"] = total_ms / double(state.iterations()) / copy;
    state.SetLabel(state.range(2) ? "Normal - fast" : "High - slow");
}

BENCHMARK(BM_WholeRender)
    ->ArgNames({"width", "height", "half"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
