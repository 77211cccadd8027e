// The lenient base64 decoder of LUT items.

#include "xmp_fixture.h"

#include <vantelor/profiles/base64.h>

#include <gtest/gtest.h>

#include <random>

using namespace vantelor;
using Bytes = std::vector<std::uint8_t>;

TEST(Base64, CaseTable)
{
    const struct {
        std::string input;
        Bytes output;
    } cases[] = {
        {"QUJD", {65, 66, 67}},
        {"QUJ", {65, 66}},  // short final group of three
        {"QQ==", {65}},     // short final group of two
        {"Q", {}},          // a lone value adds nothing
        {"", {}},
        {"QU JD\r\n", {65, 66, 67}},  // white space anywhere
        {"\tQ\nU\nJ\nD\t", {65, 66, 67}},
        {"QUJ=RA==", {65, 66, 81}},  // a pad in the middle is skipped and regrouped
        {"QUJD=QUJD", {65, 66, 67, 65, 66, 67}},
        {"-_QUJD", {65, 66, 67}},  // URL-safe characters are foreign
        {std::string("Q\x00U\x7f"
                     "J\xff"
                     "D",
                     7),
         {65, 66, 67}},             // bytes below '+' and above 'z'
        {"Q@U[J`D", {65, 66, 67}},  // foreign bytes inside the '+'..'z' range
        {"////", {255, 255, 255}},
        {"++++", {251, 239, 190}},
        {"AAAA", {0, 0, 0}},
        {"====", {}},
    };
    for (const auto& c : cases) {
        Bytes output{1, 2, 3};  // emptied first
        base64_decode(c.input, output);
        EXPECT_EQ(output, c.output) << "input: " << c.input;
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength)
{
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 70; ++length) {
        Bytes bytes(length);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        Bytes decoded;
        base64_decode(test::base64_encode(bytes), decoded);
        EXPECT_EQ(decoded, bytes) << length;
    }
}
