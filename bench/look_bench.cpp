// The film-look stages of this build, halation and purple defringe, per frame at 1920 x 1080 and
// 3840 x 2160 in float and half storage, each against a multi-threaded copy of the same frame measured in
// the same run ("copy_ms", and "ratio" = stage / copy); and the stages' own full-size passes alone (the
// halation layer and the defringe correction, which read the reduced textures), the part of a stage that
// is not the generic kernels underneath.
//
// `--contact-sheet=FILE.png` renders instead a contact sheet of a generated test scene (lights on dark,
// a lit window, fine detail, a skin-tone patch beside a highlight, a purple-fringed edge), display-referred
// (as an editor exports it, white at 1) and scene-linear float, with halation off, at the shipped
// catalogue's Classic (the default) and Strong presets and in mask mode, and purple defringe off and on,
// each tile a 1:1 crop of a 1920 x 1080 render, and writes it as an 8-bit PNG.
//
// `--compare-module=OTHER.fatbin [FRAMES]` times the halation stage at 1920 x 1080 half frame by frame,
// alternating between this build's kernel module and another build's (before and after a change).
//
// `--stage-sheet=FILE.png` renders the other film-look stages (vignette, bloom, grain, print, saturation,
// expand, colour head, film damage, film gate, and the whole chain with every tool) off, at their defaults
// and strong, and the shipped bloom, grain and film damage presets, each on the scene as a host sends it
// (8-bit, display-referred) and on the float scene with headroom.

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/kernel.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/processing/film.h>
#include <vantelor/processing/kernels/ca_reduction_kernel.h>
#include <vantelor/processing/kernels/color_head.h>
#include <vantelor/processing/kernels/film_bloom.h>
#include <vantelor/processing/kernels/film_damage.h>
#include <vantelor/processing/kernels/film_expand.h>
#include <vantelor/processing/kernels/film_print.h>
#include <vantelor/processing/kernels/film_saturation.h>
#include <vantelor/processing/kernels/grain.h>
#include <vantelor/processing/kernels/halation_kernel.h>
#include <vantelor/processing/kernels/overscan.h>
#include <vantelor/processing/kernels/stream_transform.h>
#include <vantelor/processing/kernels/vignette.h>
#include <vantelor/processing/kernels/white_balance.h>
#include <vantelor/states/presence.h>
#include <vantelor/states/profile_catalogue.h>

#include "bench_queue.h"
#include "catalogue_preset.h"
#include "frame_copy.h"

#include <benchmark/benchmark.h>
#include <cereal/archives/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using vantelor::State;
using vantelor::TextureDesc;
using vantelor::TextureHolder;

// ---- The test scene -----------------------------------------------------------------------------------

struct Rgb {
    float r, g, b;
};

/// Scene-linear RGBA of the test scene at width x height; every element sits in the central 800 x 450 of
/// a 1920 x 1080 frame (scaled with the frame), so that one crop shows them all at 1:1.
std::vector<float> test_scene(std::size_t width, std::size_t height)
{
    std::vector<float> px(width * height * 4);
    const float s = float(height) / 1080.0f;
    const float ox = float(width) / 2.0f - 400.0f * s, oy = float(height) / 2.0f - 225.0f * s;
    const auto put = [&](long x, long y, Rgb c) {
        if (x < 0 || y < 0 || x >= long(width) || y >= long(height))
            return;
        float* p = &px[(std::size_t(y) * width + std::size_t(x)) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    };
    const auto box = [&](float x0, float y0, float x1, float y1, Rgb c) {
        for (long y = long(oy + y0 * s); y < long(oy + y1 * s); ++y)
            for (long x = long(ox + x0 * s); x < long(ox + x1 * s); ++x)
                put(x, y, c);
    };
    const auto light = [&](float cx, float cy, float radius, float peak, Rgb tint) {
        const float r = radius * s, fx = ox + cx * s, fy = oy + cy * s;
        for (long y = long(fy - 2 * r) - 1; y <= long(fy + 2 * r) + 1; ++y)
            for (long x = long(fx - 2 * r) - 1; x <= long(fx + 2 * r) + 1; ++x) {
                const float d = std::hypot(float(x) + 0.5f - fx, float(y) + 0.5f - fy) / r;
                const float v = peak * std::clamp(1.5f - d, 0.0f, 1.0f);  // a disc with a one-radius soft rim
                if (v <= 0.0f || x < 0 || y < 0 || x >= long(width) || y >= long(height))
                    continue;
                float* p = &px[(std::size_t(y) * width + std::size_t(x)) * 4];
                p[0] = std::max(p[0], v * tint.r);
                p[1] = std::max(p[1], v * tint.g);
                p[2] = std::max(p[2], v * tint.b);
            }
    };
    // A dark room: a faint vertical gradient.
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const float v = 0.015f + 0.02f * float(y) / float(height);
            float* p = &px[(y * width + x) * 4];
            p[0] = v;
            p[1] = v * 0.95f;
            p[2] = v * 0.9f;
            p[3] = 1.0f;
        }
    // Street lights and small lamps of several colours and strengths on the dark.
    light(60, 60, 6, 12.0f, {1.0f, 0.85f, 0.6f});
    light(140, 50, 3, 20.0f, {1.0f, 1.0f, 1.0f});
    light(210, 80, 10, 4.0f, {1.0f, 0.7f, 0.4f});
    light(300, 45, 2, 30.0f, {0.7f, 0.8f, 1.0f});
    light(90, 150, 4, 1.5f, {1.0f, 1.0f, 1.0f});  // dim: little or no glow
    // A lit window with its bars, in a dim wall.
    box(380, 20, 620, 200, {0.05f, 0.045f, 0.04f});
    box(400, 35, 600, 185, {3.0f, 2.6f, 2.0f});
    box(496, 35, 504, 185, {0.03f, 0.025f, 0.02f});
    box(400, 106, 600, 114, {0.03f, 0.025f, 0.02f});
    // Fine detail: one-pixel lines and a checker at diffuse white; they should not glow.
    for (int i = 0; i < 12; ++i)
        box(660 + float(i) * 10, 30, 661 + float(i) * 10, 130, {0.9f, 0.9f, 0.9f});
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 16; ++i)
            if ((i + j) % 2 == 0)
                box(660 + float(i) * 7, 145 + float(j) * 7, 667 + float(i) * 7, 152 + float(j) * 7, {0.8f, 0.8f, 0.8f});
    // A skin-tone patch with a specular highlight beside it.
    box(40, 260, 240, 420, {0.42f, 0.27f, 0.19f});
    light(260, 300, 8, 8.0f, {1.0f, 0.95f, 0.9f});
    light(140, 330, 3, 3.0f, {1.0f, 0.9f, 0.85f});
    // A bright edge with a purple fringe along it, and a purple object that must keep its colour.
    box(330, 250, 560, 430, {1.6f, 1.6f, 1.55f});
    box(560, 250, 562, 430, {0.55f, 0.12f, 0.75f});
    box(562, 250, 563, 430, {0.25f, 0.06f, 0.35f});
    box(330, 248, 560, 250, {0.5f, 0.15f, 0.65f});
    box(620, 270, 760, 410, {0.35f, 0.12f, 0.45f});
    return px;
}

std::shared_ptr<TextureHolder> texture_of(const std::vector<float>& pixels, std::size_t width, std::size_t height,
                                          TextureDesc::PixelFormat format)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    return TextureHolder::Make(bench_queue(), desc, pixels.data(), false);
}

std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& texture)
{
    std::vector<std::uint8_t> bytes;
    if (texture->get_bytes(bytes))
        std::exit(1);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// ---- Contact sheet ------------------------------------------------------------------------------------

struct Variant {
    const char* label;
    State state;
    bool display_referred;
    bool halation;
    bool defringe;
};

std::vector<Variant> variants()
{
    State off;
    State classic;
    classic.halation_options = catalogue_preset("classic");
    State strong;
    strong.halation_options = catalogue_preset("strong");
    State mask = classic;
    mask.halation_options.mask_view.mode = true;
    State defringe;
    defringe.input.ca_reduction.amount.value = 100.0f;
    return {{"display: halation off", off, true, false, false},
            {"display: Classic (default)", classic, true, true, false},
            {"display: Strong", strong, true, true, false},
            {"float: halation off", off, false, false, false},
            {"float: Classic (default)", classic, false, true, false},
            {"float: Strong", strong, false, true, false},
            {"display: mask mode", mask, true, true, false},
            {"float: defringe off", off, false, false, false},
            {"float: defringe on (amount 100)", defringe, false, false, true}};
}

/// Scene-linear to display: an extended Reinhard curve with white at 16, then the 2.2 gamma of the
/// default colour space.
float display(float v)
{
    v = std::max(v, 0.0f);
    const float w = 16.0f;
    const float t = v * (1.0f + v / (w * w)) / (1.0f + v);
    return std::pow(std::min(t, 1.0f), 1.0f / 2.2f);
}

/// The test scene as an editor exports it for a display: through the display curve, white at 1.
std::vector<float> display_referred(std::vector<float> pixels)
{
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i % 4 != 3)
            pixels[i] = display(pixels[i]);
    return pixels;
}

unsigned char to_8bit(float v)
{
    return static_cast<unsigned char>(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f)));
}

int write_contact_sheet(const std::string& path)
{
    const std::size_t width = 1920, height = 1080, tile_w = 800, tile_h = 450, label_h = 36;
    const std::size_t x0 = (width - tile_w) / 2, y0 = (height - tile_h) / 2;
    const auto linear = test_scene(width, height), shown = display_referred(linear);
    const auto list = variants();
    const int columns = 3, rows = int((list.size() + 2) / 3);
    cv::Mat sheet(rows * int(tile_h + label_h), columns * int(tile_w), CV_8UC3, cv::Scalar(24, 24, 24));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Variant& v = list[i];
        const auto& scene = v.display_referred ? shown : linear;
        const auto source = texture_of(scene, width, height, TextureDesc::PixelFormat::rgba16float);
        const auto result = texture_of(scene, width, height, TextureDesc::PixelFormat::rgba16float);
        if (v.halation)
            vantelor::HalationKernel(bench_queue(), v.state, source, result, false, "").process();
        if (v.defringe)
            vantelor::CAReductionKernel(bench_queue(), v.state, source, result, false, "").process();
        const auto pixels = floats_of(result);
        const int tx = int(i % columns) * int(tile_w), ty = int(i / columns) * int(tile_h + label_h);
        cv::putText(sheet, v.label, {tx + 12, ty + 26}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(230, 230, 230), 2);
        const auto shade = [&](float value) { return to_8bit(v.display_referred ? value : display(value)); };
        for (std::size_t y = 0; y < tile_h; ++y)
            for (std::size_t x = 0; x < tile_w; ++x) {
                const float* p = &pixels[((y0 + y) * width + x0 + x) * 4];
                sheet.at<cv::Vec3b>(ty + int(label_h + y), tx + int(x)) = {shade(p[2]), shade(p[1]), shade(p[0])};
            }
    }
    if (!cv::imwrite(path, sheet)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    std::printf("wrote %s\n", path.c_str());
    return 0;
}

// ---- Contact sheet of the other film-look stages ------------------------------------------------------

using Frame = std::shared_ptr<TextureHolder>;

/// A look of a row: its label and settings; none leaves the stage off.
struct Look {
    std::string label;
    std::optional<State> settings;
};

struct StageRow {
    const char* name;
    std::vector<Look> looks;  // three, each shown on both frames
    std::function<void(const State&, const Frame& source, const Frame& destination)> run;
};

/// The row's stage off, at its defaults and at `strong`.
std::vector<Look> off_default_strong(const State& strong)
{
    return {{"off", std::nullopt}, {"default", State{}}, {"strong", strong}};
}

/// Three presets of a tool's shipped catalogue (`List`), each set into `record` of the default settings.
template <class List, class Record>
std::vector<Look> catalogue_looks(Record State::*record, const std::vector<std::string>& ids)
{
    std::vector<Look> looks;
    for (const std::string& id : ids) {
        const auto item = catalogue_item<List>(id);
        State settings;
        settings.*record = item.profile;
        looks.push_back({item.name, settings});
    }
    return looks;
}

template <class Stage>
void run_stage(const State& settings, const Frame& source, const Frame& destination)
{
    Stage(bench_queue(), settings, nullptr, nullptr, false, "").process(source, destination);
}

std::vector<StageRow> stage_rows()
{
    State vignette;
    vignette.vignette_options.exposure.value = -1.5f;
    vignette.vignette_options.gradient[0].value = 30.0f;
    State bloom;
    bloom.bloom_options.impact.value = 100.0f;
    bloom.bloom_options.bloom.thresholds.upper_value = 60.0f;
    State grain;
    grain.grain_options.amount.value = 70.0f;
    State print;
    print.print_options.print_film_emulation = true;
    print.print_options.tonal_contrast.value = 20.0f;
    State saturation;
    saturation.print_options.saturation.value = 30.0f;
    State expand;
    expand.expand.blacks.value = 8.0f;
    expand.expand.whites.value = 80.0f;
    State head;
    head.print_options.color_head.yellow.value = 20.0f;
    head.print_options.color_head.magenta.value = 10.0f;
    head.print_options.toning.enabled = true;
    head.print_options.toning.shadows.value = -60.0f;
    head.print_options.toning.highlights.value = 60.0f;
    State damage;
    damage.film_damage.total_amount.value = 50.0f;
    for (auto patch : damage.film_damage.damage_types()) {
        patch.amount.value *= 4.0f;
        patch.scale.value = 100.0f;
        patch.negative_balance.value = 30.0f;
        damage.film_damage.set_patch(patch);
    }
    // The gate row: the default format (Super 35) at its defaults, then Super 8 with its positive
    // perforation, the gate defocused and lit a stop brighter.
    State gate;
    gate.overscan.id = "film_gates_super_8mm_133";
    gate.overscan.gate_shape_id = "film_gate_neat_rounded";
    gate.overscan.perforation_mode = 1;
    gate.overscan.gate_defocus.value = 40.0f;
    gate.overscan.exposure = 1.0f;
    // Every row's strong settings at once.
    State all = gate;
    all.vignette_options = vignette.vignette_options;
    all.bloom_options = bloom.bloom_options;
    all.grain_options = grain.grain_options;
    all.print_options = head.print_options;
    all.print_options.print_film_emulation = true;
    all.print_options.tonal_contrast = print.print_options.tonal_contrast;
    all.print_options.saturation = saturation.print_options.saturation;
    all.expand = expand.expand;
    all.film_damage = damage.film_damage;
    const auto damage_on = [](const State& settings, const Frame& source, const Frame& destination) {
        State on = settings;
        on.film_damage.enabled = true;
        run_stage<vantelor::FilmDamageKernel>(on, source, destination);
    };
    using vantelor::states::BloomProfileList;
    using vantelor::states::FilmDamageProfileList;
    using vantelor::states::GrainProfileList;
    return {
        {"vignette", off_default_strong(vignette), run_stage<vantelor::VignetteKernel>},
        {"bloom", off_default_strong(bloom), run_stage<vantelor::FilmBloomKernel>},
        // The shipped presets of the tools that have a catalogue (film breath and gate weave move the
        // picture over time: a still shows nothing of them).
        {"bloom preset", catalogue_looks<BloomProfileList>(&State::bloom_options, {"soft", "strong", "mist"}),
         run_stage<vantelor::FilmBloomKernel>},
        {"film grain", off_default_strong(grain), run_stage<vantelor::FilmGrainKernel>},
        {"grain preset",
         catalogue_looks<GrainProfileList>(&State::grain_options,
                                           {"fine_50d_35mm", "medium_250d_35mm", "fast_500t_35mm"}),
         run_stage<vantelor::FilmGrainKernel>},
        {"grain preset",
         catalogue_looks<GrainProfileList>(&State::grain_options,
                                           {"fine_50d_16mm", "fast_500t_16mm", "medium_200t_super8"}),
         run_stage<vantelor::FilmGrainKernel>},
        {"film print", off_default_strong(print),
         [](const State& settings, const Frame& source, const Frame& destination) {
             vantelor::FilmPrintKernel stage(bench_queue(), settings, nullptr, nullptr, false, "");
             stage.set_options(settings);
             stage.process(source, destination);
         }},
        {"print saturation", off_default_strong(saturation), run_stage<vantelor::FilmSaturationKernel>},
        {"expand", off_default_strong(expand), run_stage<vantelor::FilmExpandKernel>},
        {"colour head", off_default_strong(head), run_stage<vantelor::ColorHeadKernel>},
        // Off by default in its record: every column that runs it switches it on, as the tool's checkbox does.
        {"film damage", off_default_strong(damage), damage_on},
        {"damage preset", catalogue_looks<FilmDamageProfileList>(&State::film_damage, {"light", "worn", "heavy"}),
         damage_on},
        {"gate", off_default_strong(gate),
         [](const State& settings, const Frame& source, const Frame& destination) {
             State on = settings;
             on.overscan.enabled = true;
             run_stage<vantelor::OverscanKernel>(on, source, destination);
         }},
        // The whole film chain of a build with every tool, each look tool switched on; the monitoring
        // tools (false and clipping colours, the colour checker), which replace the picture, stay off.
        {"every tool", off_default_strong(all),
         [](const State& settings, const Frame& source, const Frame& destination) {
             State on = settings;
             write_presence(on, 0xC03FFFFF);
             for (bool* enabled :
                  {&on.input.ca_reduction.enabled, &on.input.developer.enabled, &on.film.enabled,
                   &on.film_compression.enabled, &on.expand.enabled, &on.print_options.enabled,
                   &on.print_options.color_head.enabled, &on.grain_options.enabled, &on.halation_options.enabled,
                   &on.bloom_options.enabled, &on.vignette_options.enabled, &on.film_damage.enabled,
                   &on.film_breath.enabled, &on.gate_weave.enabled, &on.overscan.enabled, &on.blur.enabled})
                 *enabled = true;
             vantelor::processor::Film(bench_queue(), on).process(source, destination, false);
         }},
    };
}

/// The stages on a 480 x 270 frame of the scene: per row, off, default and strong on the frame as a host
/// sends it (8-bit, display-referred: `display`), then on a float frame with headroom (the scene in the
/// 2.2 gamma without a curve, lights above 1). Both shown as a display shows them, clipped at 1.
int write_stage_sheet(const std::string& path)
{
    const std::size_t width = 480, height = 270, label_h = 30;
    const auto scene = test_scene(width, height);
    std::vector<float> encoded(scene.size()), headroom(scene.size());
    for (std::size_t i = 0; i < scene.size(); ++i) {
        encoded[i] = i % 4 == 3 ? 1.0f : display(scene[i]);
        headroom[i] = i % 4 == 3 ? 1.0f : std::pow(std::max(scene[i], 0.0f), 1.0f / 2.2f);
    }
    const auto stored = [&](const std::vector<float>& frame, TextureDesc::PixelFormat format) {
        const auto floats = texture_of(frame, width, height, TextureDesc::PixelFormat::rgba32float);
        const auto texture = texture_of(frame, width, height, format);
        vantelor::PassKernel(bench_queue(), floats, texture, false, "").process();
        return texture;
    };
    const auto rows = stage_rows();
    cv::Mat sheet(int(rows.size() * (height + label_h)), int(6 * width), CV_8UC3, cv::Scalar(24, 24, 24));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int column = 0; column < 6; ++column) {
            const bool eight_bit = column < 3;
            const Look& look = rows[r].looks.at(column % 3);
            const auto format = eight_bit ? TextureDesc::PixelFormat::rgba8uint : TextureDesc::PixelFormat::rgba16float;
            const auto& frame = eight_bit ? encoded : headroom;
            const auto source = stored(frame, format);
            const auto result = stored(frame, format);
            if (look.settings)
                rows[r].run(*look.settings, source, result);
            const auto shown = texture_of(frame, width, height, TextureDesc::PixelFormat::rgba32float);
            vantelor::PassKernel(bench_queue(), result, shown, false, "").process();
            const auto pixels = floats_of(shown);
            const int tx = column * int(width), ty = int(r * (height + label_h));
            const std::string label =
                std::string(rows[r].name) + " " + look.label + (eight_bit ? ", 8-bit" : ", float");
            cv::putText(sheet, label, {tx + 8, ty + 21}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(230, 230, 230), 1);
            const auto shade = [](float v) {
                return static_cast<unsigned char>(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f)));
            };
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < width; ++x) {
                    const float* p = &pixels[(y * width + x) * 4];
                    sheet.at<cv::Vec3b>(ty + int(label_h + y), tx + int(x)) = {shade(p[2]), shade(p[1]), shade(p[0])};
                }
        }
    if (!cv::imwrite(path, sheet)) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    std::printf("wrote %s\n", path.c_str());
    return 0;
}

// ---- Before and after ---------------------------------------------------------------------------------

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

/// The halation stage at 1920 x 1080 in half storage, frame by frame alternately from this build's kernel
/// module and from `module` (another build's, on a stream of its own, since loaded functions are cached
/// per stream), at the record's defaults and at the Classic preset: on a shared machine the two see the
/// same load. Prints the median time per frame of each.
int compare_modules(const std::string& module, int frames)
{
    cudaStream_t other = nullptr;
    if (cudaStreamCreate(&other) != cudaSuccess) {
        std::fprintf(stderr, "no second CUDA stream\n");
        return 1;
    }
    const std::size_t width = 1920, height = 1080;
    const auto scene = test_scene(width, height);
    const auto format = TextureDesc::PixelFormat::rgba16float;
    const auto source = texture_of(scene, width, height, format),
               destination = texture_of(scene, width, height, format);
    State classic;
    classic.halation_options = catalogue_preset("classic");
    for (const auto& [name, settings] :
         {std::pair<const char*, State>{"record defaults", State{}}, {"Classic", classic}}) {
        vantelor::HalationKernel after(bench_queue(), settings, nullptr, nullptr, false, "");
        vantelor::HalationKernel before(other, settings, nullptr, nullptr, false, module);
        std::vector<double> times[2];
        for (int i = 0; i <= frames; ++i)
            for (int k = 0; k < 2; ++k) {
                const auto start = std::chrono::steady_clock::now();
                (k == 0 ? before : after).process(source, destination);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (i > 0)  // the first frame of each loads its functions
                    times[k].push_back(ms);
            }
        std::printf("halation stage 1920x1080 half, %s, %d frames each: before %.1f ms, after %.1f ms (medians)\n",
                    name, frames, median(times[0]), median(times[1]));
    }
    cudaStreamDestroy(other);
    return 0;
}

// ---- Benchmarks ---------------------------------------------------------------------------------------

/// Times `run(source, destination)` per frame over a test-scene frame of range(0) x range(1), storage half
/// when range(2) is 1, and reports it against a copy of the same frame.
template <class Run>
void frame_benchmark(benchmark::State& state, Run&& run)
{
    const auto width = std::size_t(state.range(0)), height = std::size_t(state.range(1));
    const bool half = state.range(2) == 1;
    const auto format = half ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    const auto scene = test_scene(width, height);
    const auto source = texture_of(scene, width, height, format);
    const auto destination = texture_of(scene, width, height, format);
    double total_ms = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run(source, destination);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double copy = copy_ms(width * (half ? 8 : 16), height);
    state.counters["copy_ms"] = copy;
    // The time per frame in copies of the frame.
    state.counters["ratio"] = total_ms / double(state.iterations()) / copy;
    state.SetLabel(half ? "half" : "float");
}

/// One stage, made once and run per frame.
template <class Stage>
void stage_benchmark(benchmark::State& state, const State& settings)
{
    Stage stage(bench_queue(), settings, nullptr, nullptr, false, "");
    frame_benchmark(state, [&](const auto& source, const auto& destination) { stage.process(source, destination); });
}

void BM_HalationStage(benchmark::State& state)
{
    stage_benchmark<vantelor::HalationKernel>(state, State{});
}

void BM_DefringeStage(benchmark::State& state)
{
    State settings;
    settings.input.ca_reduction.enabled = true;
    stage_benchmark<vantelor::CAReductionKernel>(state, settings);
}

/// `pixels` with every pixel of luma below 1 made black: the shape of a stage's glow and fringe textures,
/// which are 0 away from lights and edges.
std::vector<float> lights_only(std::vector<float> pixels)
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (0.2126f * pixels[i] + 0.7152f * pixels[i + 1] + 0.0722f * pixels[i + 2] < 1.0f)
            pixels[i] = pixels[i + 1] = pixels[i + 2] = pixels[i + 3] = 0.0f;
    return pixels;
}

/// The reduced textures of a stage: the test scene at `basic` lines (never more than the frame's), or its
/// lights alone.
std::shared_ptr<TextureHolder> reduced_scene(std::size_t width, std::size_t height, float basic,
                                             TextureDesc::PixelFormat format, bool lights = false)
{
    const float f = std::min(basic / float(height), 1.0f);
    const auto w = std::size_t(float(width) * f), h = std::size_t(f * float(height));
    return texture_of(lights ? lights_only(test_scene(w, h)) : test_scene(w, h), w, h, format);
}

/// One full-size pass of a stage, "kernel_halation_layer" or "kernel_ca_reduction", with its reduced
/// textures made once from the test scene (the glow, mask and fringe textures from its lights alone, the
/// halation tail from the whole scene) and the default settings' arguments.
void full_size_pass_benchmark(benchmark::State& state, const char* name)
{
    const bool half = state.range(2) == 1;
    const auto format = half ? TextureDesc::PixelFormat::rgba16float : TextureDesc::PixelFormat::rgba32float;
    const auto width = std::size_t(state.range(0)), height = std::size_t(state.range(1));
    const bool layer = std::strcmp(name, "kernel_halation_layer") == 0;
    const auto working = reduced_scene(width, height, layer ? 1080.0f : 720.0f, format);
    const auto other = reduced_scene(width, height, layer ? 1080.0f : 720.0f, format, true);
    const auto mask =
        layer ? reduced_scene(width, height, 1080.0f, TextureDesc::PixelFormat::rgba16float, true) : nullptr;
    // The long tail at an eighth of the working size: broad, so above 0 nearly everywhere.
    const auto tail = layer ? reduced_scene(width, height, 135.0f, format) : nullptr;
    const std::vector<float> open{1.0f, 1.0f, 1.0f, 1.0f};
    const auto gate = texture_of(open, 1, 1, format);
    vantelor::Kernel kernel(bench_queue(), name, nullptr, nullptr, false, "");
    kernel.setup_handler = [&](vantelor::CommandEncoder& encoder) {
        if (layer) {
            // The default record's mapped values: opacity 0.8, threshold 0.8, low 0, high 0.81, global
            // diffusion 0.225, normalisation 0.5, blue compensation 0, power 0.5.
            encoder.set(working, 2);
            encoder.set(other, 3);
            encoder.set(mask, 4);
            encoder.set(false, 5);
            const float values[] = {0.8f, 0.8f, 0.0f, 0.81f, 0.225f, 0.5f, 0.0f, 0.5f};
            for (int i = 0; i < 8; ++i)
                encoder.set(values[i], 6 + i);
            encoder.set(gate, 14);
            encoder.set(tail, 15);
        } else {
            encoder.set(other, 2);
            encoder.set(working, 3);
        }
        return vantelor::CommandEncoder::Size{};
    };
    frame_benchmark(state, [&](const auto& source, const auto& destination) { kernel.process(source, destination); });
}

void BM_HalationLayerPass(benchmark::State& state)
{
    full_size_pass_benchmark(state, "kernel_halation_layer");
}

void BM_DefringeReductionPass(benchmark::State& state)
{
    full_size_pass_benchmark(state, "kernel_ca_reduction");
}

/// The halation stage's passes at the working size (the test scene's own size at 1080 lines and below):
/// range(3) 0 the highlight mask from the source, 1 the glow source from the working image, each with the
/// default exposure limits (low 0, high 0.81).
void BM_HalationWorkingPass(benchmark::State& state)
{
    const bool mask = state.range(3) == 0;
    vantelor::Kernel kernel(bench_queue(), mask ? "kernel_halation_mask" : "kernel_halation_contrast", nullptr, nullptr,
                            false, "");
    kernel.setup_handler = [](vantelor::CommandEncoder& encoder) {
        encoder.set(0.0f, 2);
        encoder.set(0.81f, 3);
        return vantelor::CommandEncoder::Size{};
    };
    frame_benchmark(state, [&](const auto& source, const auto& destination) { kernel.process(source, destination); });
    state.SetLabel(std::string(mask ? "mask " : "contrast ") + (state.range(2) == 1 ? "half" : "float"));
}

/// The chain's colour-space transforms of the default space (range(3) 1 into the working space, 0 back) and
/// the input tool's white balance (range(3) 2, temperature and tint off their neutral values).
void BM_ChainColourPass(benchmark::State& state)
{
    State settings;
    settings.input.wb.temperature.value = 30.0f;
    settings.input.wb.tint.value = -20.0f;
    const int which = int(state.range(3));
    std::shared_ptr<vantelor::Kernel> kernel;
    if (which == 2)
        kernel = std::make_shared<vantelor::WBKernel>(bench_queue(), settings, nullptr, nullptr, false, "");
    else
        kernel = std::make_shared<vantelor::StreamTransform>(bench_queue(), nullptr, nullptr, settings.input.space,
                                                             which, 1.0f, false, "");
    frame_benchmark(state, [&](const auto& source, const auto& destination) { kernel->process(source, destination); });
    const char* names[] = {"from working ", "into working ", "white balance "};
    state.SetLabel(std::string(names[which]) + (state.range(2) == 1 ? "half" : "float"));
}

/// The passes above at 1920 x 1080, half and float, for each variant in `variants`.
void hd_passes(benchmark::internal::Benchmark* b, std::initializer_list<long> variants)
{
    for (long half : {1, 0})
        for (long v : variants)
            b->Args({1920, 1080, half, v});
    b->ArgNames({"w", "h", "half", "pass"})
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->MinTime(1.0);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (long half : {0, 1})
        for (const auto& [w, h] : {std::pair<long, long>{1920, 1080}, {3840, 2160}})
            b->Args({w, h, half});
    // Time is elapsed time; CPU is the CPU time of every thread of the process per frame, steadier than
    // elapsed time when other work shares the machine.
    b->ArgNames({"w", "h", "half"})
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->MinTime(2.0);
}

BENCHMARK(BM_HalationStage)->Apply(sizes);
BENCHMARK(BM_DefringeStage)->Apply(sizes);
BENCHMARK(BM_HalationLayerPass)->Apply(sizes);
BENCHMARK(BM_DefringeReductionPass)->Apply(sizes);
BENCHMARK(BM_HalationWorkingPass)->Apply([](auto* b) { hd_passes(b, {0, 1}); });
BENCHMARK(BM_ChainColourPass)->Apply([](auto* b) { hd_passes(b, {1, 0, 2}); });

}  // namespace

int main(int argc, char** argv)
{
    const std::string sheet = "--contact-sheet=", stage_sheet = "--stage-sheet=", compare = "--compare-module=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], sheet.c_str(), sheet.size()) == 0)
            return write_contact_sheet(argv[i] + sheet.size());
        if (std::strncmp(argv[i], stage_sheet.c_str(), stage_sheet.size()) == 0)
            return write_stage_sheet(argv[i] + stage_sheet.size());
        if (std::strncmp(argv[i], compare.c_str(), compare.size()) == 0)
            return compare_modules(argv[i] + compare.size(), i + 1 < argc ? std::atoi(argv[i + 1]) : 40);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
