// The JSON form of each record: its keys in archive order, the version gates, the shapes of nested
// records and arrays, and which objects carry a class version.

#include "json_helpers.h"

#include <vantelor/states/bloom.h>
#include <vantelor/states/expand.h>
#include <vantelor/states/export.h>
#include <vantelor/states/film_breath.h>
#include <vantelor/states/film_compression.h>
#include <vantelor/states/film_profile.h>
#include <vantelor/states/gate_weave.h>
#include <vantelor/states/grain.h>
#include <vantelor/states/halation.h>
#include <vantelor/states/input.h>
#include <vantelor/states/output.h>
#include <vantelor/states/overscan.h>
#include <vantelor/states/print.h>
#include <vantelor/states/vignette.h>

#include <gtest/gtest.h>

using namespace vantelor;
using namespace vantelor::states;
using test::Json;
using test::keys;
using test::to_json;
using test::to_json_at;
using Keys = std::vector<std::string>;

namespace {

// Default-built records are turned into JSON and compared with expected key lists and values. The
// first test goes through a table of records and versions, the second looks at chosen default
// values, and the third checks nested objects that must have no class version. Writing with
// to_json uses the registered version and puts a version member first for a versioned class, while
// to_json_at writes the keys of a given version without that member. The constant lists hold base
// keys, and plus and with_version build the longer lists from them.
const std::string version_key = "cereal_class_version";

// Takes the list by value, so the shared constants stay as they are. The version key goes first
// because cereal writes it ahead of the members, and the comparison depends on order.
Keys with_version(Keys k)
{
    k.insert(k.begin(), version_key);
    return k;
}

// One row of the key table: the JSON as already written, the keys it must have in order, and a
// label printed when they differ.
struct KeyCase {
    const char* what;
    Json object;
    Keys expected;
};

void expect_keys(const std::vector<KeyCase>& cases)
{
    // Comparing vectors checks length and order, so a missing, extra or moved key fails its row.
    // EXPECT lets the remaining rows run after a failure.
    for (const auto& c : cases)
        EXPECT_EQ(keys(c.object), c.expected) << c.what;
}

// These are the ten keys of version 1. Current halation appends smoothness and puts the version in
// front, which makes twelve.
const Keys halation_v1 = {"enabled", "basic_size", "mask_view",         "exposure",         "local_diffusion",
                          "hue",     "power",      "blue_compensation", "global_diffusion", "opacity"};
// A name with a dot is one flat key and not a path, so the tests look up input["space.type"] in
// one step. By contrast camera and ca_reduction are nested objects.
const Keys input_v1 = {"enabled",
                       "space.type",
                       "space.id",
                       "space.name",
                       "space.expandable",
                       "space.transform_func.is_identity",
                       "space.transform_lut.is_identity",
                       "camera",
                       "ca_reduction"};
// Only a base for longer lists: the lowest print version in the table is 2, which already adds
// cineon_print_space.
const Keys print_v1 = {"enabled",    "print_density",        "exposure",    "tonal_contrast", "color_density",
                       "saturation", "print_film_emulation", "print_model", "color_head"};
// Version 2 adds resolution_factor and resolution_type. The key type comes later, so it is
// expected for version 5 but not for version 2.
const Keys grain_v1 = {"scale",      "enabled", "canvas_size",  "amount",   "shadows",    "midtones",
                       "highlights", "color",   "cluster_size", "rotation", "is_colored", "is_clustered"};
const Keys overscan_v1 = {"enabled",  "id",          "gate_shape_id",    "scale", "gate_defocus",
                          "exposure", "static_gate", "perforation_mode", "flip"};
// Version 2 is expected to write exactly this list; the four keys for damage, compression,
// developer and overscan appear only in the row for the current version.
const Keys export_v1 = {"options.resolution",  "enabled.grain",      "enabled.bloom",
                        "enabled.halation",    "enabled.vignette",   "enabled.auto_expand",
                        "enabled.film_breath", "enabled.gate_weave", "enabled.camera_profile"};

using test::plus;

}  // namespace

// Rows for older versions pin the point at which a key appears. Input, for example, has 9 keys at
// version 1, 10 at version 2 with wb, 11 at version 3 with precision_half, 12 at version 7 with
// space_active, and 13 at version 8 with developer, plus the version member.
TEST(RecordJson, KeysInArchiveOrderByVersion)
{
    const Halation halation;
    const Input input;
    const FilmProfile film;
    const Print print;
    const Grain grain;
    const Overscan overscan;
    const Output output;
    const Export exp;
    // Developer shows that a later version can also drop a key: include is written at version 1
    // and gone at version 2, so its two lists are spelled out in full.
    const Developer developer;
    // Rows made with to_json expect the version member, except the profile reference and the
    // ranged value at the end. Rows made with to_json_at do not. A key added to a record belongs
    // at its place in archive order, with the older rows left unchanged.
    expect_keys({
        {"halation v3", to_json(halation), with_version(plus(halation_v1, {"smoothness"}))},
        {"halation v1", to_json_at(halation, 1), halation_v1},
        {"input v8", to_json(input),
         with_version(plus(input_v1, {"wb", "precision_half", "space_active", "developer"}))},
        {"input v1", to_json_at(input, 1), input_v1},
        {"input v2", to_json_at(input, 2), plus(input_v1, {"wb"})},
        {"input v3", to_json_at(input, 3), plus(input_v1, {"wb", "precision_half"})},
        {"input v7", to_json_at(input, 7), plus(input_v1, {"wb", "precision_half", "space_active"})},
        {"developer v1",
         to_json_at(developer, 1),
         {"include", "enabled", "contrast", "midtone_point", "color_contrast", "color_boost"}},
        {"developer v2",
         to_json_at(developer, 2),
         {"enabled", "contrast", "midtone_point", "color_contrast", "color_boost"}},
        {"film v3", to_json(film),
         with_version(
             {"enabled", "iso_index", "compression_impact", "compression_enabled", "profile", "compensate_paper"})},
        {"film v1",
         to_json_at(film, 1),
         {"enabled", "iso_index", "compression_impact", "compression_enabled", "profile"}},
        {"print v5", to_json(print), with_version(plus(print_v1, {"cineon_print_space", "print_media", "toning"}))},
        {"print v2", to_json_at(print, 2), plus(print_v1, {"cineon_print_space"})},
        {"print v3", to_json_at(print, 3), plus(print_v1, {"cineon_print_space", "print_media"})},
        {"grain v5", to_json(grain), with_version(plus(grain_v1, {"resolution_factor", "resolution_type", "type"}))},
        {"grain v1", to_json_at(grain, 1), grain_v1},
        {"grain v2", to_json_at(grain, 2), plus(grain_v1, {"resolution_factor", "resolution_type"})},
        {"overscan v2", to_json(overscan),
         with_version(plus(overscan_v1, {"lens_zoom", "offset_x", "offset_y", "film_orientation"}))},
        {"overscan v1", to_json_at(overscan, 1), overscan_v1},
        {"output v4", to_json(output), with_version({"false_colors", "opacity", "space_active", "clipping_colors"})},
        {"output v1", to_json_at(output, 1), {"false_colors", "opacity"}},
        {"false colours v1", to_json_at(output.false_colors, 1), {"enabled"}},
        {"clipping colours", to_json(output.clipping_colors), with_version({"enabled"})},
        {"export v4", to_json(exp),
         with_version(plus(
             export_v1, {"enabled.film_damage", "enabled.film_compression", "enabled.developer", "enabled.overscan"}))},
        {"export v2", to_json_at(exp, 2), export_v1},
        {"bloom", to_json(Bloom{}),
         with_version({"enabled", "mask_view", "basic_size", "lights_mask_level", "edges_mask", "bloom", "falloff",
                       "saturation", "impact"})},
        {"vignette", to_json(Vignette{}),
         with_version({"enabled", "mask_view", "gradient", "exposure", "position", "ratio", "opacity"})},
        {"expand", to_json(Expand{}),
         with_version({"enabled", "auto_enabled", "blacks", "whites", "value.mode", "value.impact", "clipping"})},
        {"film compression", to_json(FilmCompression{}),
         with_version({"enabled", "impact", "white_point", "range", "color_density"})},
        {"film breath", to_json(FilmBreath{}),
         with_version({"enabled", "period", "length", "exposure", "contrast", "color", "impact"})},
        {"gate weave", to_json(GateWeave{}),
         with_version({"enabled", "auto_zoom", "period", "length", "scale", "translate_x", "translate_y", "angle",
                       "translate_curve_x", "translate_curve_y", "rotate", "impact"})},
        {"profile reference",
         to_json(ProfileReference{}),
         {"id", "is_exist", "normalize", "id_hash", "local_path", "cache_dir_path", "storage_dir_path", "path_hash",
          "cache_dir_hash", "storage_dir_hash"}},
        {"ranged value", to_json(RangedValue{50, 0, 100, 0, 6}), {"value", "min", "max"}},
    });
}

// Presets written earlier rely on these names and shapes, so a changed default or key shows up
// here. Whole objects are compared as ordered JSON, which makes member order count too.
TEST(RecordJson, DefaultValuesAsWritten)
{
    const Json input = to_json(Input{});
    EXPECT_EQ(input["enabled"], false);
    EXPECT_EQ(input["space.type"], 0);
    EXPECT_EQ(input["space.id"], "rec_709_g22");
    EXPECT_EQ(input["space.name"], "Rec.709");
    EXPECT_EQ(input["space.transform_func.is_identity"], true);
    EXPECT_EQ(input["precision_half"], true);
    // A version of 0 is still written, so a 0 here does not mean that the class is unversioned.
    EXPECT_EQ(
        input["camera"]["exposure"],
        (Json{
            {version_key, 0}, {"enabled", true}, {"compensation", 0.0}, {"min", -3.0}, {"max", 3.0}, {"delim", 4.0}}));
    EXPECT_EQ(keys(input["wb"]), with_version({"temperature", "tint"}));
    EXPECT_EQ(input["ca_reduction"]["details"], (Json{{"value", 50.0}, {"min", 0.0}, {"max", 100.0}}));

    const Json reference = to_json(ProfileReference{});
    EXPECT_EQ(reference["id"], "");
    EXPECT_EQ(reference["normalize"], true);
    // This value and the three hashes below are too large for a signed 64-bit integer. They must
    // be written as unsigned integers, since a double would lose their last digits.
    EXPECT_EQ(reference["id_hash"], 18446744073709551615ull);
    for (const char* hash : {"path_hash", "cache_dir_hash", "storage_dir_hash"})
        EXPECT_EQ(reference[hash], 14695981039346656037ull) << hash;

    const Json print = to_json(Print{});
    EXPECT_EQ(print["print_media"]["compression_enabled"], false);
    EXPECT_EQ(print["print_model"], 200);
    EXPECT_EQ(print["print_density"], 4.0);
    // Taking the first member by begin() works because Json keeps the order of the text; a type
    // that sorts its keys could put another member first.
    EXPECT_EQ(print["toning"].begin().value(), 2) << "split toning starts with its version, then enabled";
    EXPECT_EQ(keys(print["toning"])[1], "enabled");
    EXPECT_EQ(print["color_head"]["enabled"], false);

    const Json expand = to_json(Expand{});
    // Cereal writes a class version once per archive, on the first object of that class. It
    // therefore stands on blacks and is missing from whites, and swapping the two in the archive
    // would move it.
    EXPECT_EQ(expand["blacks"], (Json{{version_key, 1}, {"value", 0.0}, {"min", -20.0}, {"max", 30.0}}));
    EXPECT_EQ(expand["whites"], (Json{{"value", 100.0}, {"min", 30.0}, {"max", 120.0}}));
    EXPECT_EQ(expand["value.mode"], 0);
    EXPECT_EQ(expand["value.impact"], 1.0);
    EXPECT_EQ(keys(expand["clipping"]), (Keys{"low", "high"}));

    const Json bloom = to_json(Bloom{});
    // The threshold stores its number under upper_value and not under value, unlike the ranged
    // values around it.
    EXPECT_EQ(bloom["bloom"]["thresholds"], (Json{{"upper_value", 80.0}, {"min", 0.0}, {"max", 100.0}}));

    const Json vignette = to_json(Vignette{});
    // Members given to cereal without a name are numbered, which is where value0 and value1 come
    // from, here and in the position below.
    EXPECT_EQ(vignette["gradient"], (Json{{"value0", {{"value", 50.0}, {"min", 0.0}, {"max", 100.0}}},
                                          {"value1", {{"value", 100.0}, {"min", 0.0}, {"max", 100.0}}}}));
    EXPECT_EQ(vignette["position"], (Json{{"coord", {{"value0", 0.0}, {"value1", 0.0}}}, {"in_progress", false}}));

    const Json grain = to_json(Grain{});
    // A minimum above the maximum is the expected default for this range, not a slip in the test.
    EXPECT_EQ(grain["resolution_factor"], (Json{{"value", 75.0}, {"min", 100.0}, {"max", 0.0}}));
    EXPECT_EQ(grain["canvas_size"], (Json{{"width", 5200.0}, {"height", 3100.0}}));

    const Json weave = to_json(GateWeave{});
    EXPECT_EQ(weave["translate_curve_x"],
              (Json{{version_key, 0}, {"impact", {{"value", 10.0}, {"min", 0.0}, {"max", 100.0}}}}));
    // Holds impact alone, although translate_curve_x, written earlier in the same document, starts
    // with a version.
    EXPECT_EQ(weave["rotate"], (Json{{"impact", {{"value", 5.0}, {"min", 0.0}, {"max", 100.0}}}}));

    const Json output = to_json(Output{});
    // The member scale_enabled is newer than version 1, for which the key table expects enabled
    // alone.
    EXPECT_EQ(output["false_colors"], (Json{{version_key, 3}, {"enabled", false}, {"scale_enabled", true}}));
    EXPECT_EQ(output["clipping_colors"], (Json{{version_key, 1}, {"enabled", false}}));
}

TEST(RecordJson, NestedUnversionedRecordsCarryNoVersion)
{
    const Json halation = to_json(Halation{});
    // The parsed record is const, and its operator[] needs a key that exists. When a member is
    // renamed, its name must be changed in these lists as well.
    for (const char* nested : {"mask_view", "exposure", "hue"})
        EXPECT_FALSE(halation[nested].contains(version_key)) << nested;
    const Json bloom = to_json(Bloom{});
    for (const char* nested : {"mask_view", "edges_mask", "bloom", "falloff"})
        EXPECT_FALSE(bloom[nested].contains(version_key)) << nested;
    EXPECT_FALSE(bloom["bloom"]["thresholds"].contains(version_key));
    EXPECT_FALSE(to_json(Input{})["camera"]["profile"].contains(version_key));
}
