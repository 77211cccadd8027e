// Every tool through the host library in a build whose mask holds its bit: its group as described, its
// parameters fetched by the instance, its record assembled from their defaults, and "Disable All Tools".
// The catalogue folder of these builds is missing, so profiled tools run on their parameters.
#include "effect_fixture.h"

#include "vantelor/ofxhost/error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace vantelor::ofx::testing {
namespace {

struct ToolRow {
    std::uint32_t bit;
    const char* record;    // the tool's record in the reported settings
    const char* group;     // its parameter group
    const char* control;   // its enable switch, or for a tool without one a parameter the record keeps
    double set;            // the value the test gives the control before "Disable All Tools"
    const char* field;     // the record field the control drives, below the record
    nlohmann::json shown;  // what that field then holds
    bool disabled_by_all;  // "Disable All Tools" switches the control and the field off
    Strings departures;    // fields below the record that may differ from the default record, and why
};

// One row per tool.
const ToolRow round_trip_tools[] = {
    // Without bit 0x400 the blue compensation is hidden and 0.
    {0x200,
     "halation_options",
     "halationGroup",
     "halationEnabled",
     1,
     "/enabled",
     true,
     true,
     {"/blue_compensation/value"}},
    {0x800, "bloom_options", "bloomGroup", "bloomCorrectionEnabled", 1, "/enabled", true, true, {}},
    {0x100, "grain_options", "grainGroup", "grainEnabled", 1, "/enabled", true, true, {}},
    {0x4000, "film_breath", "filmBreath", "filmBreathEnabled", 1, "/enabled", true, true, {}},
    {0x8000, "gate_weave", "gateWeave", "gateWeaveEnabled", 1, "/enabled", true, true, {}},
    {0x40000000, "blur", "blurGroup", "blurEnabled", 1, "/enabled", true, false, {}},
    // The profile resolution writes the (empty) chosen id and the user's folders into the reference.
    {0x8, "film", "profilesGroup", "profileEnabled", 1, "/enabled", true, true, {"/profile"}},
    // Assigning the State recomputes the print medium reference's id hash (of its empty id).
    {0x20,
     "print_options",
     "printCorrectionGroup",
     "printCorrectionEnabled",
     1,
     "/enabled",
     true,
     true,
     {"/print_media/profile/id_hash"}},
    // Without the print correction group its switch is missing: the print is off.
    {0x80,
     "print_options",
     "colorHeadGroup",
     "colorHeadEnabled",
     1,
     "/color_head/enabled",
     true,
     true,
     {"/enabled", "/print_media/profile/id_hash"}},
    {0x1000, "vignette_options", "vignetteGroup", "vignetteEnabled", 1, "/enabled", true, true, {}},
    {0x100000, "film_damage", "filmDamageGroup", "filmDamageEnabled", 1, "/enabled", true, true, {}},
    {0x200000, "overscan", "overscanName", "overscanEnabled", 1, "/enabled", true, true, {}},
    {0x40000, "film_compression", "filmCompressionGroup", "filmCompressionGroupEnabled", 1, "/enabled", true, true, {}},
    {0x10, "expand", "filmExpandGroup", "expandEnabled", 1, "/enabled", true, true, {}},
    {0x2000, "output", "falseColorGroup", "falseColorEnabled", 1, "/false_colors/enabled", true, true, {}},
    // The colour checker's record is not in the effect-state document; the test build reports it.
    {0x80000000, "color_checker", "cc_Group", "cc_Enabled", 1, "/enabled", true, false, {}},
    // No enable switch: the total impact, which "Disable All Tools" leaves alone.
    {0x10000, "output", "outputGroup", "outputImpact", 40, "/opacity/value", 40, false, {}},
    // No enable switch; the LUT size choice starts on its first option, code 0, where the record's own
    // default is code 1.
    {0x20000,
     "export_options",
     "exportGroup",
     "exportDisableInputTransform",
     1,
     "/enabled.camera_profile",
     false,
     false,
     {"/options.resolution"}},
};

void PrintTo(const ToolRow& row, std::ostream* out)
{
    *out << row.record;
}

bool is_value_param(const ofxhost::Param& param)
{
    return param.type() != kOfxParamTypeGroup && param.type() != kOfxParamTypePage &&
           param.type() != kOfxParamTypePushButton;
}

class RoundTrip : public ::testing::TestWithParam<ToolRow> {};

TEST_P(RoundTrip, DefaultsFetchRecordAndDisable)
{
    const ToolRow& tool = GetParam();
    MaskInstance e(tool.bit, no_catalogues);
    ofxhost::Effect& described = e.plugin().describe_in_context(kOfxImageEffectContextFilter);
    ASSERT_NE(described.param(tool.group), nullptr) << "the tool declares its group";
    ASSERT_NE(described.param(tool.control), nullptr);

    // Every parameter the build declares, of this tool or of the shell, is fetched by its instance.
    const std::set<std::string> fetched = e.instance->handles_given();
    for (const auto& param : described.params()) {
        if (is_value_param(*param)) {
            EXPECT_TRUE(fetched.count(param->name())) << param->name() << " is declared but never fetched";
        }
    }

    // The record assembled from the parameters' defaults is the default record.
    const auto report = e.render();
    ASSERT_TRUE(report.state.contains(tool.record));
    const auto rendered = record_leaves(report.state.at(tool.record), tool.departures);
    const auto defaults = record_leaves(report.defaults.at(tool.record), tool.departures);
    for (const auto& [path, value] : defaults) {
        const auto found = rendered.find(path);
        ASSERT_NE(found, rendered.end()) << path;
        EXPECT_EQ(found->second, value) << tool.record << path;
    }

    // "Disable All Tools" clears the switch and the record's flag, or leaves both alone.
    ofxhost::Param& control = *e.instance->param(tool.control);
    const auto value = [&] {
        return control.kind() == ofxhost::ValueKind::real ? e.instance->get_double(tool.control)
                                                          : e.instance->get_int(tool.control);
    };
    const ofxhost::ParamValue set = control.kind() == ofxhost::ValueKind::real
                                        ? ofxhost::ParamValue(std::vector<double>{tool.set})
                                        : ofxhost::ParamValue(std::vector<int>{static_cast<int>(tool.set)});
    ASSERT_EQ(e.instance->set_value(tool.control, set), kOfxStatOK);
    const nlohmann::json::json_pointer field(tool.field);
    ASSERT_EQ(e.render().state.at(tool.record).at(field), tool.shown) << "the record follows before the press";
    e.instance->clear_messages();
    ASSERT_EQ(e.instance->changed("allDisableButton"), kOfxStatOK);
    const nlohmann::json changed = e.changed_state();
    if (tool.disabled_by_all) {
        EXPECT_EQ(value(), 0) << tool.control;
        EXPECT_EQ(changed.at(tool.record).at(field), false);
    } else {
        EXPECT_EQ(value(), tool.set) << tool.control;
        EXPECT_EQ(changed.at(tool.record).at(field), tool.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, RoundTrip, ::testing::ValuesIn(round_trip_tools),
                         [](const ::testing::TestParamInfo<ToolRow>& info) { return std::string(info.param.group); });

// All tools at once: every group declared, no parameter id twice, every parent a declared group.
TEST(ToolMasks, TheFullMaskDeclaresEveryToolOnce)
{
    constexpr std::uint32_t full_mask = 0xC03FFFFF;
    MaskInstance e(full_mask, no_catalogues);
    ofxhost::Effect& described = e.plugin().describe_in_context(kOfxImageEffectContextFilter);
    std::map<std::string, int> count;
    for (const auto& param : described.params())
        ++count[param->name()];
    for (const auto& [name, n] : count)
        EXPECT_EQ(n, 1) << name;
    for (const ToolRow& tool : round_trip_tools) {
        const ofxhost::Param* group = described.param(tool.group);
        ASSERT_NE(group, nullptr) << tool.group;
        EXPECT_EQ(group->type(), kOfxParamTypeGroup);
    }
    for (const auto& param : described.params()) {
        const std::string parent = param->props().get_string(kOfxParamPropParent);
        if (parent.empty())
            continue;
        const ofxhost::Param* group = described.param(parent);
        ASSERT_NE(group, nullptr) << param->name() << ": no parent " << parent;
        EXPECT_EQ(group->type(), kOfxParamTypeGroup) << param->name();
    }
    // The instance of all tools assembles its settings.
    e.render();
}

// A bit that names no tool, or a tool this build lacks, makes an effect that fails every frame: the load
// action refuses it and tells the host which bit.
TEST(ToolMasks, AMaskBitWithoutItsToolIsRefusedWhenTheEffectLoads)
{
    constexpr std::uint32_t mask = 0x400605;
    const MaskBuildCopy copy(mask, no_catalogues);
    EffectHost h(copy.folder.string());
    ::testing::internal::CaptureStderr();  // this host prints what a plug-in says outside an effect
    EXPECT_THROW(h.plugin().load(), ofxhost::HostError);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Tool mask 0x400605: bit 0x400000 names no tool"), std::string::npos) << said;
    h.plugins.clear();
}

}  // namespace
}  // namespace vantelor::ofx::testing
