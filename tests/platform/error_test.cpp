/*
 * Pins down the error type that the platform functions return: when it counts as a failure, which
 * message it gives, how codes compare, and how it travels inside an expected. An Error is true
 * when it holds a failure, so EXPECT_FALSE on one means success. The formatting helpers are
 * checked for their length limit.
 */
#include "vantelor/platform/error.h"

#include <gtest/gtest.h>

using namespace vantelor;

TEST(Error, MessagesAndTruthByCode)
{
    struct Case {
        int code;
        std::string text;
        bool failure;
        std::string message;
    };
    // The code alone decides about failure, and a text given replaces the code's own message: 603
    // reads "Unknown error" without one.
    const Case cases[] = {
        {0, "", false, "OK"},
        {0, "ignored text", false, "ignored text"},
        {300, "", true, "Not supported format"},
        {400, "", true, "Unknown error"},
        {603, "", true, "Unknown error"},
        {603, "Memory object is null", true, "Memory object is null"},
        {605, "", true, "Unknown error"},
    };
    for (const auto& c : cases) {
        const Error e(make_error_code(static_cast<ErrorCode>(c.code)), c.text);
        EXPECT_EQ(static_cast<bool>(e), c.failure) << c.code;
        EXPECT_EQ(e.message(), c.message) << c.code;
        EXPECT_EQ(e.code.value(), c.code);
    }
    EXPECT_FALSE(Error{});
    EXPECT_STREQ(error_category().name(), "Vantelor");
}

TEST(Error, EquivalenceIgnoresTheCategory)
{
    const std::error_code foreign(602, std::generic_category());
    EXPECT_TRUE(error_category().equivalent(foreign, 602));
    EXPECT_FALSE(error_category().equivalent(foreign, 603));
    // This comparison of a code with a condition goes through equivalent().
    EXPECT_EQ(make_error_code(ErrorCode::not_found), std::error_condition(602, error_category()));
}

TEST(Error, FormattersCutAt1023Characters)
{
    const std::string long_text(2000, 'a');
    // The limit applies to the formatted part; with the 16 characters of the prefix the result has
    // 1039.
    EXPECT_EQ(error_format("%s", long_text.c_str()), "Vantelor error: " + long_text.substr(0, 1023));
    EXPECT_EQ(string_format("%s", long_text.c_str()), long_text.substr(0, 1023));
    EXPECT_EQ(error_format("dir %s could not be created", "x"), "Vantelor error: dir x could not be created");
    EXPECT_EQ(string_format("%d%%", 5), "5%");
}

TEST(Error, ExpectedCarriesAnError)
{
    const expected<int> failed = unexpected(Error(ErrorCode::not_found, "missing"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code.value(), 602);
    const expected<int> value = 5;
    EXPECT_EQ(*value, 5);
}
