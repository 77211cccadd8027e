// The film damage tool through the host library (a build of mask 0x100000): the fifteen per-kind
// parameters, the profile choice filled from a fixture catalogue, profile and custom modes, and what a
// selection does to keys and hidden parameters.
#include "effect_fixture.h"

#include <limits>

namespace vantelor::ofx::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

// Offers "custom" followed by the profile ids of the catalogue. Setting it to an id loads that
// profile into the parameters, while "custom" hands them back to the user.
constexpr const char* selector = "filmDamageGlobalPresetSelector";
// Spelled as the records' "name" field, not the lower-case "id". The same strings build the
// parameter names and look entries up in kinds_of(), so a change here affects both.
const Strings kinds = {"Dust", "Hairs", "Scratches"};
// The order matters: the declaration test pairs each suffix with a label by its index.
const Strings suffixes = {"_amount", "_scale", "_size_balance", "_negative_balance", "_enabled"};
// Expected to be hidden while a profile is selected. The total amount and the tool's own switch
// are absent because they stay visible in that mode.
const Strings hidden_globals = {"filmDamageGlobalPeriod", "filmDamageGlobalOpacity", "filmDamageGlobalChromaticity"};

// Joins the parts as they are, so ("Dust", "_amount") gives "filmDamageGroupDust_amount"; the
// suffix has to bring its own underscore.
std::string kind_param(const std::string& kind, const std::string& suffix)
{
    return "filmDamageGroup" + kind + suffix;
}

// The value is not clamped to the range, which lets a test write 1e30 into a field whose maximum
// is 128.
ordered_json ranged(double value, double min = 0, double max = 100)
{
    return {{"value", value}, {"min", min}, {"max", max}};
}

/// The first of each record kind carries its class version, as the catalogue reader expects.
ordered_json versioned(int version, ordered_json members)
{
    // ordered_json keeps insertion order, so starting with the version and then merging the
    // members leaves the version as the object's first key.
    ordered_json object = {{"cereal_class_version", version}};
    object.update(members);
    return object;
}

// The parameter white_black ends up in "negative_balance", the field behind the "White-Black"
// slider. Opacity and chromaticity are fixed at 100 because the tool has no parameter for them per
// kind.
ordered_json kind(const std::string& id, const std::string& name, bool enabled, double amount, double scale,
                  double size, double white_black)
{
    return {{"enabled", enabled},
            {"id", id},
            {"name", name},
            {"amount", ranged(amount, 0, 128)},
            {"opacity", ranged(100)},
            {"scale", ranged(scale)},
            {"size_balance", ranged(size)},
            {"negative_balance", ranged(white_black)},
            {"chromaticity", ranged(100)}};
}

// "enabled" is false here, so a rendered state with it on must have taken it from the parameter.
// "length" and "freeze" have no parameter, so their unusual values can only reach the state from
// the profile.
ordered_json record(double total, int period, double opacity, double chroma, int length, ordered_json damage_types)
{
    return {{"enabled", false},
            {"opacity", ranged(opacity)},
            {"chromaticity", ranged(chroma)},
            {"total_amount", ranged(total, -50, 50)},
            {"period", period},
            {"length", length},
            {"period_jitter", false},
            {"amount_jitter", true},
            {"freeze", true},
            {"damage_types", std::move(damage_types)}};
}

// The damage catalogue, in `folder`: "Light" (the default, dust at `dust_amount`) has no scratches; "Heavy"
// has all three kinds.
void write_catalogue(const std::string& folder, double dust_amount)
{
    // Only dust is versioned inside the array, being the first kind written; hairs is the second
    // and goes without. Each number differs from the parameter defaults, so a value that was not
    // loaded shows up.
    const ordered_json light =
        versioned(3, record(10, 3, 80, 60, 48,
                            ordered_json::array({versioned(2, kind("dust", "Dust", true, dust_amount, 30, 40, 10)),
                                                 kind("hairs", "Hairs", false, 6, 70, 20, 90)})));
    // No version anywhere in this record: "Light" is written before it and already carries those
    // of the record and of the kind. Swapping the two profiles would mean moving the versions as
    // well.
    const ordered_json heavy = record(
        -20, 7, 50, 40, 96,
        ordered_json::array({kind("dust", "Dust", true, 100, 60, 70, 5), kind("hairs", "Hairs", true, 30, 40, 60, 15),
                             kind("scratches", "Scratches", true, 12, 80, 10, 25)}));
    // Each nesting level versions its own first object: the catalogue entry, then the first
    // element of "profiles". "default_id" names the profile a new instance starts on.
    const ordered_json catalogue = {
        {"dirt", versioned(3, {{"name", "damage"},
                               {"group_name", "dirt"},
                               {"revision", 1},
                               {"default_id", "light"},
                               {"profiles", ordered_json::array(
                                                {versioned(3, {{"name", "Light"}, {"id", "light"}, {"profile", light}}),
                                                 {{"name", "Heavy"}, {"id", "heavy"}, {"profile", heavy}}})}})}};
    write_fixture(folder + "/damage/index_dirt.json", catalogue.dump());
}

// An instance of the film damage build whose catalogue is certain to exist. Every construction
// rewrites the same file with a dust amount of 20 in "Light".
struct Damaged : EffectInstance {
    // The comma operator writes the catalogue while the base's arguments are being evaluated. The
    // constructor body would be too late, since the base, and with it the effect instance, is
    // already built by then.
    explicit Damaged(HostConfig config = {})
        : EffectInstance(
              (write_catalogue(std::string(VANTELOR_FIXTURE_PROFILES) + "/damage_tool", 20), test_effect("FilmDamage")),
              std::move(config))
    {}
    // The qualified call is needed because this member hides the free function of the same name.
    bool secret(const std::string& name) { return testing::secret(*instance, name); }
};

// The record's kinds by name, from a reported state.
std::map<std::string, nlohmann::json> kinds_of(const nlohmann::json& state)
{
    // Keyed by name, so the size is the number of distinct kinds, and a repeated name would leave
    // just its last entry.
    std::map<std::string, nlohmann::json> result;
    for (const nlohmann::json& entry : state["film_damage"]["damage_types"])
        result[entry["name"].get<std::string>()] = entry;
    return result;
}

// Looks at the described effect and not at an instance, so the defaults are the tool's own presets
// and not those of a profile: dust is 4 here and 20 once "Light" is loaded.
TEST(FilmDamage, DeclaresFiveParametersPerKindWithTheKindsPresets)
{
    EffectHost h(test_effect("FilmDamage"));
    ofxhost::Effect& desc = h.plugin().describe_in_context(kOfxImageEffectContextFilter);
    struct Preset {
        int amount;
        double scale, size;
    };
    // One row per entry of kinds, in the same order: amount, scale, size balance. Scratches differ
    // from the other two with 2, 20 and 25.
    const Preset presets[] = {{4, 50, 50}, {4, 50, 50}, {2, 20, 25}};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::string& n = kinds[k];
        // In the order of suffixes. Only the amount and the switch name their kind; the three
        // labels between them are the same for every kind.
        const Strings labels = {n + " Amount", "Scale", "Size Balance", "White-Black", n + " Enabled"};
        for (std::size_t p = 0; p < suffixes.size(); ++p) {
            ofxhost::Param* param = desc.param(kind_param(n, suffixes[p]));
            // An assertion and not an expectation, because the lines below dereference the
            // pointer.
            ASSERT_NE(param, nullptr) << kind_param(n, suffixes[p]);
            EXPECT_EQ(param->props().get_string(kOfxPropLabel), labels[p]);
            EXPECT_EQ(param->props().get_string(kOfxParamPropParent), "filmDamageGroup");
        }
        const auto& props = [&](const char* suffix) -> ofxhost::PropertySet& {
            return desc.param(kind_param(n, suffix))->props();
        };
        EXPECT_EQ(props("_amount").get_int(kOfxParamPropDefault), presets[k].amount);
        EXPECT_EQ(props("_amount").get_int(kOfxParamPropMax), 128);
        EXPECT_EQ(props("_scale").get_double(kOfxParamPropDefault), presets[k].scale);
        EXPECT_EQ(props("_size_balance").get_double(kOfxParamPropDefault), presets[k].size);
        EXPECT_EQ(props("_negative_balance").get_double(kOfxParamPropDefault), 0);
        EXPECT_EQ(props("_enabled").get_int(kOfxParamPropDefault), 1);
    }
    EXPECT_EQ(desc.param("filmDamageGlobalPeriod")->props().get_int(kOfxParamPropMax), 120);
    // The increment is a float widened to double, about 0.10000000149, so an exact comparison with
    // the literal 0.1 would fail.
    EXPECT_EQ(desc.param("amountImpactDamageGroup")->props().get_double(kOfxParamPropIncrement),
              static_cast<double>(0.1f));
    EXPECT_EQ(desc.param("filmDamageAmountJitter")->props().get_string(kOfxPropLongLabel), "Amount Jitter Enabled");
    EXPECT_EQ(desc.param("filmDamageEnabled")->props().get_int(kOfxParamPropDefault), 0);
}

TEST(FilmDamage, AProfilesAmountBeyondAnIntegerIsTheLargestAmount)
{
    // 1e30 converted as it stands is undefined; on x86 it came out as the most negative integer, a profile
    // asking for the most dust set the least. (Reading the parameter clamps it into the slider's range.)
    // The catalogue is this process's own: the test builds' shared one is rewritten by the other processes
    // of the suite as this one reads it.
    const std::string folder =
        std::string(VANTELOR_FIXTURE_PROFILES) + "/damage_beyond_int_" + std::to_string(::getpid());
    write_catalogue(folder, 1e30);
    {
        // The inner scope destroys the instance before its catalogue folder is removed.
        MaskInstance d(0x100000, folder);
        // The expected value is 2147483647 and not the slider's maximum of 128: the conversion
        // saturates at the integer's limit and the slider's range is not applied here.
        EXPECT_EQ(d->get_int(kind_param("Dust", "_amount")), std::numeric_limits<int>::max());
    }
    std::filesystem::remove_all(folder);
}

TEST(FilmDamage, ANewInstanceStartsOnTheDefaultProfileWhichDropsAKindItLacks)
{
    Damaged d;
    // "custom" comes first, then the profiles in catalogue order.
    EXPECT_EQ(d->param(selector)->props().get_strings(kOfxParamPropChoiceEnum), (Strings{"custom", "light", "heavy"}));
    EXPECT_EQ(d->get_string(selector), "light");
    EXPECT_EQ(d->get_int(kind_param("Dust", "_amount")), 20) << "the profile's values";
    // The profile replaces the instance's default too, 4 in the descriptor, so resetting the
    // parameter returns to the profile's value.
    EXPECT_EQ(d->param(kind_param("Dust", "_amount"))->props().get_int(kOfxParamPropDefault), 20);
    EXPECT_EQ(d->get_int(kind_param("Scratches", "_amount")), 2) << "a kind the profile lacks keeps its value";
    // All fifteen are hidden, including the five of scratches, which this profile does not have.
    for (const std::string& n : kinds)
        for (const std::string& suffix : suffixes)
            EXPECT_TRUE(d.secret(kind_param(n, suffix))) << n << suffix;
    for (const std::string& name : hidden_globals)
        EXPECT_TRUE(d.secret(name)) << name;
    EXPECT_FALSE(d.secret("amountImpactDamageGroup"));
    EXPECT_FALSE(d.secret("filmDamageEnabled"));

    // 25 differs from the 10 in "Light", so the state shows which of the two was used.
    d->set_value("amountImpactDamageGroup", 25.0);
    d->set_value("filmDamageEnabled", true);
    const nlohmann::json state = d.render().state;
    const auto by_name = kinds_of(state);
    EXPECT_EQ(by_name.size(), 2u) << "scratches are not drawn";
    EXPECT_EQ(by_name.at("Hairs")["scale"]["value"], 70);
    EXPECT_FALSE(by_name.at("Hairs")["enabled"].get<bool>());
    EXPECT_EQ(state["film_damage"]["length"], 48) << "fields without a parameter come from the profile";
    EXPECT_TRUE(state["film_damage"]["freeze"].get<bool>());
    EXPECT_EQ(state["film_damage"]["total_amount"]["value"], 25) << "the total amount stays the user's";
    EXPECT_EQ(state["film_damage"]["period"], 3);
    EXPECT_EQ(state["film_damage"]["opacity"]["value"], 80);
    EXPECT_TRUE(state["film_damage"]["enabled"].get<bool>());
}

TEST(FilmDamage, SelectionClearsTheKeysOfEveryHiddenParameterButKeepsTheTotalAmounts)
{
    Damaged d;
    // The keys are set in custom mode, where these parameters are the user's, so that the later
    // selection has something to clear.
    d->set_value(selector, "custom");
    const Strings keyed = {"filmDamageGlobalOpacity", "filmDamageGlobalChromaticity", kind_param("Dust", "_scale"),
                           kind_param("Scratches", "_size_balance"), "amountImpactDamageGroup"};
    for (const std::string& name : keyed) {
        // Keys of 5 at time 0 and 15 at time 10 would give 10 at time 5, a value "Heavy" has for
        // none of the fields checked at that time.
        d->set_key(name, 0, std::vector<double>{5});
        d->set_key(name, 10, std::vector<double>{15});
    }
    // The period is an integer parameter, so it needs integer keys and cannot join the loop above.
    d->set_key("filmDamageGlobalPeriod", 0, std::vector<int>{2});
    d->set_key("filmDamageGlobalPeriod", 10, std::vector<int>{9});
    d->set_value(selector, "heavy");
    // Each parameter must have lost its keys except the total amount, for which the comparison
    // expects a list that is not empty.
    for (const std::string& name : keyed)
        EXPECT_EQ(d->param(name)->key_times().empty(), name != "amountImpactDamageGroup") << name;
    EXPECT_TRUE(d->param("filmDamageGlobalPeriod")->key_times().empty());
    // Rendered between the old keys: the profile's hidden values, never the animation's.
    const nlohmann::json state = d.render(5).state["film_damage"];
    EXPECT_EQ(state["period"], 7);
    EXPECT_EQ(state["opacity"]["value"], 50);
    EXPECT_EQ(state["chromaticity"]["value"], 40);
    // Selecting "Heavy" at time 0 replaces the key there with -20, while the key of 15 at time 10
    // stays. Halfway between them is (-20 + 15) / 2 = -2.5.
    EXPECT_EQ(state["total_amount"]["value"], -2.5) << "the profile's total amount at time 0, the user's key at 10";
    EXPECT_EQ(d->get_double(kind_param("Scratches", "_scale")), 80);
}

TEST(FilmDamage, CustomModeLetsTheParametersDriveEveryKind)
{
    Damaged d;
    d->set_value(selector, "custom");
    for (const std::string& n : kinds)
        EXPECT_FALSE(d.secret(kind_param(n, "_amount")));
    // Dust gets 10 to 13, hairs 20 to 23 and scratches 30 to 33. No number occurs twice, so a
    // mix-up of fields or kinds cannot pass unnoticed.
    double value = 10;
    for (const std::string& n : kinds) {
        d->set_value(kind_param(n, "_amount"), static_cast<int>(value));
        d->set_value(kind_param(n, "_scale"), value + 1);
        d->set_value(kind_param(n, "_size_balance"), value + 2);
        d->set_value(kind_param(n, "_negative_balance"), value + 3);
        d->set_value(kind_param(n, "_enabled"), n != "Hairs");
        value += 10;
    }
    const auto by_name = kinds_of(d.render().state);
    // "Light" was loaded first and has only two kinds, so the third shows that custom mode is not
    // limited to what the previous profile drew.
    ASSERT_EQ(by_name.size(), 3u) << "every kind of the catalogue again";
    // Restarts the sequence, so this loop must visit the kinds in the same order and with the same
    // step as the one that set them.
    value = 10;
    for (const std::string& n : kinds) {
        const nlohmann::json& entry = by_name.at(n);
        EXPECT_EQ(entry["amount"]["value"], value) << n;
        EXPECT_EQ(entry["scale"]["value"], value + 1) << n;
        EXPECT_EQ(entry["size_balance"]["value"], value + 2) << n;
        EXPECT_EQ(entry["negative_balance"]["value"], value + 3) << n;
        EXPECT_EQ(entry["enabled"].get<bool>(), n != "Hairs") << n;
        value += 10;
    }
}

TEST(FilmDamage, AHostWithoutTheKindsParametersKeepsTheIncomingKinds)
{
    HostConfig config;
    for (const std::string& n : kinds)
        for (const std::string& suffix : suffixes)
            config.omitted_params.insert(kind_param(n, suffix));
    // Without the selector there is no profile to apply. "Light" would have left two kinds with
    // dust at 20; the checks below find three, with dust at 4.
    config.omitted_params.insert(selector);
    Damaged d(config);
    const auto by_name = kinds_of(d.render().state);
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name.at("Dust")["amount"]["value"], 4) << "the catalogue preset, not zero";
    EXPECT_EQ(by_name.at("Scratches")["scale"]["value"], 20);
    EXPECT_TRUE(by_name.at("Hairs")["enabled"].get<bool>());
}

TEST(FilmDamage, SwitchesAndDisableAllTools)
{
    Damaged d;
    d->set_value("filmDamageEnabled", true);
    // Seen to be on before the button is pressed, so the false further down is the button's doing.
    EXPECT_TRUE(d.render().state["film_damage"]["amount_jitter"].get<bool>());
    // The button turns the parameters themselves off, not just the rendered result, which is why
    // both are checked.
    d->changed("allDisableButton");
    EXPECT_EQ(d->get_int("filmDamageEnabled"), 0);
    EXPECT_EQ(d->get_int("filmDamageAmountJitter"), 0);
    const nlohmann::json state = d.render().state["film_damage"];
    EXPECT_FALSE(state["enabled"].get<bool>());
    EXPECT_FALSE(state["amount_jitter"].get<bool>());
}

}  // namespace
}  // namespace vantelor::ofx::testing
