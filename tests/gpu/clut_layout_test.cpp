// Sizes of the lookup-table layouts and the range functions of the same unit.

#include "vantelor/gpu/clut_layout.h"
#include "vantelor/gpu/range.h"

#include <gtest/gtest.h>

namespace {

struct Range {
    float value, min, max;
};

}  // namespace

TEST(CLutLayout, LevelOfATableSize)
{
    const std::pair<std::size_t, std::size_t> cases[] = {{64, 8}, {50, 7}, {36, 6}, {16, 4}, {33, 5}, {1, 1}, {0, 0}};
    for (const auto& [size, level] : cases)
        EXPECT_EQ(vantelor::clut_level(size), level) << size;
}

TEST(CLutLayout, SizeOfASquareImage)
{
    // The cube root of the width, rounded, squared; the height is not looked at.
    const std::pair<std::size_t, std::size_t> cases[] = {{512, 64}, {1000, 100}, {216, 36}, {729, 81},
                                                         {64, 16},  {1, 1},      {500, 64}};
    for (const auto& [width, size] : cases)
        EXPECT_EQ(vantelor::square_clut_size(width), size) << width;
}

TEST(RangeFunctions, PositionAndResponse)
{
    EXPECT_FLOAT_EQ(vantelor::range_position(Range{2, 1, 3}), 1.5f);  // min is added back
    EXPECT_FLOAT_EQ(vantelor::range_position(Range{0.5f, 0, 1}), 0.5f);
    EXPECT_FLOAT_EQ(vantelor::range_response(Range{0.5f, 0, 1}), 0.57f);
    EXPECT_FLOAT_EQ(vantelor::range_response(Range{0, 0, 1}), 0.2f);
    EXPECT_FLOAT_EQ(vantelor::range_response(Range{1, 0, 1}), 1.0f);
}
