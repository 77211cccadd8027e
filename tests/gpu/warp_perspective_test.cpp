// The perspective matrix of a patch warp, column by column.

#include "vantelor/gpu/warp_perspective.h"

#include <gtest/gtest.h>

#include <array>

using vantelor::warp_perspective_matrix;
using vantelor::WarpOffsets;

namespace {

using Matrix = std::array<float, 9>;

Matrix warp(const WarpOffsets& o, bool use)
{
    Matrix m;
    m.fill(-7.0f);
    warp_perspective_matrix(o, use, m.data());
    return m;
}

/// The point that the column-major matrix maps (x, y) to.
std::array<float, 2> apply(const Matrix& m, float x, float y)
{
    const float w = m[2] * x + m[5] * y + m[8];
    return {(m[0] * x + m[3] * y + m[6]) / w, (m[1] * x + m[4] * y + m[7]) / w};
}

void expect_matrix(const Matrix& actual, const Matrix& expected)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "element " << i;
}

}  // namespace

TEST(WarpPerspectiveMatrix, Examples)
{
    const Matrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    WarpOffsets tenth;
    tenth.fill(0.1f);
    expect_matrix(warp(tenth, false), identity);
    expect_matrix(warp(WarpOffsets{}, true), identity);
    // A scale by 0.8 about the centre: the translation 0.1 is the seventh and eighth value.
    expect_matrix(warp(tenth, true), {0.8f, 0, 0, 0, 0.8f, 0, 0.1f, 0.1f, 1});
}

TEST(WarpPerspectiveMatrix, MapsEachCornerToItsOffsetPosition)
{
    const WarpOffsets o{0.05f, 0.12f, 0.2f, 0.03f, 0.0f, 0.15f, 0.1f, 0.07f};
    const Matrix m = warp(o, true);
    EXPECT_FLOAT_EQ(m[8], 1.0f);
    const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const float targets[4][2] = {{o[0], 1 - o[1]}, {1 - o[2], 1 - o[3]}, {1 - o[4], o[5]}, {o[6], o[7]}};
    for (int i = 0; i < 4; ++i) {
        const auto p = apply(m, corners[i][0], corners[i][1]);
        EXPECT_NEAR(p[0], targets[i][0], 1e-5f) << "corner " << i;
        EXPECT_NEAR(p[1], targets[i][1], 1e-5f) << "corner " << i;
    }
}

TEST(WarpPerspectiveMatrix, DegenerateQuadrangleLeavesThePatchUnwarped)
{
    // Every corner pulled to the centre: no perspective maps the square there.
    WarpOffsets half;
    half.fill(0.5f);
    expect_matrix(warp(half, true), {1, 0, 0, 0, 1, 0, 0, 0, 1});
}
