// The built-in colour tables: layout, identifying samples, ranges, and that each pair inverts itself.

#include "vantelor/resources/color_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using vantelor::resources::color_tables;
using vantelor::resources::ColorTable;
using vantelor::resources::ColorTableSpace;
using Colour = std::array<float, 3>;

constexpr int n = 65;
constexpr ColorTableSpace all_spaces[] = {ColorTableSpace::aces_cct_ap1, ColorTableSpace::dvr_wg_rec709,
                                          ColorTableSpace::dvr_wg_intermediate, ColorTableSpace::cineon_log};

/// The eight tables in their published order: forward, then inverse, of each space.
const ColorTable& table(int number)
{
    const auto& pair = color_tables(all_spaces[(number - 1) / 2]);
    return number % 2 == 1 ? pair.forward : pair.inverse;
}

const float* entry(const ColorTable& t, int r, int g, int b)
{
    return t.data + 4 * (r + n * (g + n * b));
}

/// Trilinear lookup of a colour in [0, 1]^3.
Colour lookup(const ColorTable& t, const Colour& c)
{
    int i[3];
    float f[3];
    for (int k = 0; k < 3; ++k) {
        const float p = std::clamp(c[k], 0.0f, 1.0f) * (n - 1);
        i[k] = std::min(static_cast<int>(p), n - 2);
        f[k] = p - static_cast<float>(i[k]);
    }
    Colour out{};
    for (int corner = 0; corner < 8; ++corner) {
        const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
        const float w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
        const float* e = entry(t, i[0] + dr, i[1] + dg, i[2] + db);
        for (int k = 0; k < 3; ++k)
            out[k] += w * e[k];
    }
    return out;
}

TEST(ColorTables, EveryTableIsA65CubeOfOpaqueColoursInTheUnitRange)
{
    for (int number = 1; number <= 8; ++number) {
        SCOPED_TRACE(number);
        const ColorTable& t = table(number);
        ASSERT_EQ(t.size, 65);
        ASSERT_EQ(t.channels, 4);
        ASSERT_NE(t.data, nullptr);
        for (int i = 0; i < n * n * n; ++i) {
            const float* e = t.data + 4 * i;
            ASSERT_TRUE(e[0] >= 0.0f && e[0] <= 1.0f && e[1] >= 0.0f && e[1] <= 1.0f && e[2] >= 0.0f && e[2] <= 1.0f)
                << "entry " << i;
            ASSERT_EQ(e[3], 1.0f) << "entry " << i;
        }
    }
}

TEST(ColorTables, IdentifyingSamples)
{
    struct Sample {
        int table;
        int grid;  // grey grid point
        float value;
    };
    const Sample samples[] = {
        {1, 0, 0.0939f},  {1, 64, 0.7846f}, {2, 64, 1.0f}, {3, 64, 1.0f},   {4, 64, 1.0f}, {5, 64, 1.0f},
        {6, 64, 0.9969f}, {7, 32, 0.459f},  {7, 64, 1.0f}, {8, 0, 0.0929f}, {8, 64, 1.0f},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "table " << s.table << " grey " << s.grid);
        const float* e = entry(table(s.table), s.grid, s.grid, s.grid);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(e[k], s.value, 1e-4f);
    }
}

TEST(ColorTables, RangesOfTheFirstAndLastTables)
{
    const auto range = [](const ColorTable& t) {
        float lo = 1.0f, hi = 0.0f;
        for (int i = 0; i < n * n * n; ++i)
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, t.data[4 * i + k]);
                hi = std::max(hi, t.data[4 * i + k]);
            }
        return std::array<float, 2>{lo, hi};
    };
    const auto first = range(table(1));
    EXPECT_NEAR(first[0], 0.0729f, 1e-4f);
    EXPECT_NEAR(first[1], 0.7854f, 1e-4f);
    const auto last = range(table(8));
    EXPECT_NEAR(last[0], 0.0929f, 1e-4f);
    EXPECT_NEAR(last[1], 1.0f, 1e-4f);
}

TEST(ColorTables, GreysStayGrey)
{
    for (int number = 1; number <= 8; ++number)
        for (int v = 0; v < n; ++v) {
            const float* e = entry(table(number), v, v, v);
            ASSERT_NEAR(e[0], e[1], 1e-6f) << "table " << number << " grey " << v;
            ASSERT_NEAR(e[2], e[1], 1e-6f) << "table " << number << " grey " << v;
        }
}

/// Whether a forward entry has a channel at the table's floor (negative linear values) or at 1.
bool clipped(float floor, const float* e)
{
    return std::any_of(e, e + 3, [floor](float v) { return v <= floor + 1e-6f || v >= 1.0f - 1e-6f; });
}

/// The largest error of working -> space (a grid entry, exact) -> working through the inverse table
/// (interpolated), over greys from 0.19 to 0.81 with each channel up to `spread` / 64 off, skipping
/// colours that the forward table clips.
float worst_return(ColorTableSpace space, int spread)
{
    const auto& pair = color_tables(space);
    const float floor = *std::min_element(pair.forward.data, pair.forward.data + 4 * n * n * n);
    float worst = 0.0f;
    for (int grey = 12; grey <= 52; grey += 2)
        for (int dr = -spread; dr <= spread; dr += 2)
            for (int dg = -spread; dg <= spread; dg += 2)
                for (int db = -spread; db <= spread; db += 2) {
                    const int w[3] = {grey + dr, grey + dg, grey + db};
                    const float* e = entry(pair.forward, w[0], w[1], w[2]);
                    if (clipped(floor, e))
                        continue;
                    const Colour back = lookup(pair.inverse, {e[0], e[1], e[2]});
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(back[k] - w[k] / 64.0f));
                }
    return worst;
}

/// The inverse table undoes the forward one: exactly enough on the grey axis to catch a wrong curve or
/// direction, within the interpolation error of wide-gamut log conversions for mild colours.
TEST(ColorTables, InverseTableUndoesTheForwardOne)
{
    for (ColorTableSpace space : all_spaces) {
        SCOPED_TRACE(static_cast<int>(space));
        EXPECT_LT(worst_return(space, 0), 1.5e-3f);
        EXPECT_LT(worst_return(space, 4), 8e-3f);
    }
}

TEST(ColorTables, FirstUseFromManyThreadsGivesOneTable)
{
    std::vector<const float*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = color_tables(all_spaces[i % 4]).forward.data; });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(seen[i], color_tables(all_spaces[i % 4]).forward.data);
}

}  // namespace
