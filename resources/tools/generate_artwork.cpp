// Draws the film gate and damage artwork and writes it as one file for embedding into the library.
// Deterministic: every image is drawn from its own fixed seed, so the output depends only on this
// program. Usage: generate_artwork OUTPUT
//
// What is drawn (8-bit PNG throughout):
// - gate frames (RGBA): an opaque black gate body with a grey lit rim around a transparent picture
//   window, in three edge styles; the ten frames of a style differ slightly (window position, nicks in
//   the edge), so choosing frames at random reads as gate jitter. The empty gate is fully transparent.
// - perforation strips (RGBA): transparent except for the opaque, lit holes, at the format's pitch;
//   negative holes have rounded ends, positive holes are rectangles with small corner radii.
// - dust, hairs, scratches (RGB): grey artwork on black.
// - the false-colour legend (RGBA, 3840 x 2160, transparent around): an opaque grey ramp, white at the
//   top and black at the bottom, and a translucent grey panel beside it with a white mark at every
//   boundary of the sixteen false-colour levels and the level's percentage at every second one.
// Large areas are flat so the files stay small.

#include "artwork_format.h"
#include "gate_formats.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace vantelor;
using Png = std::vector<std::uint8_t>;

// Uniform numbers straight from the engine, whose output the standard fixes: the same on every
// library, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    double uniform(double low, double high) { return low + (high - low) * (engine_() / 4294967296.0); }
    int integer(int low, int high)
    {
        return low + static_cast<int>(engine_() % static_cast<std::uint32_t>(high - low + 1));
    }

private:
    std::mt19937 engine_;
};

std::uint32_t seed_of(std::size_t set, std::size_t index)
{
    return static_cast<std::uint32_t>(set * 100003 + index * 7919 + 17);
}

// 8-bit grey, BGR or BGRA pixels as PNG, every row filtered by its difference from the row above. Most
// rows repeat the one above (flat gate bodies, transparent surrounds), so that one filter compresses as
// well as libpng's own per-row trial of all five, which took most of the generator's time.
Png encode(const cv::Mat& image)
{
    const int channels = image.channels();
    if (image.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
        throw std::runtime_error("only 8-bit grey, BGR and BGRA pictures are written");
    Png png;
    png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = write ? png_create_info_struct(write) : nullptr;
    if (!info) {
        png_destroy_write_struct(&write, nullptr);
        throw std::runtime_error("PNG encoder: out of memory");
    }
    // libpng reports its errors by jumping here; nothing below owns a destructor across the jump but `png`,
    // which outlives it.
    if (setjmp(png_jmpbuf(write))) {
        png_destroy_write_struct(&write, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(
        write, &png,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* out = static_cast<Png*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    const int type = channels == 4 ? PNG_COLOR_TYPE_RGBA : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(write, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(write, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(write, 6);
    png_write_info(write, info);
    png_set_bgr(write);
    for (int y = 0; y < image.rows; ++y)
        png_write_row(write, image.ptr(y));
    png_write_end(write, info);
    png_destroy_write_struct(&write, &info);
    return png;
}

// Rounded rectangle filled with `value` (radius 0: sharp corners), anti-aliased.
void fill_rounded(cv::Mat& image, cv::Rect2d box, double radius, const cv::Scalar& value)
{
    radius = std::min({radius, box.width / 2, box.height / 2});
    const int shift = 4;
    const double unit = 1 << shift;
    std::vector<cv::Point> outline;
    const cv::Point2d centres[4] = {{box.x + box.width - radius, box.y + radius},
                                    {box.x + box.width - radius, box.y + box.height - radius},
                                    {box.x + radius, box.y + box.height - radius},
                                    {box.x + radius, box.y + radius}};
    for (int corner = 0; corner < 4; ++corner) {
        const int steps = radius > 0 ? 24 : 1;
        for (int i = 0; i < steps; ++i) {
            const double angle = CV_PI / 2 * (corner - 1 + (steps > 1 ? i / double(steps - 1) : 0.5));
            const double r = radius > 0 ? radius : 0;
            outline.emplace_back(cvRound((centres[corner].x + r * std::cos(angle)) * unit),
                                 cvRound((centres[corner].y + r * std::sin(angle)) * unit));
        }
    }
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{outline}, value, cv::LINE_AA, shift);
}

// ---- gate frames ----

// Gaussian blur of the band within `reach` pixels of the window's edges. Everything farther from the
// edges is flat, where blurring changes nothing, and the gate images are large.
void blur_edges(cv::Mat& image, const cv::Rect2d& window, double reach, double sigma)
{
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    const double margin = reach + 3 * sigma + 2;
    const cv::Rect2d outer(window.x - margin, window.y - margin, window.width + 2 * margin, window.height + 2 * margin);
    const cv::Rect2d bands[4] = {
        {outer.x, outer.y, outer.width, 2 * margin},
        {outer.x, window.y + window.height - margin, outer.width, 2 * margin},
        {outer.x, outer.y, 2 * margin, outer.height},
        {window.x + window.width - margin, outer.y, 2 * margin, outer.height},
    };
    const cv::Mat source = image.clone();
    for (const cv::Rect2d& band : bands) {
        const cv::Rect area = cv::Rect(band) & bounds;
        if (!area.empty())
            cv::GaussianBlur(source(area), image(area), cv::Size(), sigma);
    }
}

struct ShapeStyle {
    double corner_radius;  // in window heights
    double softness;       // blur sigma of the edge, pixels
    double rim_width;      // lit rim around the window, pixels
};

constexpr ShapeStyle shape_styles[3] = {
    {0.012, 3.0, 22.0},  // neat normal
    {0.0, 1.2, 14.0},    // neat sharp
    {0.07, 4.0, 30.0},   // neat rounded
};

cv::Mat draw_gate(const gate_formats::Format& format, const ShapeStyle& style, Random& random)
{
    const int width = static_cast<int>(format.canvas_width), height = static_cast<int>(format.canvas_height);
    // The window breathes by a few pixels per side from frame to frame.
    const double left = format.x0 + random.uniform(-3, 3), right = format.x1 + random.uniform(-3, 3);
    const double top = format.y0 + random.uniform(-2, 2), bottom = format.y1 + random.uniform(-2, 2);
    const cv::Rect2d window(left, top, right - left, bottom - top);
    const double radius = style.corner_radius * window.height;

    cv::Mat alpha(height, width, CV_8UC1, cv::Scalar(255));
    fill_rounded(alpha, window, radius, cv::Scalar(0));
    // Nicks and specks of dirt caught on the gate edge.
    const int nicks = random.integer(2, 6);
    for (int i = 0; i < nicks; ++i) {
        const int side = random.integer(0, 3);
        const double t = random.uniform(0.08, 0.92);
        const cv::Point2d at = side == 0   ? cv::Point2d(left + t * window.width, top)
                               : side == 1 ? cv::Point2d(left + t * window.width, bottom)
                               : side == 2 ? cv::Point2d(left, top + t * window.height)
                                           : cv::Point2d(right, top + t * window.height);
        const cv::Size axes(random.integer(3, 14), random.integer(2, 8));
        cv::ellipse(alpha, at, side < 2 ? axes : cv::Size(axes.height, axes.width), 0, 0, 360, cv::Scalar(255),
                    cv::FILLED, cv::LINE_AA);
    }
    blur_edges(alpha, window, radius + 16, style.softness);

    // Black body, a grey rim where the light catches the gate edge; the window's colour is hidden.
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(8));
    const double rim = style.rim_width;
    const int rim_level = random.integer(70, 90);
    fill_rounded(grey, cv::Rect2d(left - rim, top - rim, window.width + 2 * rim, window.height + 2 * rim), radius + rim,
                 cv::Scalar(rim_level));
    fill_rounded(grey, window, radius, cv::Scalar(0));
    blur_edges(grey, window, radius + rim, rim / 3);

    const cv::Mat planes[4] = {grey, grey, grey, alpha};
    cv::Mat bgra;
    cv::merge(planes, 4, bgra);
    return bgra;
}

cv::Mat draw_empty_gate(const gate_formats::Format& format)
{
    return cv::Mat(static_cast<int>(format.canvas_height), static_cast<int>(format.canvas_width), CV_8UC4,
                   cv::Scalar(255, 255, 255, 0));
}

cv::Mat draw_strip(const gate_formats::Format& format, bool negative, Random& random)
{
    const int width = format.strip_width, height = static_cast<int>(format.canvas_height);
    // The strip spans one frame pitch; it depends on nothing else of the format, so formats that share
    // a film gauge share their strips.
    const double pitch = double(height) / format.perforations_per_frame;
    const double hole_w = format.hole_width, hole_h = format.hole_height;
    const double radius = negative ? 0.45 * hole_h : 0.08 * hole_h;
    const double centre_x = width * 0.5 + random.uniform(-1.5, 1.5);
    // The strip slides by a pixel or two against the gate from frame to frame.
    const double phase = pitch / 2 + random.uniform(-2, 2);

    cv::Mat alpha(height, width, CV_8UC1, cv::Scalar(0));
    for (double y = phase - pitch; y < height + pitch; y += pitch)
        fill_rounded(alpha, cv::Rect2d(centre_x - hole_w / 2, y - hole_h / 2, hole_w, hole_h), radius, cv::Scalar(255));
    cv::GaussianBlur(alpha, alpha, cv::Size(), 1.5);
    // Light through the holes: warm white, a little uneven between frames.
    const double light = random.uniform(0.9, 1.0);
    cv::Mat bgra(height, width, CV_8UC4, cv::Scalar(200 * light, 228 * light, 245 * light, 0));
    cv::insertChannel(alpha, bgra, 3);
    return bgra;
}

// ---- damage ----

cv::Mat to_rgb(const cv::Mat& grey)
{
    cv::Mat rgb;
    cv::cvtColor(grey, rgb, cv::COLOR_GRAY2BGR);
    return rgb;
}

cv::Mat draw_dust(int size, Random& random)
{
    cv::Mat grey(size, size, CV_8UC1, cv::Scalar(0));
    const double s = size;
    const int specks = random.integer(1, 4);
    for (int i = 0; i < specks; ++i) {
        // A lumpy grain: its outline's radius is a few low harmonics of the angle around its centre.
        const cv::Point2d centre(s * random.uniform(0.3, 0.7), s * random.uniform(0.3, 0.7));
        const double reach = s * (i == 0 ? random.uniform(0.1, 0.28) : random.uniform(0.025, 0.08));
        double amplitude[4], phase[4];
        for (int h = 1; h < 4; ++h) {
            amplitude[h] = random.uniform(0, 0.25 / h);
            phase[h] = random.uniform(0, 2 * CV_PI);
        }
        const double stretch = random.uniform(0.6, 1.0), tilt = random.uniform(0, CV_PI);
        std::vector<cv::Point> outline;
        for (int v = 0; v < 40; ++v) {
            const double angle = 2 * CV_PI * v / 40;
            double r = reach;
            for (int h = 1; h < 4; ++h)
                r *= 1 + amplitude[h] * std::sin(h * angle + phase[h]);
            const cv::Point2d local(r * std::cos(angle), r * std::sin(angle) * stretch);
            const cv::Point2d p(local.x * std::cos(tilt) - local.y * std::sin(tilt),
                                local.x * std::sin(tilt) + local.y * std::cos(tilt));
            outline.emplace_back(cvRound((centre.x + p.x) * 16), cvRound((centre.y + p.y) * 16));
        }
        const int level = random.integer(110, 255);
        cv::fillPoly(grey, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(level), cv::LINE_AA, 4);
    }
    cv::GaussianBlur(grey, grey, cv::Size(), std::max(0.5, s / 80));
    return to_rgb(grey);
}

cv::Mat draw_hair(int size, Random& random)
{
    cv::Mat grey(size, size, CV_8UC1, cv::Scalar(0));
    const double s = size;
    // A curling path: the heading turns by a slowly changing amount at every step.
    cv::Point2d at(s * random.uniform(0.15, 0.35), s * random.uniform(0.2, 0.8));
    double heading = random.uniform(-0.6, 0.6), turn = random.uniform(-0.08, 0.08);
    const int steps = 60;
    const double step = s * random.uniform(0.6, 1.0) / steps;
    std::vector<cv::Point> path;
    for (int i = 0; i < steps; ++i) {
        path.emplace_back(cvRound(at.x * 16), cvRound(at.y * 16));
        turn += random.uniform(-0.025, 0.025);
        turn = std::clamp(turn, -0.12, 0.12);
        heading += turn;
        at += cv::Point2d(std::cos(heading), std::sin(heading)) * step;
        at.x = std::clamp(at.x, 2.0, s - 3);
        at.y = std::clamp(at.y, 2.0, s - 3);
    }
    const int thickness = std::max(1, cvRound(s / 128 * random.uniform(1.0, 2.2)));
    cv::polylines(grey, path, false, cv::Scalar(random.integer(120, 255)), thickness, cv::LINE_AA, 4);
    return to_rgb(grey);
}

cv::Mat draw_scratch(int width, int height, Random& random)
{
    cv::Mat grey(height, width, CV_8UC1, cv::Scalar(0));
    // Long and thin along the film, wandering slightly, its brightness fading in and out.
    double x = width * random.uniform(0.35, 0.65);
    const double drift = random.uniform(-0.15, 0.15);
    const int level = random.integer(90, 255);
    const int thickness = std::max(1, cvRound(width / 64.0 * random.uniform(0.6, 1.6)));
    const int segments = 24;
    const double length = height / double(segments);
    for (int i = 0; i < segments; ++i) {
        const double next = std::clamp(x + drift * length * random.uniform(0.5, 1.5), 2.0, width - 3.0);
        const double fade = 0.5 + 0.5 * std::sin(CV_PI * (i + 0.5) / segments);
        if (random.uniform(0, 1) > 0.08)  // short breaks, as worn scratches have
            cv::line(grey, cv::Point(cvRound(x * 16), cvRound(i * length * 16)),
                     cv::Point(cvRound(next * 16), cvRound((i + 1) * length * 16)), cv::Scalar(level * fade), thickness,
                     cv::LINE_AA, 4);
        x = next;
    }
    cv::GaussianBlur(grey, grey, cv::Size(), 0.6);
    return to_rgb(grey);
}

// ---- the false-colour legend ----

namespace legend {
constexpr int width = 3840, height = 2160;
constexpr int ramp_x0 = 163, ramp_x1 = 222;        // inclusive columns of the ramp
constexpr int ramp_top = 152, ramp_bottom = 2008;  // inclusive rows: white at the top, black at the bottom
constexpr int panel_x1 = 162, panel_top = 106, panel_bottom = 2054;
constexpr int levels = 16;
}  // namespace legend

cv::Mat draw_legend_gradient()
{
    cv::Mat image(legend::height, legend::width, CV_8UC4, cv::Scalar::all(0));
    const double span = legend::ramp_bottom - legend::ramp_top;
    for (int y = legend::ramp_top; y <= legend::ramp_bottom; ++y) {
        const double v = std::round(255.0 * (legend::ramp_bottom - y) / span);
        image(cv::Range(y, y + 1), cv::Range(legend::ramp_x0, legend::ramp_x1 + 1)) = cv::Scalar(v, v, v, 255);
    }
    return image;
}

cv::Mat draw_legend_scale()
{
    cv::Mat image(legend::height, legend::width, CV_8UC4, cv::Scalar::all(0));
    image(cv::Range(legend::panel_top, legend::panel_bottom + 1), cv::Range(0, legend::panel_x1 + 1)) =
        cv::Scalar(127, 127, 127, 129);
    const cv::Scalar white(255, 255, 255, 255);
    const double step = double(legend::ramp_bottom - legend::ramp_top) / legend::levels;
    for (int k = 0; k <= legend::levels; ++k) {
        const int y = cvRound(legend::ramp_bottom - k * step);
        // Square ends: the marks stop at the panel's edge.
        image(cv::Range(y - 1, y + 2), cv::Range(k % 2 ? 136 : 120, legend::panel_x1 + 1)) = white;
        if (k % 2)
            continue;
        const std::string label = std::to_string((k * 100 + legend::levels / 2) / legend::levels) + "%";
        int baseline = 0;
        const cv::Size size = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 1.1, 2, &baseline);
        cv::putText(image, label, {112 - size.width, y + size.height / 2}, cv::FONT_HERSHEY_SIMPLEX, 1.1, white, 2,
                    cv::LINE_AA);
    }
    return image;
}

// ---- the sets ----

struct Job {
    std::size_t set;
    std::size_t index;
    std::function<cv::Mat(Random&)> draw;
};

void add_group(std::vector<Job>& jobs, std::vector<std::size_t>& counts, std::size_t set, int count,
               std::function<cv::Mat(Random&)> draw)
{
    for (int i = 0; i < count; ++i)
        jobs.push_back({set, counts[set]++, draw});
}

std::vector<Job> all_jobs(std::vector<std::size_t>& counts)
{
    std::vector<Job> jobs;
    counts.assign(artwork::set_count, 0);
    for (std::size_t f = 0; f < gate_formats::count; ++f) {
        const auto& format = gate_formats::formats[f];
        const auto set = [f](GateRole role) { return f * gate_roles_per_format + static_cast<std::size_t>(role); };
        for (const GateRole shape : {GateRole::neat_normal, GateRole::neat_sharp, GateRole::neat_rounded})
            add_group(jobs, counts, set(shape), 10, [&format, shape](Random& r) {
                return draw_gate(format, shape_styles[static_cast<std::size_t>(shape)], r);
            });
        add_group(jobs, counts, set(GateRole::empty), 1, [&format](Random&) { return draw_empty_gate(format); });
        add_group(jobs, counts, set(GateRole::negative_perforation), 10,
                  [&format](Random& r) { return draw_strip(format, true, r); });
        add_group(jobs, counts, set(GateRole::positive_perforation), 10,
                  [&format](Random& r) { return draw_strip(format, false, r); });
    }
    for (int size : {128, 16, 32, 64})
        add_group(jobs, counts, artwork::dust_set, 200, [size](Random& r) { return draw_dust(size, r); });
    for (int size : {128, 256, 64})
        add_group(jobs, counts, artwork::hairs_set, 200, [size](Random& r) { return draw_hair(size, r); });
    for (auto [w, h] : {std::pair{256, 1024}, {64, 128}, {128, 256}, {128, 512}})
        add_group(jobs, counts, artwork::scratches_set, 50, [w, h](Random& r) { return draw_scratch(w, h, r); });
    // One picture per legend size; the sizes share the picture, so its bytes are stored once.
    add_group(jobs, counts, artwork::false_color_gradient_set, 3, [](Random&) { return draw_legend_gradient(); });
    add_group(jobs, counts, artwork::false_color_scale_set, 3, [](Random&) { return draw_legend_scale(); });
    return jobs;
}

std::size_t gate_role(const Job& job)
{
    return job.set % gate_roles_per_format;
}

// The geometry of its format that a gate picture is drawn from (empty for the damage and legend pictures):
// formats equal in it draw identical pictures of each role and index. The strips' trailing 0 keeps their
// seeds as they were.
std::vector<double> gate_geometry(const Job& job)
{
    if (job.set >= artwork::gate_set_count)
        return {};
    const auto& f = gate_formats::formats[job.set / gate_roles_per_format];
    if (gate_role(job) >= static_cast<std::size_t>(GateRole::negative_perforation))
        return {double(f.strip_width), f.canvas_height, double(f.perforations_per_frame),
                f.hole_width,          f.hole_height,   0};
    return {f.canvas_width, f.canvas_height, f.x0, f.x1, f.y0, f.y1};
}

// Gate images are seeded from what they are drawn from, not from their set: formats of equal
// geometry (or equal strips) then give byte-identical files, which are stored once.
std::uint32_t job_seed(const Job& job)
{
    const std::vector<double> geometry = gate_geometry(job);
    if (geometry.empty())
        return seed_of(job.set, job.index);
    std::uint32_t hash = 2166136261u;
    for (double value : geometry)
        hash = (hash ^ static_cast<std::uint32_t>(value)) * 16777619u;
    return hash ^ seed_of(gate_role(job), job.index);
}

void put(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        cv::setNumThreads(1);  // parallel over images instead
        std::vector<std::size_t> counts;
        const std::vector<Job> jobs = all_jobs(counts);
        // A gate picture that another format already draws is copied from it, not drawn again.
        std::vector<std::size_t> drawn_as(jobs.size());
        std::vector<std::size_t> to_draw;
        std::map<std::tuple<std::size_t, std::size_t, std::vector<double>>, std::size_t> first_drawn;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            std::vector<double> geometry = gate_geometry(jobs[i]);
            drawn_as[i] = geometry.empty()
                              ? i
                              : first_drawn.try_emplace({gate_role(jobs[i]), jobs[i].index, std::move(geometry)}, i)
                                    .first->second;
            if (drawn_as[i] == i)
                to_draw.push_back(i);
        }
        std::vector<Png> pngs(jobs.size());
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (std::size_t n; (n = next++) < to_draw.size() && !failed;) {
                    const std::size_t i = to_draw[n];
                    try {
                        Random random(job_seed(jobs[i]));
                        pngs[i] = encode(jobs[i].draw(random));
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "image %zu: %s\n", i, e.what());
                        failed = true;
                    }
                }
            });
        for (auto& t : threads)
            t.join();
        if (failed)
            return 1;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (drawn_as[i] != i)
                pngs[i] = pngs[drawn_as[i]];

        // Header and directory, then the data with identical files stored once.
        std::vector<std::uint8_t> head, data;
        put(head, artwork::magic);
        put(head, static_cast<std::uint32_t>(counts.size()));
        for (std::size_t c : counts)
            put(head, static_cast<std::uint32_t>(c));
        std::map<Png, std::uint32_t> stored;
        for (const Png& png : pngs) {
            auto [it, added] = stored.try_emplace(png, static_cast<std::uint32_t>(data.size()));
            if (added)
                data.insert(data.end(), png.begin(), png.end());
            put(head, it->second);
            put(head, static_cast<std::uint32_t>(png.size()));
        }

        const std::filesystem::path output = argv[1];
        const std::filesystem::path partial = output.string() + ".partial";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
            file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!file)
                throw std::runtime_error("cannot write " + partial.string());
        }
        std::filesystem::rename(partial, output);
        std::printf("artwork: %zu images, %zu bytes\n", pngs.size(), head.size() + data.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "generate_artwork: %s\n", e.what());
        return 1;
    }
}
