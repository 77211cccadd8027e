/*
 * Checks how vectors are built from a value list and how their accessor members read and write the
 * vector's own column storage. Copies get the closest look, since an accessor still tied to the
 * original would change the wrong vector.
 */
#include "vantelor/math/vector.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantelor::math;

TEST(Vector, ConstructionFillsMissingElementsWithZero)
{
    const float2 none;
    EXPECT_EQ(none.x.get(), 0.f);
    EXPECT_EQ(none.y.get(), 0.f);
    const float2 one{3.f};
    EXPECT_EQ(one.x.get(), 3.f);
    EXPECT_EQ(one.y.get(), 0.f);
    const float4 three{1.f, 2.f, 3.f};
    EXPECT_EQ(three, (float4{1.f, 2.f, 3.f, 0.f}));
}

TEST(Vector, TooManyValuesFailWithTheColumnMessage)
{
    const auto expect_rejected = [](auto make) {
        try {
            make();
            ADD_FAILURE() << "construction did not fail";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Col::fixed: initialiser list is too long");
        }
    };
    expect_rejected([] { float2 v{1.f, 2.f, 3.f}; });
    expect_rejected([] { float3 v{1.f, 2.f, 3.f, 4.f}; });
    expect_rejected([] { float4 v{1.f, 2.f, 3.f, 4.f, 5.f}; });
}

TEST(Vector, AccessorsActOnTheirOwnElements)
{
    float2 v;
    v.x.set(2.f);
    EXPECT_EQ(v.x.get(), 2.f);
    float2_component_ref(v.y) = 5.f;
    EXPECT_EQ(v.y.get(), 5.f);
    EXPECT_EQ(v.column[1], 5.f);
}

TEST(Vector, CopyRebindsAccessorsToTheCopy)
{
    auto a = std::make_unique<float2>(std::initializer_list<float>{1.f, 2.f});
    float2 b(*a);
    b.x.set(7.f);
    EXPECT_EQ(a->x.get(), 1.f);
    a->y.set(9.f);
    EXPECT_EQ(b.y.get(), 2.f);
    // With the original destroyed, b must read its own storage; accessors left pointing at a would
    // read freed memory.
    a.reset();
    EXPECT_EQ(b.x.get(), 7.f);
    float2 c;
    // Assignment must take the values but leave c's accessors on c, or the set below would change
    // b.
    c = b;
    c.y.set(4.f);
    EXPECT_EQ(b.y.get(), 2.f);
    EXPECT_EQ(c.x.get(), 7.f);
}
