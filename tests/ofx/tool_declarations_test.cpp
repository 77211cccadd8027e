// Each tool's declarations as a host reads them, against the tables of tool_declarations.h: a parameter
// under another group, a label, hint, default or range of another parameter, or one missing or added, shows
// here. The build holds the tool's bits only.
#include "effect_fixture.h"
#include "tool_declarations.h"

namespace vantelor::ofx::testing::declarations {

void PrintTo(const ToolDeclarations& tool, std::ostream* out)
{
    *out << tool.name;
}

namespace {

/// A numeric property as a double, whether the parameter holds integers or doubles.
double number(ofxhost::PropertySet& p, const char* property, const Declared& row)
{
    return row.kind == std::string("Integer") ? p.get_int(property) : p.get_double(property);
}

/// Checks one declared parameter against its row: kind, labels, hint, parent, and a number's default, range
/// and display range. The records hold single-precision values, so numbers compare as floats.
void expect_declared(ofxhost::Param& param, const Declared& row, const std::string& parent)
{
    SCOPED_TRACE(row.id);
    ofxhost::PropertySet& p = param.props();
    EXPECT_EQ(param.type(), std::string("OfxParamType") + row.kind);
    const bool numeric = row.kind == std::string("Double") || row.kind == std::string("Integer");
    EXPECT_EQ(row.numbers.has_value(), numeric) << "a number's row gives its default and range";
    if (numeric && row.numbers) {
        const auto expect_number = [&](const char* property, double expected) {
            EXPECT_FLOAT_EQ(static_cast<float>(number(p, property, row)), static_cast<float>(expected)) << property;
        };
        expect_number(kOfxParamPropDefault, row.numbers->value);
        expect_number(kOfxParamPropMin, row.numbers->min);
        expect_number(kOfxParamPropMax, row.numbers->max);
        expect_number(kOfxParamPropDisplayMin, row.numbers->min);
        expect_number(kOfxParamPropDisplayMax, row.numbers->max);
    }
    EXPECT_EQ(p.get_string(kOfxPropLabel), row.label);
    EXPECT_EQ(p.get_string(kOfxPropShortLabel), row.short_label ? row.short_label : row.label);
    EXPECT_EQ(p.get_string(kOfxPropLongLabel), row.long_label ? row.long_label : row.label);
    EXPECT_EQ(p.get_string(kOfxParamPropHint), row.hint);
    EXPECT_EQ(p.get_string(kOfxParamPropParent), parent);
}

class Declarations : public ::testing::TestWithParam<ToolDeclarations> {};

TEST_P(Declarations, TheGroupAndEachParameterWithLabelsHintAndRange)
{
    const ToolDeclarations& tool = GetParam();
    const MaskBuildCopy copy(tool.mask, no_catalogues);
    EffectHost h(copy.folder.string());
    ofxhost::Effect& described = h.plugin().describe_in_context(kOfxImageEffectContextFilter);

    ofxhost::Param* group = described.param(tool.group.id);
    ASSERT_NE(group, nullptr);
    expect_declared(*group, tool.group, "");

    Strings expected, children;
    for (const Declared& row : tool.params) {
        expected.push_back(row.id);
        ofxhost::Param* param = described.param(row.id);
        EXPECT_NE(param, nullptr) << row.id << " is not declared";
        if (param)
            expect_declared(*param, row, tool.group.id);
    }
    for (const auto& param : described.params())
        if (param->type() != kOfxParamTypePage && param->props().get_string(kOfxParamPropParent) == tool.group.id)
            children.push_back(param->name());
    EXPECT_EQ(children, expected) << "the group's parameters, in declaration order";
}

INSTANTIATE_TEST_SUITE_P(Tools, Declarations, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<ToolDeclarations>& info) { return info.param.name; });

// A number that a build with every tool declares and no table holds would go unchecked.
TEST(DeclarationTables, EveryNumberOfEveryToolHasARow)
{
    const MaskBuildCopy copy(0xC03FFFFF, no_catalogues);  // every tool's bits
    EffectHost h(copy.folder.string());
    for (const auto& param : h.plugin().describe_in_context(kOfxImageEffectContextFilter).params())
        if (param->type() == kOfxParamTypeDouble || param->type() == kOfxParamTypeInteger) {
            EXPECT_NE(find_declared(param->name()), nullptr) << param->name() << " has no row";
        }
}

}  // namespace
}  // namespace vantelor::ofx::testing::declarations
