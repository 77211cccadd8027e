#pragma once
// Table rows for defaults tests: a field's name, its value in a fresh record and the expected default.

#include <vantelor/states/values.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace vantelor::test {

struct ScalarRow {
    // Bools, 32-bit integers and floats are all exact as doubles.
    template <class Actual, class Expected>
    ScalarRow(const char* f, Actual a, Expected e)
        : field(f),
          actual(static_cast<double>(a)),
          expected(static_cast<double>(e))
    {}
    const char* field;
    double actual;
    double expected;
};

struct RangedRow {
    const char* field;
    RangedValue actual;
    RangedValue expected;  // {value, min, max, out_min, out_max}
};

inline void expect_scalars(std::initializer_list<ScalarRow> rows)
{
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.field;
}

inline void expect_ranges(std::initializer_list<RangedRow> rows)
{
    for (const auto& row : rows) {
        EXPECT_EQ(row.actual.value, row.expected.value) << row.field << ".value";
        EXPECT_EQ(row.actual.min, row.expected.min) << row.field << ".min";
        EXPECT_EQ(row.actual.max, row.expected.max) << row.field << ".max";
        EXPECT_EQ(row.actual.out_min, row.expected.out_min) << row.field << ".out_min";
        EXPECT_EQ(row.actual.out_max, row.expected.out_max) << row.field << ".out_max";
    }
}

}  // namespace vantelor::test
