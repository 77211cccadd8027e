/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions from one table of pairs, then
 * malformed input, where U+FFFD stands in for what cannot be decoded.
 */
#include "vantelor/platform/text.h"

#include <gtest/gtest.h>

using namespace vantelor::platform;

TEST(Text, Utf8ToUtf16Units)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},              // é: two bytes, one unit
        {"\xE2\x82\xAC", u"\u20AC"},          // €: three bytes, one unit
        {"\xF0\x9F\x8E\x9E", u"\U0001F39E"},  // film frames: four bytes, a surrogate pair
        {"C:\\Users\\J\xC3\xBCrgen", u"C:\\Users\\J\u00FCrgen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_wstring(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(wstring_to_utf8(c.utf16), c.utf8) << c.utf8;
    }
    // U+1F39E lies above U+FFFF, so it takes two units, D83C DF9E, against four bytes in UTF-8.
    EXPECT_EQ(utf8_to_wstring(std::string("\xF0\x9F\x8E\x9E")).size(), 2u);
    EXPECT_EQ(wstring_to_utf8(u"\U0001F39E").size(), 4u);
}

TEST(Text, BadInputIsReplacedNeverRejected)
{
    EXPECT_EQ(utf8_to_wstring(static_cast<const char*>(nullptr)), u"");
    // The literal is split because a hex escape would otherwise take the b as a further digit.
    EXPECT_EQ(utf8_to_wstring("a\xFF"
                              "b"),
              u"a\uFFFDb");                                                           // invalid byte
    EXPECT_EQ(utf8_to_wstring("\xC3"), u"\uFFFD");                                    // truncated sequence
    EXPECT_EQ(utf8_to_wstring("\xC0\xAF"), u"\uFFFD\uFFFD");                          // overlong form
    EXPECT_EQ(utf8_to_wstring("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");                // encoded surrogate
    EXPECT_EQ(wstring_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
    // The explicit length keeps the NUL and "cd" inside the string, yet only two units come out.
    EXPECT_EQ(utf8_to_wstring(std::string("ab\0cd", 5)), u"ab");                      // stops at NUL
}
