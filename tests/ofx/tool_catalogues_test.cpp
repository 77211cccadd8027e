// The preset catalogues of the bloom, grain, film-breath, gate-weave and film-damage tools read through
// the catalogue reader: each record's members, the version rules and the tolerated optional member; and
// the catalogues the bundle ships for them.

#include "vantelor/ofx/profile_repository.h"

#include <vantelor/states/profile_catalogue.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace vantelor::ofx {
namespace {

using Json = nlohmann::ordered_json;

// Range members default to 0 and 100, the span of the percentage-like settings. Records whose
// setting runs otherwise pass their own, such as the damage total from -50 to 50.
Json ranged(float value, float min = 0, float max = 100)
{
    return {{"value", value}, {"min", min}, {"max", max}};
}

/// A versioned object: the version is written on its first occurrence only (0: left out).
Json versioned(int version, Json members)
{
    // Zero returns the members untouched, which is how a second record of the same type looks in a
    // document: the reader must then remember the version that the first one carried.
    if (version == 0)
        return members;
    // Json is the ordered kind, so starting from the version and merging the members into it
    // leaves the version as the first member of the dumped text.
    Json object = {{"cereal_class_version", version}};
    object.update(members);
    return object;
}

// The nested objects carry no version of their own, whatever the argument; it marks the outer
// record alone. The thresholds name their number "upper_value" instead of "value", unlike the
// objects made by ranged().
Json bloom(int version)
{
    return versioned(
        version,
        {{"enabled", true},
         {"mask_view", {{"mode", false}, {"level", 1}}},
         {"basic_size", 720},
         {"lights_mask_level", ranged(90)},
         {"edges_mask", {{"edge_radius", 5}, {"edge_width", 4}, {"edge_strength", 2}, {"details_radius", ranged(50)}}},
         {"bloom",
          {{"thresholds", {{"upper_value", 65}, {"min", 0}, {"max", 100}}},
           {"diffusion_amount", ranged(70)},
           {"brightness_amplify", ranged(50)},
           {"inverse_mask", {{"edge_radius", 32}}}}},
         {"falloff", ranged(30)},
         {"saturation", ranged(100)},
         {"impact", ranged(60)}});
}

// The two flags are independent of the version, so a case can pair a version with members that it
// requires but does not find: grain(2, false, false) claims version 2 and lacks both resolution
// members.
Json grain(int version, bool resolution, bool type)
{
    Json g = versioned(version, {{"scale", ranged(2, 0, 10)},
                                 {"enabled", true},
                                 {"canvas_size", {{"width", 4000}, {"height", 3000}}},
                                 {"amount", ranged(30)},
                                 {"shadows", ranged(50)},
                                 {"midtones", ranged(75)},
                                 {"highlights", ranged(50)},
                                 {"color", ranged(50)},
                                 {"cluster_size", 1.5},
                                 {"rotation", 2},
                                 {"is_colored", false},
                                 {"is_clustered", true}});
    if (resolution) {
        // The value 40 lies outside the 0 to 1 written beside it on purpose of contrast:
        // ValuesReachTheRecords expects 40 back with a min of 100, so a range copied from the
        // document would show.
        g["resolution_factor"] = ranged(40, 0, 1);
        g["resolution_type"] = 1;
    }
    if (type)
        g["type"] = 1;
    return g;
}

// `first` marks the curve that comes earliest in the document and so has to bring the version for
// all curves after it. The impact tells the curves of one record apart when a test reads them
// back.
Json curve(bool first, float impact)
{
    return versioned(first ? 1 : 0, {{"impact", ranged(impact)}});
}

// Exposure is the first curve in the text, so it alone may carry the curve version. A later record
// in the same catalogue passes false, as in breath(2, true) followed by breath(0, false); a lone
// breath(2, false) leaves the curve version out of the whole document.
Json breath(int version, bool first_curve_versioned)
{
    return versioned(version, {{"enabled", true},
                               {"period", 4},
                               {"length", 48},
                               {"exposure", curve(first_curve_versioned, 11)},
                               {"contrast", curve(false, 12)},
                               {"color", curve(false, 13)},
                               {"impact", ranged(80)}});
}

// The first curve carries its version whatever the record's version is. With weave(2) followed by
// weave(0) the second record therefore repeats the curve version, and the gate weave case expects
// that document to load too.
Json weave(int version)
{
    return versioned(version, {{"enabled", true},
                               {"auto_zoom", false},
                               {"period", 2},
                               {"length", 24},
                               {"scale", 1.02},
                               {"translate_x", 0},
                               {"translate_y", 0},
                               {"angle", 0},
                               {"translate_curve_x", curve(true, 20)},
                               {"translate_curve_y", curve(false, 21)},
                               {"rotate", curve(false, 5)},
                               {"impact", ranged(100)}});
}

// The jitter is passed as Json rather than bool so that a case can choose between three states:
// null leaves the member out, a boolean writes it properly, and a string such as "yes" writes it
// with the wrong type.
Json damage(int version, bool amount_jitter, bool freeze, const Json& period_jitter)
{
    Json d = versioned(version, {{"enabled", true},
                                 {"opacity", ranged(90)},
                                 {"chromaticity", ranged(100)},
                                 {"total_amount", ranged(10, -50, 50)},
                                 {"period", 2},
                                 {"length", 60},
                                 {"damage_types", Json::array()}});
    if (amount_jitter)
        d["amount_jitter"] = false;
    if (freeze)
        d["freeze"] = true;
    if (!period_jitter.is_null())
        d["period_jitter"] = period_jitter;
    return d;
}

/// A catalogue of the tool's group holding the records as items "a", "b", ...
template <class List>
Error load(List& list, const std::vector<Json>& records)
{
    Json items = Json::array();
    // Only the first item carries the item version. The records come with their versions already
    // decided, so the caller gives a nonzero one to the first record and 0 to those after it. Ids
    // are single letters counted from 'a', which limits a catalogue to 26 readable ones.
    for (std::size_t i = 0; i < records.size(); ++i)
        items.push_back(versioned(i == 0 ? 1 : 0,
                                  {{"name", "Item"}, {"id", std::string(1, char('a' + i))}, {"profile", records[i]}}));
    // The key and both names come from the list passed in, so the document fits whichever tool's
    // list type is being loaded. The default id is the first item's, so it names nothing if no
    // records are given.
    const Json document = {{list.group_name, versioned(1, {{"name", list.name},
                                                           {"group_name", list.group_name},
                                                           {"revision", 3},
                                                           {"default_id", "a"},
                                                           {"profiles", items}})}};
    std::istringstream in(document.dump());
    return load_profile_list(list, in);
}

TEST(ToolCatalogues, VersionRulesOfEachRecord)
{
    struct Case {
        const char* what;
        std::function<Error()> read;
        bool ok;
    };
    // The inner lambda keeps a copy of the record. The argument is a temporary that is gone once
    // the case table is built, while the read runs later in the loop, so a captured reference
    // would dangle. The list is made inside the read, so no case sees what another one loaded.
    const auto grain_list = [](const Json& record) {
        return [record] {
            states::GrainProfileList list;
            return load(list, {record});
        };
    };
    const auto damage_list = [](const Json& record) {
        return [record] {
            states::FilmDamageProfileList list;
            return load(list, {record});
        };
    };
    // Cases with two records check that a version given once serves the later record as well.
    // Those with one record check which members a version demands: version 2 of the grain needs
    // the resolution members, version 3 also the type.
    const Case cases[] = {
        {"bloom",
         [] {
             states::BloomProfileList l;
             return load(l, {bloom(2), bloom(0)});
         },
         true},
        {"gate weave",
         [] {
             states::GateWeaveProfileList l;
             return load(l, {weave(2), weave(0)});
         },
         true},
        {"film breath",
         [] {
             states::FilmBreathProfileList l;
             return load(l, {breath(2, true), breath(0, false)});
         },
         true},
        {"film breath whose first curve lacks its version",
         [] {
             states::FilmBreathProfileList l;
             return load(l, {breath(2, false)});
         },
         false},
        {"grain 1 needs no resolution or type", grain_list(grain(1, false, false)), true},
        {"grain 2 needs the resolution members", grain_list(grain(2, false, false)), false},
        {"grain 2 needs no type", grain_list(grain(2, true, false)), true},
        {"grain 3 needs the type", grain_list(grain(3, true, false)), false},
        {"grain 3", grain_list(grain(3, true, true)), true},
        {"damage 1 without period_jitter", damage_list(damage(1, false, false, nullptr)), true},
        {"damage 2 needs amount_jitter", damage_list(damage(2, false, false, true)), false},
        {"damage 3 needs freeze", damage_list(damage(3, true, false, true)), false},
        {"damage 3", damage_list(damage(3, true, true, true)), true},
        {"damage with a mistyped period_jitter (read as false)", damage_list(damage(3, true, true, "yes")), true},
    };
    for (const Case& c : cases) {
        const Error error = c.read();
        // An Error converts to true when something failed, hence the negation. Its message is
        // printed in both directions, and is of use mainly when a case that should load does not.
        EXPECT_EQ(!error, c.ok) << c.what << ": " << error.message();
    }
}

TEST(ToolCatalogues, ValuesReachTheRecords)
{
    states::GrainProfileList grains;
    ASSERT_FALSE(load(grains, {grain(3, true, true)}));
    const states::Grain& g = grains.profiles[0].profile;
    EXPECT_EQ(g.scale.value, 2);
    // The document gave this scale a range of 0 to 10, so 1 and 48 can only be the record's own
    // limits.
    EXPECT_EQ(g.scale.min, 1) << "a preset's scale is a value only: the slider's range stays";
    EXPECT_EQ(g.scale.max, 48);
    EXPECT_EQ(g.scale.out_min, 1);
    EXPECT_EQ(g.scale.out_max, 2.5f);
    EXPECT_EQ(g.resolution_factor.value, 40);
    EXPECT_EQ(g.resolution_factor.min, 100);
    EXPECT_EQ(g.resolution_type, 1);
    EXPECT_EQ(g.type, 1);
    EXPECT_FALSE(g.is_colored);
    EXPECT_EQ(g.canvas_size.width, 4000);

    states::FilmDamageProfileList damages;
    // The first record leaves period_jitter out and the second sets it to true. Finding true in
    // the second shows that the missing member did not stop the reader or shift what it read
    // afterwards.
    ASSERT_FALSE(load(damages, {damage(3, true, true, nullptr), damage(0, true, true, true)}));
    EXPECT_FALSE(damages.profiles[0].profile.period_jitter) << "missing: false, and reading goes on";
    EXPECT_TRUE(damages.profiles[1].profile.period_jitter);
    EXPECT_FALSE(damages.profiles[0].profile.amount_jitter);
    EXPECT_TRUE(damages.profiles[0].profile.freeze);
    EXPECT_EQ(damages.profiles[0].profile.length, 60);

    states::BloomProfileList blooms;
    ASSERT_FALSE(load(blooms, {bloom(2)}));
    EXPECT_EQ(blooms.profiles[0].profile.basic_size, 720);
    EXPECT_EQ(blooms.profiles[0].profile.bloom.thresholds.upper_value, 65);
    EXPECT_EQ(blooms.profiles[0].profile.lights_mask_level.value, 90);

    states::FilmBreathProfileList breaths;
    ASSERT_FALSE(load(breaths, {breath(2, true)}));
    // The three curves were written with impacts 11, 12 and 13, so 13 here proves that the color
    // curve was not filled from the exposure or contrast curve.
    EXPECT_EQ(breaths.profiles[0].profile.color.impact.value, 13);
    EXPECT_EQ(breaths.profiles[0].profile.color.impact.out_max, 5.0f) << "output ranges keep the record's";

    states::GateWeaveProfileList weaves;
    ASSERT_FALSE(load(weaves, {weave(2)}));
    EXPECT_FLOAT_EQ(weaves.profiles[0].profile.scale, 1.02f);
    EXPECT_EQ(weaves.profiles[0].profile.rotate.impact.value, 5);
    EXPECT_FALSE(weaves.profiles[0].profile.auto_zoom);
}

TEST(ToolCatalogues, MissingRepositoryNamesTheGroup)
{
    const auto damages = get_profile_list<states::FilmDamageProfileList>("/nonexistent/catalogues");
    ASSERT_FALSE(damages);
    // The code is compared as a number and the message by its ending, which leaves the text before
    // it free to change.
    EXPECT_EQ(damages.error().code.value(), 602);
    EXPECT_TRUE(damages.error().message().ends_with("Could not find profile repository: dirt"))
        << damages.error().message();
    // Asking for a specific catalogue instead of the default one must fail in the same way. The
    // name at the end is the tool's group, "film" for grain and "dirt" for film damage.
    const auto grains = get_profile_list<states::GrainProfileList>("/nonexistent/catalogues", 1);
    ASSERT_FALSE(grains);
    EXPECT_TRUE(grains.error().message().ends_with("Could not find profile repository: film"))
        << grains.error().message();
}

/// Every object below `node` that holds "value", "min" and "max" has its value between the two (a range
/// may run downwards).
void expect_values_in_range(const nlohmann::json& node, const std::string& path)
{
    if (node.is_object() && node.contains("value") && node.contains("min") && node.contains("max")) {
        const double value = node["value"], min = node["min"], max = node["max"];
        // The second half accepts a downward range: with min 100 and max 0, a value of 40 fails
        // the first test and passes the second. Both ends are inclusive.
        EXPECT_TRUE((min <= value && value <= max) || (max <= value && value <= min)) << path << " = " << value;
    }
    // The walk goes on below a node that was itself checked, and extends the path by key or index,
    // so a failure reads like /film/profiles/0/profile/scale = 60. Plain numbers, strings and
    // booleans end it.
    if (node.is_object())
        for (const auto& [key, child] : node.items())
            expect_values_in_range(child, path + "/" + key);
    if (node.is_array())
        for (std::size_t i = 0; i < node.size(); ++i)
            expect_values_in_range(node[i], path + "/" + std::to_string(i));
}

/// The tool's general catalogue in the bundle reads whole; its default names an item; every item has a
/// name, an id of its own and a record that is on, with every value inside its range.
template <class List>
void expect_shipped_catalogue()
{
    // A default-constructed list already knows its name and group name, which are needed below to
    // find the file.
    const List defaults;
    SCOPED_TRACE(defaults.name);
    const auto lists = read_profile_repository<List>(default_profiles_folder());
    // The repository is keyed by catalogue number, with -1 standing for the general one; the same
    // -1 builds the file's path further down.
    const auto general = lists.find(-1);
    // A failed assertion returns from this helper alone, so the calls for the other tools still
    // run. It also keeps the end iterator from being dereferenced.
    ASSERT_NE(general, lists.end()) << "the general catalogue is shipped and reads whole";
    const List& list = general->second;
    EXPECT_TRUE(list.find(list.default_id)) << "the default names an item";
    std::set<std::string> ids;
    for (const auto& item : list.profiles) {
        EXPECT_FALSE(item.name.empty()) << item.id;
        EXPECT_TRUE(ids.insert(item.id).second) << item.id << " names one item only";
        EXPECT_TRUE(item.profile.enabled) << item.id;
    }
    // The ranges are checked in the file's own text, not in the loaded records: the reader keeps a
    // record's own limits for some settings, such as the grain scale, so a wrong range in the file
    // would not be seen there.
    std::ifstream file(profile_list_path(default_profiles_folder(), defaults.name, defaults.group_name, -1));
    expect_values_in_range(nlohmann::json::parse(file), "");
}

TEST(ToolCatalogues, TheShippedCataloguesOfEachTool)
{
    expect_shipped_catalogue<states::BloomProfileList>();
    expect_shipped_catalogue<states::GrainProfileList>();
    expect_shipped_catalogue<states::FilmBreathProfileList>();
    expect_shipped_catalogue<states::GateWeaveProfileList>();
    expect_shipped_catalogue<states::FilmDamageProfileList>();
}

}  // namespace
}  // namespace vantelor::ofx
