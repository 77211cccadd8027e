// Memory traffic of the film-look stages on the CPU layer: the bytes each kernel launch reads and writes,
// taken from the layer's launch log and summed per kernel and per frame, and the stage's memory floor (those
// bytes at the bandwidth of a multi-threaded 256 MB copy measured in the same run) beside the stage's
// measured time. Every film-look stage, the grain generator on its own, and this build's chain (tool mask
// 0x605), at 1920 x 1080 and 3840 x 2160, float and half storage. MB are 10^6 bytes, GB/s 10^9 bytes a
// second.
//
// Usage: vantelor_stage_traffic [--hd] [runs [stage]]   (the 1920 x 1080 frames alone; timed runs per case,
// median quoted, 7 by default; only the stages whose name contains `stage`)

#include <vantelor/gpu/texture_holder.h>
#include <vantelor/processing/film.h>
#include <vantelor/processing/kernels/ca_reduction_kernel.h>
#include <vantelor/processing/kernels/color_head.h>
#include <vantelor/processing/kernels/film_bloom.h>
#include <vantelor/processing/kernels/film_expand.h>
#include <vantelor/processing/kernels/film_print.h>
#include <vantelor/processing/kernels/film_saturation.h>
#include <vantelor/processing/kernels/grain.h>
#include <vantelor/processing/kernels/halation_kernel.h>
#include <vantelor/processing/kernels/output_blend.h>
#include <vantelor/processing/kernels/vignette.h>

#include <cudacpu/control.h>

#include "bench_queue.h"
#include "frame_copy.h"
#include "mask_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Last: the kernels' argument records, whose header defines the device keywords as macros.
#include <vantelor_texture.h>

namespace {

using vantelor::State;
using vantelor::TextureDesc;
using vantelor::TextureHolder;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "vantelor_stage_traffic: %s\n", message.c_str());
    std::exit(1);
}

// ---- Bytes of one launch ----------------------------------------------------------------------------------

/// What each kernel does with its parameters, one letter a parameter: 'r' reads it, 'w' writes it, '.' is
/// no memory. A memory parameter of 64 bytes is a Texture2DArg, of 72 a Texture3DArg, of 8 a device
/// pointer.
const std::map<std::string_view, std::string_view>& parameter_roles()
{
    static const std::map<std::string_view, std::string_view> roles = {
        {"image_to_one_channel", "rw........"},
        {"kernel_blend", "rwr....r"},
        {"kernel_bilinear", "rw"},
        {"kernel_box_average", "rw"},
        {"kernel_ca_reduction", "rwrr"},
        {"kernel_ca_reduction_overlay", "rwrr.."},
        {"kernel_color_head", "rwr.........."},
        {"kernel_convolve2_line", "rwrr.."},
        {"kernel_convolve_horizontal", "rw..r..."},
        {"kernel_convolve_vertical", "rw..r..."},
        {"kernel_derivative_edges", "rw.."},
        {"kernel_dilate", "rw.."},
        {"kernel_erode", "rw.."},
        {"kernel_film_expand", "rw...."},
        {"kernel_film_grain_generator", ".w......."},
        {"kernel_film_grain_resampler", "rwr.....r"},
        {"kernel_film_print", "rwr."},
        {"kernel_film_print_lut", "rw......"},
        {"kernel_film_saturation", "rw.."},
        {"kernel_glowBlendInverseMask", "rwr"},
        {"kernel_glowBlender", "rwrr....r"},
        {"kernel_glowBrightness", "rw."},
        {"kernel_glowMaskBlender", "rwr"},
        {"kernel_glowReveresedEdges", "rw."},
        {"kernel_glowUpperThreshold", "rw.."},
        {"kernel_halation_contrast", "rw.."},
        {"kernel_halation_layer", "rw.rr.........rr"},
        {"kernel_halation_mask", "rw.."},
        {"kernel_make3DLut", "w."},
        {"kernel_saturation_average", "rw.."},
        {"kernel_scan_grain", "rw.........."},
        {"kernel_stream_transform_ext", "rwr........"},
        {"kernel_vantelor_output_blend", "rwr."},
        {"kernel_vantelor_pass", "rw"},
        {"kernel_vignette", "rw............."},
        {"kernel_white_balance", "rw.."},
        {"narrow_one_channel", "r.w....."},
        {"one_channel_to_image", "rwr........"},
    };
    return roles;
}

/// One piece of storage a launch touches: a texture or a device buffer.
struct Region {
    std::uint64_t identity = 0;  // the texture's array, or the buffer's address
    double bytes = 0.0;
    double pixels = 0.0;  // texels; a buffer holds one float a pixel
    bool read = false;
    bool written = false;
};

template <typename T>
T argument(const std::vector<unsigned char>& bytes)
{
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

/// The storage parameter `i` of a launch names; zero bytes for an unbound texture or a pointer to no
/// allocation.
Region region_of(const cudacpu::LaunchRecord& launch, std::size_t i)
{
    const std::vector<unsigned char>& bytes = launch.params[i];
    const auto texel = [](bool is_half, unsigned long long pixel_size) { return is_half ? 8.0 : double(pixel_size); };
    Region r;
    if (bytes.size() == sizeof(Texture2DArg)) {
        const auto t = argument<Texture2DArg>(bytes);
        r.identity = t.mem;
        r.pixels = double(t.width) * double(t.height);
        r.bytes = r.pixels * texel(t.is_half, t.pixel_size);
    } else if (bytes.size() == sizeof(Texture3DArg)) {
        const auto t = argument<Texture3DArg>(bytes);
        r.identity = t.mem;
        r.pixels = double(t.width) * double(t.height) * double(t.depth);
        r.bytes = r.pixels * texel(t.is_half, t.pixel_size);
    } else if (bytes.size() == sizeof(CUdeviceptr)) {
        r.identity = argument<CUdeviceptr>(bytes);
        r.bytes = double(launch.reach[i]);  // the buffers are freed by the time the log is read
        r.pixels = r.bytes / sizeof(float);
    } else {
        fail(launch.kernel + ": a memory parameter of " + std::to_string(bytes.size()) + " bytes");
    }
    return r;
}

struct Traffic {
    std::uint64_t launches = 0;
    double read = 0.0;
    double written = 0.0;
};

/// The bytes one launch moves. Parameters naming one storage are one region, read if any of them is read
/// and written if any is written (a destination also read in place counts both). The destination (the
/// first written region) is written once over the launch's share of it: its launched threads over its
/// pixels, at most all. Each source is read once: a source of the destination's size in the same share
/// (a partial launch reads the matching part), any other source whole (a reduced texture read by a
/// full-size pass, a full-size one read by a reduction, a table of weights): a kernel reads all of its
/// inputs unless it is clearly partial.
Traffic launch_traffic(const cudacpu::LaunchRecord& launch)
{
    const auto found = parameter_roles().find(launch.kernel);
    if (found == parameter_roles().end())
        fail("no parameter roles for kernel " + launch.kernel);
    const std::string_view roles = found->second;
    if (roles.size() != launch.params.size())
        fail(launch.kernel + ": " + std::to_string(launch.params.size()) + " parameters, roles for " +
             std::to_string(roles.size()));
    std::vector<Region> regions;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (roles[i] == '.')
            continue;
        Region r = region_of(launch, i);
        if (r.bytes == 0.0)
            continue;
        auto same = std::find_if(regions.begin(), regions.end(),
                                 [&](const Region& other) { return other.identity == r.identity; });
        if (same == regions.end())
            same = regions.insert(regions.end(), r);
        (roles[i] == 'w' ? same->written : same->read) = true;
    }
    const auto destination = std::find_if(regions.begin(), regions.end(), [](const Region& r) { return r.written; });
    if (destination == regions.end())
        fail(launch.kernel + ": a launch without a destination");
    const double threads =
        double(launch.grid.x) * launch.grid.y * launch.grid.z * launch.block.x * launch.block.y * launch.block.z;
    const double share = std::min(1.0, threads / destination->pixels);
    Traffic t{1, 0.0, 0.0};
    for (const Region& r : regions) {
        const double part = r.written || r.bytes == destination->bytes ? share : 1.0;
        t.read += r.read ? r.bytes * part : 0.0;
        t.written += r.written ? r.bytes * part : 0.0;
    }
    return t;
}

// ---- Stages -----------------------------------------------------------------------------------------------

void synchronize()
{
    if (cudaStreamSynchronize(static_cast<cudaStream_t>(const_cast<void*>(bench_queue()))) != cudaSuccess)
        fail("the stream failed");
}

using Frame = std::shared_ptr<TextureHolder>;
using Run = std::function<void(const Frame& source, const Frame& destination)>;

/// A dark frame with a bright square in its middle, so that the highlight stages have something to do.
Frame test_frame(std::size_t width, std::size_t height, TextureDesc::PixelFormat format)
{
    std::vector<float> pixels(width * height * 4, 0.02f);
    for (std::size_t y = height * 2 / 5; y < height * 3 / 5; ++y)
        for (std::size_t x = width * 2 / 5; x < width * 3 / 5; ++x)
            std::fill_n(&pixels[(y * width + x) * 4], 3, 8.0f);
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    return TextureHolder::Make(bench_queue(), desc, pixels.data(), false);
}

/// The chain of this build's tool mask as an effect instance sets it up, with purple defringe and halation on.
State chain_settings()
{
    State settings = vantelor::test::state_for_mask(vantelor::test::build_mask);
    settings.input.ca_reduction.enabled = true;
    settings.halation_options.enabled = true;
    return settings;
}

struct Stage {
    const char* name;
    Run run;
};

/// A stage built with `settings` and run from the source into the destination.
template <class K>
Run stage_run(const State& settings)
{
    return [settings](const Frame& s, const Frame& d) {
        K(bench_queue(), settings, nullptr, nullptr, false, "").process(s, d);
    };
}

std::vector<Stage> stages()
{
    State defringe;
    defringe.input.ca_reduction.enabled = true;
    // The look stages at settings that make them work: a strong print, a filtered colour head, toning.
    State look;
    look.print_options.print_film_emulation = true;
    look.print_options.saturation.value = 80.0f;
    look.expand.blacks.value = 5.0f;
    look.print_options.color_head.yellow.value = 20.0f;
    look.print_options.toning.enabled = true;
    look.output.opacity.value = 50.0f;
    return {
        {"halation", stage_run<vantelor::HalationKernel>(State{})},
        {"purple defringe", stage_run<vantelor::CAReductionKernel>(defringe)},
        {"bloom", stage_run<vantelor::FilmBloomKernel>(State{})},
        {"vignette", stage_run<vantelor::VignetteKernel>(State{})},
        {"film grain", stage_run<vantelor::FilmGrainKernel>(State{})},
        {"film grain generator",
         [](const Frame& s, const Frame&) {
             vantelor::FilmGrainKernel film(bench_queue(), State{}, nullptr, s, false, "");
             const auto grain = TextureHolder::Make(bench_queue(), film.grain_texture_desc(), nullptr, false);
             vantelor::FilmGrainGenerator(bench_queue(), film.generator_options(), s, grain, false, "").process();
         }},
        {"scan grain", stage_run<vantelor::ScanGrainKernel>(State{})},
        {"film print",
         [look](const Frame& s, const Frame& d) {
             vantelor::FilmPrintKernel print(bench_queue(), look, nullptr, nullptr, false, "");
             print.set_options(look);
             print.process(s, d);
         }},
        {"film saturation", stage_run<vantelor::FilmSaturationKernel>(look)},
        {"film expand", stage_run<vantelor::FilmExpandKernel>(look)},
        {"colour head", stage_run<vantelor::ColorHeadKernel>(look)},
        {"output blend",
         [look](const Frame& s, const Frame& d) {
             vantelor::OutputBlendKernel(bench_queue(), look, s, nullptr, nullptr, false, "").process(s, d);
         }},
        {"chain 0x605",
         [settings = chain_settings()](const Frame& s, const Frame& d) {
             vantelor::processor::Film(bench_queue(), settings).process(s, d, false);
         }},
    };
}

/// The median time of `runs` frames, in ms.
double median_ms(const Run& run, const Frame& source, const Frame& destination, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run(source, destination);
        synchronize();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[std::size_t(runs / 2)];
}

void report(const Stage& stage, std::size_t width, std::size_t height, bool half, double gb_per_s, int runs)
{
    const auto format = half ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    const Frame source = test_frame(width, height, format), destination = test_frame(width, height, format);
    stage.run(source, destination);  // warm-up: modules loaded, tables built
    synchronize();
    cudacpu::reset_counters();
    stage.run(source, destination);
    synchronize();
    const auto log = cudacpu::launch_log();
    if (log.size() != cudacpu::counters().launches)
        fail(std::string(stage.name) + ": the launch log holds " + std::to_string(log.size()) + " of " +
             std::to_string(cudacpu::counters().launches) + " launches");
    std::map<std::string, Traffic> by_kernel;
    Traffic total;
    for (const auto& launch : log) {
        const Traffic t = launch_traffic(launch);
        Traffic& k = by_kernel[launch.kernel];
        for (Traffic* sum : {&k, &total}) {
            sum->launches += t.launches;
            sum->read += t.read;
            sum->written += t.written;
        }
    }
    const double measured = median_ms(stage.run, source, destination, runs);
    const double moved = total.read + total.written;
    const double floor = moved / (gb_per_s * 1e6);
    std::printf("\n%s, %zux%zu %s\n", stage.name, width, height, half ? "half" : "float");
    std::printf("  %-30s %9s %10s %11s\n", "kernel", "launches", "MB read", "MB written");
    for (const auto& [name, t] : by_kernel)
        std::printf("  %-30s %9llu %10.1f %11.1f\n", name.c_str(), static_cast<unsigned long long>(t.launches),
                    t.read / 1e6, t.written / 1e6);
    std::printf("  %-30s %9llu %10.1f %11.1f\n", "per frame", static_cast<unsigned long long>(total.launches),
                total.read / 1e6, total.written / 1e6);
    std::printf("  moved %.1f MB: floor %.2f ms at %.1f GB/s; measured %.2f ms (median of %d), %.1f ms or %.1fx "
                "above the floor\n",
                moved / 1e6, floor, gb_per_s, measured, runs, measured - floor, measured / floor);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool hd_only = argc > 1 && std::string_view(argv[1]) == "--hd";
    if (hd_only) {
        --argc;
        ++argv;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::string_view only = argc > 2 ? argv[2] : "";
    if (argc > 3 || runs < 1)
        fail("usage: vantelor_stage_traffic [--hd] [runs [stage]]");
    // A copy moves its bytes twice: read once, written once.
    const std::size_t copy_bytes = std::size_t{256} << 20;
    const double gb_per_s = 2.0 * double(copy_bytes) / (copy_ms(std::size_t{1} << 20, 256) * 1e6);
    std::printf("bandwidth: %.1f GB/s (multi-threaded copy of 256 MB, read + write, median)\n", gb_per_s);
    for (const Stage& stage : stages()) {
        if (std::string_view(stage.name).find(only) == std::string_view::npos)
            continue;
        for (const auto& [w, h, half] : {std::tuple<std::size_t, std::size_t, bool>{1920, 1080, true},
                                         {1920, 1080, false},
                                         {3840, 2160, true},
                                         {3840, 2160, false}})
            if (w == 1920 || !hd_only)
                report(stage, w, h, half, gb_per_s, runs);
    }
    return 0;
}
