// The tools whose settings a catalogue can supply, through the host library with fixture catalogues: the
// options a catalogue gives, the profile and custom modes, what a choice does to the parameters' keys and
// visibility, and catalogues that are missing, partly unreadable or hold one id twice.
#include "effect_fixture.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <tuple>

namespace vantelor::ofx::testing {
namespace {

using nlohmann::json;

enum class Kind { real, integer, boolean, choice };

// A parameter a profile sets, and its field below the tool's record.
struct Driven {
    const char* param;
    const char* field;
    Kind kind;
    bool hidden;  // hidden while a profile is chosen
};

struct ProfiledTool {
    std::uint32_t bit;
    const char* record;  // the tool's record in the reported settings
    const char* folder;  // its catalogue folder and root member
    const char* group;
    const char* selector;
    const char* enable;
    std::vector<Driven> driven;
    const char* unexposed;  // a field no parameter shows, which a profile sets all the same
    Strings per_frame;      // fields the instance's random curves write before every render
};

const ProfiledTool tools[] = {
    {0x800,
     "bloom_options",
     "bloom/index_film.json",
     "film",
     "bloomProfileSelector",
     "bloomCorrectionEnabled",
     {{"bloomHighlightsThreshold", "/bloom/thresholds/upper_value", Kind::real, true},
      {"bloomFalloff", "/falloff/value", Kind::real, true},
      {"bloomDetails", "/edges_mask/details_radius/value", Kind::real, true},
      {"bloomDiffusionDepth", "/bloom/diffusion_amount/value", Kind::real, true},
      {"bloomAmplifyBrightness", "/bloom/brightness_amplify/value", Kind::real, false},
      {"bloomLightsMaskLevel", "/lights_mask_level/value", Kind::real, true},
      {"bloomSaturation", "/saturation/value", Kind::real, true},
      {"bloomImpact", "/impact/value", Kind::real, true}},
     "/basic_size",
     {}},
    {0x100,
     "grain_options",
     "grain/index_film.json",
     "film",
     "grainProfileSelector",
     "grainEnabled",
     {{"grainAmount", "/amount/value", Kind::real, false},
      {"grainResolutionFactor", "/resolution_factor/value", Kind::real, true},
      {"grainSizeScale", "/scale/value", Kind::real, true},
      {"grainShadows", "/shadows/value", Kind::real, true},
      {"grainMidtones", "/midtones/value", Kind::real, true},
      {"grainHighlights", "/highlights/value", Kind::real, true},
      {"grainColorAmount", "/color/value", Kind::real, true},
      {"grainResolutionType", "/resolution_type", Kind::choice, true},
      {"grainTypeGenerator", "/type", Kind::choice, true}},
     "/rotation",
     {}},
    {0x4000,
     "film_breath",
     "film_breath/index_film.json",
     "film",
     "filmBreathProfileSelector",
     "filmBreathEnabled",
     {{"filmBreathPeriod", "/period", Kind::integer, true},
      {"filmBreathExposure", "/exposure/impact/value", Kind::real, true},
      {"filmBreathContrast", "/contrast/impact/value", Kind::real, true},
      {"filmBreathColor", "/color/impact/value", Kind::real, true},
      {"filmBreathImpact", "/impact/value", Kind::real, false}},
     "/length",
     {}},
    {0x8000,
     "gate_weave",
     "gate_weave/index_film.json",
     "film",
     "gateWeaveProfileSelector",
     "gateWeaveEnabled",
     {{"gateWeaveKeepSize", "/auto_zoom", Kind::boolean, true},
      {"gateWeavePeriod", "/period", Kind::integer, true},
      {"gateWeaveOffset_x", "/translate_curve_x/impact/value", Kind::real, true},
      {"gateWeaveOffset_y", "/translate_curve_y/impact/value", Kind::real, true},
      {"gateWeaveRotate", "/rotate/impact/value", Kind::real, true},
      {"gateWeaveImpact", "/impact/value", Kind::real, false}},
     "/length",
     {"/scale", "/translate_x", "/translate_y", "/angle"}},
};

void PrintTo(const ProfiledTool& tool, std::ostream* out)
{
    *out << tool.record;
}

// The value profile `n` (1, 2, ...) gives the i-th driven parameter: inside every range, different for
// profiles 1 and 2, and different for two parameters of a kind in one profile, so that a parameter set from
// or written to another's field shows.
json profile_value(const Driven& d, int n, std::size_t i)
{
    switch (d.kind) {
    case Kind::real: return 10.0 * n + static_cast<double>(i) + 2;
    case Kind::integer: return 4 + n;
    case Kind::boolean: return n % 2 == 0;
    case Kind::choice: return static_cast<int>((n + i) % 2);
    }
    return nullptr;
}

// What a parameter reads when it holds profile `n`'s value.
double param_value(Instance& e, const Driven& d)
{
    return d.kind == Kind::real ? e.get_double(d.param) : e.get_int(d.param);
}

double as_number(const json& value)
{
    return value.is_boolean() ? value.get<bool>() : value.get<double>();
}

class Profiled : public ::testing::TestWithParam<ProfiledTool> {
protected:
    /// A catalogue folder of this test's own.
    std::filesystem::path folder() const
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        return std::filesystem::path(VANTELOR_FIXTURE_PROFILES) / "profiled" /
               (std::to_string(::getpid()) + "_" + name);
    }

    /// The tool's default record as a catalogue item holds it.
    json default_record() const
    {
        MaskInstance e(GetParam().bit, no_catalogues);
        return e.render().catalogue_records.at(GetParam().record);
    }

    /// Profile `n`: the default record with every driven field and the unexposed field changed.
    json profile(int n) const
    {
        const ProfiledTool& tool = GetParam();
        json record = default_record();
        for (std::size_t i = 0; i < tool.driven.size(); ++i)
            record[json::json_pointer(tool.driven[i].field)] = profile_value(tool.driven[i], n, i);
        json& unexposed = record[json::json_pointer(tool.unexposed)];
        unexposed = unexposed.is_number_integer() ? json(500 + n) : json(500.0 + n);
        return record;
    }

    /// Writes the tool's general catalogue: items of (id, name, profile number), and a default id.
    void write_catalogue(const std::vector<std::tuple<std::string, std::string, int>>& items,
                         const std::string& default_id) const
    {
        const ProfiledTool& tool = GetParam();
        json profiles = json::array();
        for (const auto& [id, name, n] : items)
            profiles.push_back({{"cereal_class_version", 1}, {"name", name}, {"id", id}, {"profile", profile(n)}});
        const std::string folder_name = std::string(tool.folder).substr(0, std::string(tool.folder).find('/'));
        json list = {{"cereal_class_version", 1}, {"name", folder_name}, {"group_name", tool.group}, {"revision", 1},
                     {"default_id", default_id},  {"profiles", profiles}};
        write_fixture(folder() / tool.folder, json{{tool.group, list}}.dump());
    }

    /// Checks that the parameters hold profile `n`'s values.
    void expect_profile_values(Instance& e, int n) const
    {
        const ProfiledTool& tool = GetParam();
        for (std::size_t i = 0; i < tool.driven.size(); ++i)
            EXPECT_EQ(param_value(e, tool.driven[i]), as_number(profile_value(tool.driven[i], n, i)))
                << tool.driven[i].param << " holds profile " << n;
    }

    void expect_hidden(Instance& e, bool profile) const
    {
        for (const Driven& d : GetParam().driven)
            EXPECT_EQ(secret(e, d.param), profile && d.hidden) << d.param;
        EXPECT_FALSE(secret(e, GetParam().enable));
        EXPECT_FALSE(secret(e, GetParam().selector));
    }
};

TEST_P(Profiled, TheCatalogueFillsTheChoiceAndANewInstanceStartsOnItsDefault)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"one", "One", 1}, {"two", "Two", 2}, {"nameless", "", 3}, {"", "No Id", 3}}, "two");
    MaskInstance e(tool.bit, folder().string());
    EXPECT_EQ(e->param(tool.selector)->props().get_strings(kOfxParamPropChoiceEnum), (Strings{"custom", "one", "two"}));
    EXPECT_EQ(e->param(tool.selector)->props().get_strings(kOfxParamPropChoiceOption),
              (Strings{"Custom", "One", "Two"}));
    EXPECT_EQ(e->get_string(tool.selector), "two");
    expect_profile_values(*e, 2);
    for (std::size_t i = 0; i < tool.driven.size(); ++i) {
        const Driven& d = tool.driven[i];
        const json expected = profile_value(d, 2, i);
        const auto& props = e->param(d.param)->props();
        const double declared =
            d.kind == Kind::real ? props.get_double(kOfxParamPropDefault) : props.get_int(kOfxParamPropDefault);
        EXPECT_EQ(declared, as_number(expected)) << d.param << ": the default profile's value is the default";
    }
    expect_hidden(*e, true);
}

TEST_P(Profiled, AChosenProfileDrivesTheWholeRecordButTheLiveParameterAndTheSwitch)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"one", "One", 1}, {"two", "Two", 2}}, "one");
    MaskInstance e(tool.bit, folder().string());
    const Driven* live = nullptr;
    for (const Driven& d : tool.driven)
        if (!d.hidden)
            live = &d;
    ASSERT_NE(live, nullptr);
    e->set_value(tool.enable, true);
    // Animated hidden parameters, which a profile ignores.
    for (const Driven& d : tool.driven)
        if (d.hidden && d.kind == Kind::real)
            e->set_key(d.param, 0, std::vector<double>{1});
    e->set_value(tool.selector, "two");
    e->set_value(live->param, 7.0);
    const auto report = e.render();
    json expected = profile(2);
    expected[json::json_pointer(live->field)] = 7.0;
    expected["enabled"] = true;
    const json rendered = report.state.at(tool.record).flatten();
    const json flat = expected.flatten();
    for (const auto& [path, value] : flat.items()) {
        const bool per_frame = std::find(tool.per_frame.begin(), tool.per_frame.end(), path) != tool.per_frame.end();
        if (path.find("cereal_class_version") == std::string::npos && !per_frame && rendered.contains(path)) {
            EXPECT_EQ(rendered.at(path), value) << path;
        }
    }
    EXPECT_EQ(report.state.at(tool.record).at(json::json_pointer(tool.unexposed)).get<double>(), 502)
        << "a field no parameter shows";
    EXPECT_TRUE(report.presence.at(tool.record).get<bool>()) << "the profile keeps the presence byte";
}

// Choosing a profile deletes the keys of the parameters it hides and sets every driven value (the live
// parameter keeps its keys); "Custom" then shows them holding the profile's values, which drive the record.
TEST_P(Profiled, ChoosingAProfileClearsItsKeysAndCustomContinuesFromItsValues)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"one", "One", 1}, {"two", "Two", 2}}, "one");
    MaskInstance e(tool.bit, folder().string());
    std::vector<const Driven*> animated;
    for (const Driven& d : tool.driven)
        if (e->param(d.param)->props().get_int(kOfxParamPropAnimates))
            animated.push_back(&d);
    for (const Driven* d : animated) {
        if (d->kind == Kind::real)
            ASSERT_EQ(e->set_key(d->param, 10, std::vector<double>{1}), kOfxStatOK) << d->param;
        else
            ASSERT_EQ(e->set_key(d->param, 10, std::vector<int>{1}), kOfxStatOK) << d->param;
    }
    e->set_value(tool.selector, "two");
    for (const Driven* d : animated)
        EXPECT_EQ(e->param(d->param)->key_times().empty(), d->hidden) << d->param;
    expect_profile_values(*e, 2);
    expect_hidden(*e, true);
    e.render();  // profile mode: the profile's whole record

    e->set_value(tool.selector, "custom");
    expect_hidden(*e, false);
    expect_profile_values(*e, 2);
    const json state = e.render().state.at(tool.record);
    for (std::size_t i = 0; i < tool.driven.size(); ++i)
        EXPECT_EQ(as_number(state.at(json::json_pointer(tool.driven[i].field))),
                  as_number(profile_value(tool.driven[i], 2, i)))
            << tool.driven[i].param << " drives the record from the profile's value";
    EXPECT_EQ(state.at(json::json_pointer(tool.unexposed)).get<double>(), 502)
        << "a field no parameter shows keeps what the profile gave it";
}

TEST_P(Profiled, OnlyAUserEditSelects)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"one", "One", 1}, {"two", "Two", 2}}, "one");
    MaskInstance e(tool.bit, folder().string());
    e->set_value(tool.selector, std::string("two"), ChangeReason::plugin);
    expect_profile_values(*e, 1);
    expect_hidden(*e, true);
    e->set_value(tool.selector, std::string("custom"), ChangeReason::plugin);
    expect_hidden(*e, true);  // a plug-in edit leaves the visibility as it was
}

// Of two items with one id, the last is offered, selected and rendered: the one the id index finds.
TEST_P(Profiled, ADuplicateIdIsOfferedSelectedAndRenderedAsOneItem)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"dup", "First", 1}, {"other", "Other", 3}, {"dup", "Second", 2}}, "other");
    MaskInstance e(tool.bit, folder().string());
    EXPECT_EQ(e->param(tool.selector)->props().get_strings(kOfxParamPropChoiceEnum),
              (Strings{"custom", "other", "dup"}));
    EXPECT_EQ(e->param(tool.selector)->props().get_strings(kOfxParamPropChoiceOption),
              (Strings{"Custom", "Other", "Second"}));
    e->set_value(tool.selector, "dup");
    expect_profile_values(*e, 2);
    const auto state = e.render().state.at(tool.record);
    EXPECT_EQ(state.at(json::json_pointer(tool.unexposed)).get<double>(), 502);
    for (std::size_t i = 0; i < tool.driven.size(); ++i)
        EXPECT_EQ(as_number(state.at(json::json_pointer(tool.driven[i].field))),
                  as_number(profile_value(tool.driven[i], 2, i)))
            << tool.driven[i].param;
}

// A catalogue of which a part cannot be read is not used at all (its index would miss items it offers),
// and without one the choice offers "Custom" alone and the parameters drive the record.
TEST_P(Profiled, APartlyReadCatalogueIsDroppedAndTheToolRunsOnItsParameters)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"one", "One", 1}, {"two", "Two", 2}}, "two");
    json catalogue = json::parse(std::ifstream(folder() / tool.folder));
    catalogue[tool.group]["profiles"][1]["profile"][json::json_pointer(tool.driven[0].field)] = "not a number";
    write_fixture(folder() / tool.folder, catalogue.dump());

    MaskInstance e(tool.bit, folder().string());
    EXPECT_EQ(e->param(tool.selector)->props().get_strings(kOfxParamPropChoiceEnum), (Strings{"custom"}));
    EXPECT_EQ(e->get_string(tool.selector), "custom");
    expect_hidden(*e, false);
    const auto report = e.render();
    EXPECT_EQ(report.state.at(tool.record), report.defaults.at(tool.record));
}

// A value the catalogue does not hold (a project saved with a profile since removed) is the manual mode.
TEST_P(Profiled, AnUnknownProfileIsTheManualMode)
{
    const ProfiledTool& tool = GetParam();
    write_catalogue({{"one", "One", 1}}, "one");
    MaskInstance e(tool.bit, folder().string());
    e->set_value(tool.selector, "gone");
    expect_hidden(*e, false);
    const Driven& first = tool.driven.front();
    const json value = profile_value(first, 3, 0);
    if (first.kind == Kind::real)
        e->set_value(first.param, value.get<double>());
    else if (first.kind == Kind::boolean)
        e->set_value(first.param, value.get<bool>());
    else
        e->set_value(first.param, value.get<int>());
    EXPECT_EQ(as_number(e.render().state.at(tool.record).at(json::json_pointer(first.field))), as_number(value));
}

INSTANTIATE_TEST_SUITE_P(Tools, Profiled, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<ProfiledTool>& info) {
                             return std::string(info.param.selector);
                         });

}  // namespace
}  // namespace vantelor::ofx::testing
