#include "vantelor/platform/string_hash.h"

#include <gtest/gtest.h>

TEST(StringHash, Fnv1a64Vectors)
{
    // Reference values of 64-bit FNV-1a.
    EXPECT_EQ(vantelor::string_hash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(vantelor::string_hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(vantelor::string_hash("foobar"), 0x85944171f73967e8ull);
    // Bytes above 0x7f hash as unsigned values.
    EXPECT_NE(vantelor::string_hash("\xC3\xA9"), vantelor::string_hash("\x43\x29"));
}
