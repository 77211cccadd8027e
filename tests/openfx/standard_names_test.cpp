// Every kOfx name that the project's OpenFX headers define, against the standard's table of names and values:
// a wrong string is a property or action the other side never finds.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "ofxCore.h"
#include "standard_tables.h"

namespace {

// Names the standard does not define, each with the reason it is here.
const std::map<std::string, std::string> kOwnNames = {
    {"kOfxImageClipPropThumbnail", "the project's own clip property: 1 while a host renders a thumbnail"},
    // The standard writes the per-clip argument prefixes in its action documentation, not as names of its
    // tables; hosts and plug-ins built on its headers use exactly these strings.
    {"kOfxImageClipPropRoI_", "prefix of the regions-of-interest arguments, one per input clip"},
    {"kOfxImageClipPropFrameRange_", "prefix of the frames-needed arguments, one per input clip"},
    {"kOfxImageClipPropComponents_", "prefix of the clip-preference components, one per clip"},
    {"kOfxImageClipPropDepth_", "prefix of the clip-preference pixel depths, one per clip"},
    {"kOfxImageClipPropPAR_", "prefix of the clip-preference pixel aspect ratios, one per clip"},
    {"kOfxImageClipPropPreferredColourspaces_", "prefix of the clip-preference colour spaces, one per clip"},
};

std::string without_spaces(std::string text)
{
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

// name -> value as written, from every C API header (ofx*.h, not the support layer's ofxs*.h).
std::map<std::string, std::string> defined_names()
{
    const std::regex define(R"(^\s*#\s*define\s+(kOfx\w+)\s+(.*?)\s*(/\*.*)?$)");
    std::map<std::string, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(OPENFX_INCLUDE_DIR)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("ofxs", 0) == 0 || entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
            if (std::regex_match(line, match, define))
                names[match[1]] = match[2];
    }
    return names;
}

TEST(StandardNames, EveryDefinedNameHasTheStandardsValue)
{
    std::map<std::string, std::string> standard;
    for (const auto& row : vantelor::test::read_table("names.tsv"))
        standard[row.at(0)] = row.at(1);
    const auto names = defined_names();
    ASSERT_GT(names.size(), 100u);
    for (const auto& [name, value] : names) {
        const auto it = standard.find(name);
        if (it == standard.end()) {
            EXPECT_TRUE(kOwnNames.count(name)) << name << " = " << value << " is no name of the standard";
            continue;
        }
        EXPECT_EQ(without_spaces(value), without_spaces(it->second)) << name;
    }
    for (const auto& [name, reason] : kOwnNames)
        EXPECT_TRUE(names.count(name)) << name << " is listed but not defined";
}

// The numbers behind the limits, as compiled (the table writes them as INT_MAX and INT_MIN).
TEST(StandardNames, InfiniteFlagsAreTheIntLimits)
{
    EXPECT_EQ(kOfxFlagInfiniteMax, 2147483647);
    EXPECT_EQ(kOfxFlagInfiniteMin, -2147483647 - 1);
}

}  // namespace
