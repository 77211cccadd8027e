// The colour checker's reference charts: their shapes, the patches every copy of the charts agrees on,
// and values a chart can hold.
#include "vantelor/ofx/color_charts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vantelor::ofx {
namespace {

// Row and column count from zero; `lab` holds L*, a* and b* in that order.
struct Patch {
    std::size_t row, column;
    math::float3 lab;
};

void expect_patches(const ColorChart& chart, std::initializer_list<Patch> patches)
{
    for (const Patch& p : patches) {
        SCOPED_TRACE("row " + std::to_string(p.row) + " column " + std::to_string(p.column));
        // at() throws on a position outside the chart, which fails the test instead of reading
        // past the table.
        const math::float3& lab = chart.at(p.row).at(p.column);
        // Exact comparison is right here: both sides are stored constants with no arithmetic in
        // between.
        EXPECT_EQ(lab[0], p.lab[0]);
        EXPECT_EQ(lab[1], p.lab[1]);
        EXPECT_EQ(lab[2], p.lab[2]);
    }
}

bool neutral(const math::float3& lab)
{
    // The distance from the grey axis, whatever the lightness. The ring's first patch, with a*
    // -0.62 and b* 2.06, lies about 2.15 from it and counts as neutral.
    return std::hypot(lab[1], lab[2]) < 3.0f;
}

TEST(ColorCharts, HaveTheirShapes)
{
    struct Case {
        const char* name;
        const ColorChart& chart;
        std::size_t rows, columns;
    };
    for (const Case& c :
         {Case{"sg140", sg140_chart, 10, 14}, Case{"sg96", sg96_chart, 8, 12}, Case{"cc24", cc24_chart, 4, 6}}) {
        SCOPED_TRACE(c.name);
        // Stops the test on a wrong row count, before the rows are walked.
        ASSERT_EQ(c.chart.size(), c.rows);
        for (const auto& row : c.chart) {
            EXPECT_EQ(row.size(), c.columns);
            // L* within 0..100, a* and b* where printed patches lie.
            for (const math::float3& lab : row) {
                EXPECT_GT(lab[0], 0.0f);
                EXPECT_LT(lab[0], 100.0f);
                EXPECT_LT(std::hypot(lab[1], lab[2]), 100.0f);
            }
        }
    }
}

TEST(ColorCharts, HoldTheReferencePatches)
{
    expect_patches(cc24_chart, {{0, 0, {32.32f, 18.28f, 22.41f}},
                                {2, 3, {80.93f, 4.1f, 88.03f}},
                                {3, 0, {96.67f, -1.22f, 1.01f}},
                                {3, 5, {18.29f, -0.4f, -1.39f}}});
    // Corners and the grey scale. Row 4, columns 4 to 9 here are the patches of row 3, columns 3
    // to 8 in the 96-patch chart, one step in from the ring.
    expect_patches(sg140_chart, {{0, 0, {96.71f, -0.62f, 2.06f}},
                                 {0, 1, {49.7f, 0.12f, 0.68f}},
                                 {0, 2, {8.13f, 0.15f, -0.76f}},
                                 {4, 4, {96.78f, -0.66f, 2.01f}},
                                 {4, 5, {79.65f, -0.08f, 0.62f}},
                                 {4, 6, {65.22f, -0.27f, 0.16f}},
                                 {4, 7, {49.71f, 0.12f, 0.69f}},
                                 {4, 8, {34.85f, -0.21f, 0.73f}},
                                 {4, 9, {15.43f, -0.24f, -0.25f}},
                                 {9, 13, {96.55f, -0.64f, 2.02f}}});
    expect_patches(sg96_chart, {{0, 0, {33.15f, 51.09f, -9.76f}},
                                {0, 1, {21.76f, 18.77f, -17.9f}},
                                {3, 3, {96.84f, -1.25f, 1.15f}},
                                {3, 4, {79.97f, 0.09f, 0.14f}},
                                {3, 5, {65.67f, -0.18f, -0.24f}},
                                {3, 6, {49.75f, -0.03f, 0.12f}},
                                {3, 7, {35.88f, -0.19f, -0.54f}},
                                {3, 8, {18.07f, -0.42f, -1.37f}},
                                {7, 11, {21.3f, 13.01f, 17.16f}}});
}

// The 140-patch chart is the 96-patch one inside a neutral ring whose patches run white, grey, black.
TEST(ColorCharts, TheLargeChartIsTheSmallOneInANeutralRing)
{
    // White is 0, grey 1, black 2. A lightness from 15 to 40 gives -1, which matches no expected
    // tone, so a patch between grey and black fails in the top row.
    const auto tone = [](const math::float3& lab) { return lab[0] > 90 ? 0 : lab[0] > 40 ? 1 : lab[0] < 15 ? 2 : -1; };
    for (std::size_t c = 0; c < 14; ++c) {
        EXPECT_TRUE(neutral(sg140_chart[0][c]) && neutral(sg140_chart[9][c])) << "column " << c;
        // The order is demanded of the top row alone. The bottom row need only be neutral: its
        // last patch, column 13, has L* 96.55 and is white, where 13 % 3 would ask for grey.
        EXPECT_EQ(tone(sg140_chart[0][c]), int(c % 3)) << "column " << c;
    }
    for (std::size_t r = 1; r < 9; ++r) {
        EXPECT_TRUE(neutral(sg140_chart[r][0]) && neutral(sg140_chart[r][13])) << "row " << r;
        // Starts from the corner in row 0 and compares each left patch with the one above it; the
        // right column is checked for neutrality only.
        EXPECT_NE(tone(sg140_chart[r][0]), tone(sg140_chart[r - 1][0])) << "row " << r << ": the ring alternates";
        // The inside is the smaller chart measured again: the same colours within a few units.
        for (std::size_t c = 1; c < 13; ++c) {
            const math::float3& a = sg140_chart[r][c];
            const math::float3& b = sg96_chart[r - 1][c - 1];
            // The straight-line distance in L*a*b*. For row 4, column 4 the differences are -0.06,
            // 0.59 and 0.86, a distance of about 1.04.
            EXPECT_LT(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 3.5f) << "row " << r << " column " << c;
        }
    }
    std::size_t coloured = 0;
    for (const auto& row : sg96_chart)
        for (const math::float3& lab : row)
            coloured += !neutral(lab);
    // Guards the comparison above: two charts that were both grey by mistake could agree with each
    // other. More than 80 of the 96 patches must have colour.
    EXPECT_GT(coloured, 80u) << "the inside is a colour chart";
}

}  // namespace
}  // namespace vantelor::ofx
