// The text of single values in the effect-state document: floats widened to double in the shortest
// form that reads back, unsigned 64-bit hashes, non-finite values, and string escapes.

#include "json_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace vantelor;
using test::json_text;

namespace {
std::string document(const std::string& value_text)
{
    return "{\n    \"value\": " + value_text + "\n}";
}
}  // namespace

TEST(NumberFormat, FloatsAreWrittenWidenedToDouble)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.6f, "1.600000023841858"},
        {0.001f, "0.0010000000474974514"},  // Grisu2 digits: reads back as the same double
        {0.95f, "0.949999988079071"},
        {1.0f, "1.0"},
        {100.0f, "100.0"},
        {-3.0f, "-3.0"},
        {1048576.0f, "1048576.0"},
        {0.5f, "0.5"},
        {2.5f, "2.5"},
        {0.0025f, "0.0024999999441206457"},
        {0.0009765625f, "0.0009765625"},
        {0.00000095367431640625f, "9.5367431640625e-7"},
        {1e30f, "1.0000000150474662e30"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_text(c.value), document(c.text)) << c.text;
}

TEST(NumberFormat, IntegersAndHashes)
{
    EXPECT_EQ(json_text(std::numeric_limits<std::uint64_t>::max()), document("18446744073709551615"));
    EXPECT_EQ(json_text(std::uint64_t{14695981039346656037ull}), document("14695981039346656037"));
    EXPECT_EQ(json_text(std::int32_t{-7}), document("-7"));
    EXPECT_EQ(json_text(std::int32_t{200}), document("200"));
    EXPECT_EQ(json_text(true), document("true"));
}

TEST(NumberFormat, StringsEscapeOnlyWhatJsonRequires)
{
    EXPECT_EQ(json_text(std::string("a\"b\\c\td\x01")), document(R"("a\"b\\c\td\u0001")"));
    EXPECT_EQ(json_text(std::string("\b\f\n\r\x1f")), document(R"("\b\f\n\r\u001F")"));
    // The solidus and UTF-8 bytes pass through unchanged.
    EXPECT_EQ(json_text(std::string("C:/Kodachrome \xc3\xa9t\xc3\xa9")),
              document("\"C:/Kodachrome \xc3\xa9t\xc3\xa9\""));
}
