// Generation of the built-in colour tables.
//
// The working space has Rec.709 primaries. For the scene-referred spaces (the log encodings) the tables
// read its code values as a film-log scale: code 0.5 is 18% grey and the code range spans 13 stops, so
// working black and white stand for scene values 0.18 * 2^-6.5 and 0.18 * 2^6.5. For the display encoding
// they read them as a gamma 2.2 display signal. A forward entry decodes the working colour to linear
// values, converts them to the space's primaries, applies the space's exposure and encodes them with the
// space's transfer curve; an inverse entry undoes these steps. Both clamp their output to [0, 1];
// negative linear values are encoded as 0.

#include "vantelor/resources/color_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <vector>

namespace vantelor::resources {

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // rows

Vec mul(const Mat& m, const Vec& v)
{
    Vec r{};
    for (int i = 0; i < 3; ++i)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

Mat multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

Mat inverse(const Mat& m)
{
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    return {
        {{c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
         {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
         {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}}};
}

Mat diagonal(const Vec& d)
{
    return {{{d[0], 0.0, 0.0}, {0.0, d[1], 0.0}, {0.0, 0.0, d[2]}}};
}

struct Chromaticity {
    double x, y;
};

struct Primaries {
    Chromaticity red, green, blue, white;
};

constexpr Primaries rec709{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
constexpr Primaries aces_ap1{{0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.32168, 0.33767}};
constexpr Primaries wide_gamut{{0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}, {0.3127, 0.3290}};

Vec xyz_of(Chromaticity c)
{
    return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y};
}

/// RGB to XYZ: the primaries' XYZ columns scaled so that RGB (1, 1, 1) is the white point at Y 1.
Mat rgb_to_xyz(const Primaries& p)
{
    const Vec r = xyz_of(p.red), g = xyz_of(p.green), b = xyz_of(p.blue);
    const Mat columns{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    return multiply(columns, diagonal(mul(inverse(columns), xyz_of(p.white))));
}

/// Bradford adaptation of XYZ colours from one white point to another.
Mat bradford(Chromaticity from, Chromaticity to)
{
    const Mat cone{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Vec s = mul(cone, xyz_of(from)), d = mul(cone, xyz_of(to));
    return multiply(inverse(cone), multiply(diagonal({d[0] / s[0], d[1] / s[1], d[2] / s[2]}), cone));
}

/// Working RGB to the RGB of other primaries, white adapted when the white points differ.
Mat working_to(const Primaries& p)
{
    const Mat adapt = bradford(rec709.white, p.white);
    return multiply(inverse(rgb_to_xyz(p)), multiply(adapt, rgb_to_xyz(rec709)));
}

// ---- The working space's film-log reading ---------------------------------------------------------------

constexpr double grey = 0.18;
constexpr double stops = 13.0;

double scene_of_working(double w)
{
    return grey * std::exp2(stops * (w - 0.5));
}

/// Not positive: working black's far side, clamped to 0 by the caller.
double working_of_scene(double x)
{
    return x > 0.0 ? 0.5 + std::log2(x / grey) / stops : -1.0;
}

// ---- The working space's display reading ----------------------------------------------------------------

double display_of_working(double w)
{
    return std::pow(w, 2.2);
}

double working_of_display(double x)
{
    return x > 0.0 ? std::pow(x, 1.0 / 2.2) : 0.0;
}

// ---- Transfer curves of the spaces (scene value <-> code value) -------------------------------------------

double acescct_encode(double x)
{
    return x <= 0.0078125 ? 10.5402377416545 * x + 0.0729055341958355 : (std::log2(x) + 9.72) / 17.52;
}

double acescct_decode(double c)
{
    return c <= 0.155251141552511 ? (c - 0.0729055341958355) / 10.5402377416545 : std::exp2(c * 17.52 - 9.72);
}

double intermediate_encode(double x)
{
    return x <= 0.00262409 ? x * 10.44426855 : (std::log2(x + 0.0075) + 7.0) * 0.07329248;
}

double intermediate_decode(double c)
{
    return c <= 0.02740668 ? c / 10.44426855 : std::exp2(c / 0.07329248 - 7.0) - 0.0075;
}

double rec709_encode(double x)
{
    return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
}

double rec709_decode(double c)
{
    return c < 0.081 ? c / 4.5 : std::pow((c + 0.099) / 1.099, 1.0 / 0.45);
}

// Cineon film log: scene value a * 10^(k c) + f for code c. Code 1 is working white, the film's gamma is
// about 0.565 (k = 1023 * 0.002 / 0.565) and f is a little flare, so that code 0 is working 0.0929 and
// working grey 0.5 is code 0.459.
constexpr double cineon_a = 0.00390944927719;
constexpr double cineon_k = 3.6198336622;
constexpr double cineon_flare = 0.000683921033986;

double cineon_encode(double x)
{
    return x > cineon_flare ? std::log10((x - cineon_flare) / cineon_a) / cineon_k : 0.0;
}

double cineon_decode(double c)
{
    return cineon_a * std::pow(10.0, cineon_k * c) + cineon_flare;
}

// ---- The spaces ------------------------------------------------------------------------------------------

struct SpaceModel {
    Mat to_space;    ///< working linear RGB to the space's linear RGB, exposure included
    Mat to_working;  ///< its inverse
    double (*encode)(double);
    double (*decode)(double);
    double (*linear_of_working)(double) = scene_of_working;
    double (*working_of_linear)(double) = working_of_scene;
};

SpaceModel model_of(const Mat& to_space, double (*encode)(double), double (*decode)(double))
{
    return {to_space, inverse(to_space), encode, decode};
}

/// Saturation about the luminance `weights` (a row summing to 1): greys stay, colours move away from them.
Mat saturation(double amount, const Vec& weights)
{
    Mat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? 1.0 + amount : 0.0) - amount * weights[j];
    return m;
}

SpaceModel model_of(ColorTableSpace space)
{
    switch (space) {
    case ColorTableSpace::aces_cct_ap1: {
        // Working colours are viewed renderings, which lose some saturation; scene colours get it back.
        const Mat to_xyz = rgb_to_xyz(aces_ap1);
        const Mat restore = saturation(0.156, to_xyz[1]);
        return model_of(multiply(restore, working_to(aces_ap1)), acescct_encode, acescct_decode);
    }
    case ColorTableSpace::dvr_wg_rec709: {
        SpaceModel m = model_of(working_to(wide_gamut), rec709_encode, rec709_decode);
        m.linear_of_working = display_of_working;
        m.working_of_linear = working_of_display;
        return m;
    }
    case ColorTableSpace::dvr_wg_intermediate: {
        // Intermediate's top code is working 0.9969: working white lies just above the code range.
        const double exposure = intermediate_decode(1.0) / scene_of_working(0.9969);
        return model_of(multiply(diagonal({exposure, exposure, exposure}), working_to(wide_gamut)), intermediate_encode,
                        intermediate_decode);
    }
    case ColorTableSpace::cineon_log: break;
    }
    return model_of(diagonal({1.0, 1.0, 1.0}), cineon_encode, cineon_decode);
}

float clamped(double v)
{
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

/// Fills a table with `convert` of every grid colour.
template <typename Convert>
std::vector<float> tabulate(Convert convert)
{
    const std::size_t n = color_table_size;
    std::vector<float> table;
    table.reserve(n * n * n * 4);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const double step = 1.0 / static_cast<double>(n - 1);
                const Vec out = convert(Vec{r * step, g * step, b * step});
                table.insert(table.end(), {clamped(out[0]), clamped(out[1]), clamped(out[2]), 1.0f});
            }
    return table;
}

struct Store {
    std::once_flag once;
    std::vector<float> forward;
    std::vector<float> inverse;
    ColorTablePair pair;
};

void generate(Store& store, ColorTableSpace space)
{
    const SpaceModel m = model_of(space);
    store.forward = tabulate([&m](const Vec& w) {
        Vec x = mul(m.to_space, {m.linear_of_working(w[0]), m.linear_of_working(w[1]), m.linear_of_working(w[2])});
        for (double& c : x)
            c = m.encode(std::max(c, 0.0));
        return x;
    });
    store.inverse = tabulate([&m](const Vec& c) {
        Vec x = mul(m.to_working, {m.decode(c[0]), m.decode(c[1]), m.decode(c[2])});
        for (double& v : x)
            v = m.working_of_linear(v);
        return x;
    });
    store.pair.forward = {color_table_size, 4, store.forward.data()};
    store.pair.inverse = {color_table_size, 4, store.inverse.data()};
}

}  // namespace

const ColorTablePair& color_tables(ColorTableSpace space)
{
    static std::array<Store, 4> stores;
    Store& store = stores.at(static_cast<std::size_t>(space));
    std::call_once(store.once, [&] { generate(store, space); });
    return store.pair;
}

}  // namespace vantelor::resources
