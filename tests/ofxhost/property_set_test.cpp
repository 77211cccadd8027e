#include <gtest/gtest.h>

#include "vantelor/ofxhost/property_set.h"

namespace vantelor::ofxhost {
namespace {

// The status codes a plug-in sees for each misuse of a property.
TEST(PropertySet, SuiteStatusCodes)
{
    PropertySet props;
    props.add("fixed", std::vector<int>{1, 2});
    props.add("list", std::vector<std::string>{}, true);
    int value = 0;
    double real = 0;
    EXPECT_EQ(props.get<int>("missing", 0, &value), kOfxStatErrUnknown);
    EXPECT_EQ(props.get<double>("fixed", 0, &real), kOfxStatErrValue);
    EXPECT_EQ(props.get<int>("fixed", 2, &value), kOfxStatErrBadIndex);
    EXPECT_EQ(props.set<int>("fixed", 2, 3), kOfxStatErrBadIndex);           // fixed dimension does not grow
    EXPECT_EQ(props.set<const char*>("list", 1, "b"), kOfxStatErrBadIndex);  // no gaps
    EXPECT_EQ(props.set<const char*>("list", 0, "a"), kOfxStatOK);
    EXPECT_EQ(props.set<const char*>("list", 1, "b"), kOfxStatOK);
    EXPECT_EQ(props.get_strings("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(props.reset("list"), kOfxStatOK);
    EXPECT_EQ(props.get_dimension("list"), 0);
    const int two[] = {7, 8};
    EXPECT_EQ(props.set_n<int>("fixed", 2, two), kOfxStatOK);
    int out[2] = {};
    EXPECT_EQ(props.get_n<int>("fixed", 2, out), kOfxStatOK);
    EXPECT_EQ(out[1], 8);
}

TEST(PropertySet, StringsStayValidUntilChanged)
{
    PropertySet props;
    props.add("name", std::vector<std::string>{"first"});
    props.add("other", std::vector<std::string>{"x"});
    char* text = nullptr;
    ASSERT_EQ(props.get<char*>("name", 0, &text), kOfxStatOK);
    props.set<const char*>("other", 0, "changed");
    EXPECT_STREQ(text, "first");
}

// A plug-in that reads a list and sets it back, one entry longer, passes the host's own strings.
TEST(PropertySet, ASetMayPassTheStringsItReplaces)
{
    PropertySet props;
    props.add("list", std::vector<std::string>{"a", "b"}, true);
    char* read[2] = {};
    ASSERT_EQ(props.get_n<char*>("list", 2, read), kOfxStatOK);
    const char* const longer[] = {read[0], read[1], "c"};
    EXPECT_EQ(props.set_n<const char*>("list", 3, longer), kOfxStatOK);
    EXPECT_EQ(props.get_strings("list"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace vantelor::ofxhost
