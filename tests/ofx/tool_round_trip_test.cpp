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
    const char* enable;    // its enable switch
    const char* enabled;   // the record field the switch drives, below the record
    bool disabled_by_all;  // "Disable All Tools" switches it off
    Strings departures;    // fields below the record that may differ from the default record, and why
};

// One row per tool.
const ToolRow tools[] = {
    // Without bit 0x400 the blue compensation is hidden and 0.
    {0x200, "halation_options", "halationGroup", "halationEnabled", "/enabled", true, {"/blue_compensation/value"}},
    // The profile resolution writes the (empty) chosen id and the user's folders into the reference.
    {0x8, "film", "profilesGroup", "profileEnabled", "/enabled", true, {"/profile"}},
    // Assigning the State recomputes the print medium reference's id hash (of its empty id).
    {0x20,
     "print_options",
     "printCorrectionGroup",
     "printCorrectionEnabled",
     "/enabled",
     true,
     {"/print_media/profile/id_hash"}},
    // Without the print correction group its switch is missing: the print is off.
    {0x80,
     "print_options",
     "colorHeadGroup",
     "colorHeadEnabled",
     "/color_head/enabled",
     true,
     {"/enabled", "/print_media/profile/id_hash"}},
    {0x1000, "vignette_options", "vignetteGroup", "vignetteEnabled", "/enabled", true, {}},
    {0x100000, "film_damage", "filmDamageGroup", "filmDamageEnabled", "/enabled", true, {}},
    {0x200000, "overscan", "overscanName", "overscanEnabled", "/enabled", true, {}},
};

std::string mask_name(std::uint32_t mask)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%x", mask);
    return name;
}

/// The test build of any tool mask, loaded for `mask`: a copy of its binary of its own (a process registers
/// each binary it loads once, reading the mask as it does).
struct MaskInstance : EffectHost {
    explicit MaskInstance(std::uint32_t mask)
        : EffectHost(copy_for(mask)),
          folder(copy_path(mask)),
          instance(plugin().create_instance())
    {
        instance->set_source(ofxhost::HostImage({0, 0, 8, 6}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
    }
    ~MaskInstance()
    {
        instance.reset();
        plugins.clear();
        std::filesystem::remove_all(folder);
    }

    static std::filesystem::path copy_path(std::uint32_t mask)
    {
        return std::filesystem::path(VANTELOR_TEST_EFFECTS) / "copies" /
               (std::to_string(::getpid()) + "_" + mask_name(mask) + ".ofx.bundle");
    }
    static std::string copy_for(std::uint32_t mask)
    {
        const std::filesystem::path built = test_effect("ToolMasks");
        const std::filesystem::path copy = copy_path(mask);
        const auto binary = std::filesystem::path("Contents") / "Linux-x86-64" / "ToolMasks.ofx";
        std::filesystem::create_directories((copy / binary).parent_path());
        std::filesystem::copy_file(built / binary, copy / binary, std::filesystem::copy_options::overwrite_existing);
        ::setenv("VANTELOR_TEST_MASK", mask_name(mask).c_str(), 1);
        return copy.string();
    }

    const std::filesystem::path folder;
    std::unique_ptr<Instance> instance;
};

bool is_value_param(const ofxhost::Param& param)
{
    return param.type() != kOfxParamTypeGroup && param.type() != kOfxParamTypePage &&
           param.type() != kOfxParamTypePushButton;
}

/// The leaves of a record below it, without those at or below a departure.
std::map<std::string, nlohmann::json> leaves(const nlohmann::json& record, const Strings& departures)
{
    std::map<std::string, nlohmann::json> result;
    const nlohmann::json flat = record.flatten();
    for (const auto& [path, value] : flat.items()) {
        bool departs = false;
        for (const auto& departure : departures)
            departs = departs || path.rfind(departure, 0) == 0;
        if (!departs)
            result[path] = value;
    }
    return result;
}

class RoundTrip : public ::testing::TestWithParam<ToolRow> {};

TEST_P(RoundTrip, DefaultsFetchRecordAndDisable)
{
    const ToolRow& tool = GetParam();
    MaskInstance e(tool.bit);
    ofxhost::Effect& described = e.plugin().describe_in_context(kOfxImageEffectContextFilter);
    ASSERT_NE(described.param(tool.group), nullptr) << "the tool declares its group";
    ASSERT_NE(described.param(tool.enable), nullptr);

    // Every parameter the build declares, of this tool or of the shell, is fetched by its instance.
    const std::set<std::string> fetched = e.instance->handles_given();
    for (const auto& param : described.params()) {
        if (is_value_param(*param)) {
            EXPECT_TRUE(fetched.count(param->name())) << param->name() << " is declared but never fetched";
        }
    }

    // The record assembled from the parameters' defaults is the default record.
    EffectInstance::Report report;
    {
        e.instance->clear_messages();
        ASSERT_EQ(e.instance->render(), kOfxStatOK);
        for (const auto& message : e.instance->messages()) {
            if (message.id == "state")
                report.state = nlohmann::json::parse(message.text);
            if (message.id == "defaults")
                report.defaults = nlohmann::json::parse(message.text);
        }
    }
    ASSERT_TRUE(report.state.contains(tool.record));
    const auto rendered = leaves(report.state.at(tool.record), tool.departures);
    const auto defaults = leaves(report.defaults.at(tool.record), tool.departures);
    for (const auto& [path, value] : defaults) {
        const auto found = rendered.find(path);
        ASSERT_NE(found, rendered.end()) << path;
        EXPECT_EQ(found->second, value) << tool.record << path;
    }

    // "Disable All Tools" clears the switch and the record's flag, or leaves both alone.
    ASSERT_EQ(e.instance->set_value(tool.enable, true), kOfxStatOK);
    e.instance->clear_messages();
    ASSERT_EQ(e.instance->changed("allDisableButton"), kOfxStatOK);
    nlohmann::json changed;
    for (const auto& message : e.instance->messages())
        if (message.id == "changed")
            changed = nlohmann::json::parse(message.text);
    ASSERT_FALSE(changed.is_null());
    const bool on = !tool.disabled_by_all;
    EXPECT_EQ(e.instance->get_int(tool.enable) != 0, on) << tool.enable;
    EXPECT_EQ(changed.at(tool.record).at(nlohmann::json::json_pointer(tool.enabled)).get<bool>(), on);
}

INSTANTIATE_TEST_SUITE_P(Tools, RoundTrip, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<ToolRow>& info) { return std::string(info.param.group); });

// All tools at once: every group declared, no parameter id twice, every parent a declared group.
TEST(ToolMasks, TheFullMaskDeclaresEveryToolOnce)
{
    constexpr std::uint32_t full_mask = 0xC03FFFFF;
    MaskInstance e(full_mask);
    ofxhost::Effect& described = e.plugin().describe_in_context(kOfxImageEffectContextFilter);
    std::map<std::string, int> count;
    for (const auto& param : described.params())
        ++count[param->name()];
    for (const auto& [name, n] : count)
        EXPECT_EQ(n, 1) << name;
    for (const ToolRow& tool : tools) {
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
    EXPECT_EQ(e.instance->render(), kOfxStatOK);
}

// A bit that names no tool, or a tool this build lacks, makes an effect that fails every frame: the load
// action refuses it and tells the host which bit.
TEST(ToolMasks, AMaskBitWithoutItsToolIsRefusedWhenTheEffectLoads)
{
    constexpr std::uint32_t mask = 0x400605;
    EffectHost h(MaskInstance::copy_for(mask));
    ::testing::internal::CaptureStderr();  // this host prints what a plug-in says outside an effect
    EXPECT_THROW(h.plugin().load(), ofxhost::HostError);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Tool mask 0x400605: bit 0x400000 names no tool"), std::string::npos) << said;
    h.plugins.clear();
    std::filesystem::remove_all(MaskInstance::copy_path(mask));
}

}  // namespace
}  // namespace vantelor::ofx::testing
