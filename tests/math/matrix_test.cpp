/*
 * Pins the memory layout of the math types: matrices are written row by row but stored by columns,
 * and flags take four bytes each.
 */
#include "vantelor/math/matrix.h"
#include "vantelor/math/words.h"

#include <gtest/gtest.h>

using namespace vantelor::math;

TEST(Matrix, StorageIsColumnMajor)
{
    const float4x4 m{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    // Row r, column c lands at c * 4 + r, so the 2 at (0, 1) is element 4.
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.data()[i], expected[i]) << "element " << i;
    EXPECT_EQ(m(0, 1), 2.f);  // row 0, column 1
}

TEST(Matrix, IdentityAndDefault)
{
    const float3x3 id = float3x3::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(id(r, c), r == c ? 1.f : 0.f);
    EXPECT_EQ(float2x2(), (float2x2{{0, 0}, {0, 0}}));
    static_assert(sizeof(float4x4) >= 16 * sizeof(float));
}

TEST(Words, FlagsAreThirtyTwoBitWords)
{
    static_assert(sizeof(bool3) == 12 && sizeof(int4) == 16 && sizeof(uint2) == 8);
    const bool3 flags{true, false, true};
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
    // The flag reads as a bool, but true is stored as the word 1.
    EXPECT_EQ(flags.v[2], 1u);
}
