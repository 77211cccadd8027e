// Reading records from catalogue JSON: the stored class version selects the keys, missing keys of
// the stored version fail except the tolerated "period_jitter", and the grain reading rules.

#include "damage_fixture.h"

#include <vantelor/states/film_damage.h>
#include <vantelor/states/grain.h>
#include <vantelor/states/halation.h>
#include <vantelor/states/profile_catalogue.h>

#include <gtest/gtest.h>

using namespace vantelor;
using namespace vantelor::states;
using test::damage_json;
using test::Json;
using test::patch;
using test::read_json;
using test::to_json_at;

namespace {

// Each test makes a JSON object, mostly by writing a record through to_json_at or damage_json at a
// chosen version, wraps it with versioned_document and reads it into a record prepared beforehand.
// The prepared values differ from the stored ones, so the checks show which members the read
// replaced, which it left alone and which it reset. The last test reads literal catalogue text
// instead, where several records share one archive.
Halation stored_halation()
{
    Halation h;
    h.enabled = true;
    h.power.value = 70;
    // The test below puts 12 in its target, so 33 there can only have come from the document.
    h.smoothness.value = 33;
    return h;
}

}  // namespace

// The same version 1 object is read twice, first declared as version 1 and then as version 2, so
// only the declared version decides between success and failure. The third read is a matching
// round trip.
TEST(Reading, HalationVersionSelectsSmoothness)
{
    Json v1 = to_json_at(stored_halation(), 1);
    // If the object held smoothness, the version 2 read further down would find its key and not
    // throw.
    ASSERT_FALSE(v1.contains("smoothness"));

    Halation h;
    h.smoothness.value = 12;
    read_json(test::versioned_document(v1, 1), h);
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(h.power.value, 70);
    EXPECT_EQ(h.smoothness.value, 12) << "version 1 has no smoothness: the previous value stays";
    // A ranged value is written as value, min and max only, so a read has no output range to take
    // from the document.
    EXPECT_EQ(h.power.out_min, -0.5f) << "output ranges come from the constructor";

    // The object claims version 2 but lacks smoothness, so the lookup of that key throws. Nothing
    // is rolled back: code that catches the exception holds a partly read record and should not go
    // on using it as if it were unchanged.
    Halation fails;
    EXPECT_THROW(read_json(test::versioned_document(v1, 2), fails), cereal::Exception);
    EXPECT_TRUE(fails.enabled) << "members read before the missing key keep their new values";
    EXPECT_EQ(fails.opacity.value, 80);

    Halation v2;
    read_json(test::versioned_document(to_json_at(stored_halation(), 2), 2), v2);
    EXPECT_EQ(v2.smoothness.value, 33);
}

TEST(Reading, MistypedValueFails)
{
    Json v3 = to_json_at(Halation{}, 3);
    // All keys of version 3 stay in place and only the type of one value changes, so the exception
    // comes from the mistyped value and not from a missing key.
    v3["basic_size"] = "large";
    Halation h;
    EXPECT_THROW(read_json(test::versioned_document(v3, 3), h), cereal::Exception);
}

// The first half reads version 5, which carries every grain key; the second reads version 1 into a
// record that has already been changed.
TEST(Reading, GrainPresetSetsValuesButNotSliderRanges)
{
    Grain stored;
    // The stored limits differ on purpose from those of a fresh Grain: scale has 5 to 20 here,
    // against 1 to 48 after the read.
    stored.scale = {10, 5, 20, 0, 0};
    stored.amount = {10, 5, 20};
    stored.resolution_factor = {40, 1, 2, 3, 4};
    stored.type = 1;

    Grain g;
    read_json(test::versioned_document(to_json_at(stored, 5), 5), g);
    EXPECT_EQ(g.scale.value, 10);
    EXPECT_EQ(g.scale.min, 1);
    EXPECT_EQ(g.scale.max, 48);
    EXPECT_EQ(g.scale.out_max, 2.5f);
    EXPECT_EQ(g.amount.min, 5) << "bounded values are taken as stored";
    EXPECT_EQ(g.amount.max, 20);
    EXPECT_EQ(g.resolution_factor.value, 40);
    // The resolution range runs backwards, from 100 down to 0. It is the record's own range and
    // must survive the stored 1 and 2.
    EXPECT_EQ(g.resolution_factor.min, 100);
    EXPECT_EQ(g.resolution_factor.max, 0);
    EXPECT_EQ(g.type, 1);

    // An older preset resets what it does not carry, rather than keeping the record's previous values.
    Grain used;
    // None of these four members has a key in version 1, so whatever they hold after the read was
    // set by the reading code and not by the document.
    used.present = false;
    used.resolution_factor.value = 3;
    used.resolution_type = 1;
    used.type = 1;
    read_json(test::versioned_document(to_json_at(stored, 1), 1), used);
    EXPECT_TRUE(used.present);
    // The result is the default 75, neither the 3 set above nor the 40 in the stored record, which
    // version 1 does not write. Halation differs here: its missing smoothness keeps the previous
    // value.
    EXPECT_EQ(used.resolution_factor.value, 75);
    EXPECT_EQ(used.resolution_type, 0);
    EXPECT_EQ(used.type, 0);
    EXPECT_EQ(used.scale.value, 10);
}

TEST(Reading, FilmDamageWithoutPeriodJitter)
{
    Json v1 = damage_json({patch("dust", 9)}, 1);
    // period_jitter belongs to version 1, unlike amount_jitter, so erasing it makes a document
    // that is incomplete for its own version.
    v1.erase("period_jitter");

    FilmDamage d;
    d.amount_jitter = false;
    d.freeze = true;
    read_json(test::versioned_document(v1, 1), d);
    EXPECT_FALSE(d.period_jitter);
    EXPECT_FALSE(d.amount_jitter) << "version 1 has no amount_jitter: the previous value stays";
    EXPECT_TRUE(d.freeze);
    ASSERT_EQ(d.damage_types().size(), 1u);
    EXPECT_EQ(d.damage_types()[0].amount.value, 9);
}

TEST(Reading, FilmDamageWithPeriodJitterNotABoolean)
{
    // A key that is present but holds another type reads as false too, and the record behind it is read on.
    for (const Json& value : {Json("yes"), Json(1), Json(nullptr), Json::array({true}), Json::object()}) {
        SCOPED_TRACE(value.dump());
        Json damage = damage_json({patch("hairs", 7)}, 3);
        damage["period_jitter"] = value;
        damage["freeze"] = true;
        // Two records share one document, so a reader left in the wrong place by the odd value
        // would spoil the second record or throw.
        std::istringstream in(Json{{"first", Json::parse(test::versioned_document(damage, 3))["value"]},
                                   {"second", Json::parse(test::versioned_document(damage_json({}, 3), 3))["value"]}}
                                  .dump());
        cereal::JSONInputArchive archive(in);
        FilmDamage first, second;
        // Starts as true so that the false expected at the end proves the second record was really
        // read.
        second.enabled = true;
        ASSERT_NO_THROW(archive(cereal::make_nvp("first", first), cereal::make_nvp("second", second)));
        EXPECT_FALSE(first.period_jitter);
        EXPECT_TRUE(first.freeze);
        ASSERT_EQ(first.damage_types().size(), 1u);
        EXPECT_EQ(first.damage_types()[0].amount.value, 7);
        EXPECT_TRUE(second.period_jitter) << "the next record is read as it stands";
        EXPECT_FALSE(second.enabled);
    }
}

// The record is read twice: two stored entries fill an empty list, then an empty stored list
// clears those two. Entries are neither appended nor left over.
TEST(Reading, DamageListTakesTheStoredLength)
{
    const Json two = damage_json({patch("dust", 1), patch("hairs", 2)}, 3);

    FilmDamage grows;
    read_json(test::versioned_document(two, 3), grows);
    ASSERT_EQ(grows.damage_types().size(), 2u);
    EXPECT_EQ(grows.damage_types()[1].id, "hairs");
    EXPECT_EQ(grows.damage_types()[1].amount_scale, 1.0f) << "new entries start from the defaults";

    read_json(test::versioned_document(damage_json({}, 3), 3), grows);
    EXPECT_TRUE(grows.damage_types().empty());
}

TEST(Reading, CatalogueCarriesVersionsAndToleratesMissingPeriodJitter)
{
    // The item, record and patch versions are stored on their first objects only.
    const std::string catalogue = R"({
        "dirt": {
            "cereal_class_version": 3, "name": "damage", "group_name": "dirt", "revision": 2, "default_id": "light",
            "profiles": [
                {"cereal_class_version": 3, "name": "Light", "id": "light",
                 "profile": {"cereal_class_version": 1, "enabled": true,
                             "opacity": {"value": 50, "min": 0, "max": 100},
                             "chromaticity": {"value": 100, "min": 0, "max": 100},
                             "total_amount": {"value": 10, "min": -50, "max": 50},
                             "period": 2, "length": 48, "damage_types": []}},
                {"name": "Heavy", "id": "heavy",
                 "profile": {"enabled": true, "period_jitter": true,
                             "opacity": {"value": 90, "min": 0, "max": 100},
                             "chromaticity": {"value": 100, "min": 0, "max": 100},
                             "total_amount": {"value": 40, "min": -50, "max": 50},
                             "period": 1, "length": 24, "damage_types": [
                                 {"cereal_class_version": 2, "enabled": true, "id": "dust", "name": "Dust",
                                  "amount": {"value": 64, "min": 0, "max": 128},
                                  "opacity": {"value": 100, "min": 0, "max": 100},
                                  "scale": {"value": 50, "min": 0, "max": 100},
                                  "size_balance": {"value": 50, "min": 0, "max": 100},
                                  "negative_balance": {"value": 0, "min": 0, "max": 100},
                                  "chromaticity": {"value": 100, "min": 0, "max": 100}}]}},
                {"name": "Heavy again", "id": "heavy",
                 "profile": {"enabled": false,
                             "opacity": {"value": 10, "min": 0, "max": 100},
                             "chromaticity": {"value": 100, "min": 0, "max": 100},
                             "total_amount": {"value": 0, "min": -50, "max": 50},
                             "period": 1, "length": 24, "damage_types": []}}
            ]
        }
    })";
    std::istringstream in(catalogue);
    cereal::JSONInputArchive archive(in);
    FilmDamageProfileList list;
    // Cereal remembers a class version per archive once it has read it. The second and third items
    // are therefore read as version 3 and their profiles as version 1, though they state no
    // version.
    archive(cereal::make_nvp("dirt", list));

    ASSERT_EQ(list.profiles.size(), 3u);
    EXPECT_EQ(list.revision, 2);
    EXPECT_FALSE(list.profiles[0].profile.period_jitter) << "missing key, tolerated";
    EXPECT_EQ(list.profiles[0].profile.length, 48);
    // The tolerance applies only where the key is missing; the second profile stores true and
    // keeps it.
    EXPECT_TRUE(list.profiles[1].profile.period_jitter);
    ASSERT_EQ(list.profiles[1].profile.damage_types().size(), 1u);
    EXPECT_EQ(list.profiles[1].profile.damage_types()[0].amount.value, 64);

    const auto found = list.find("heavy");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "Heavy again") << "of two items with one id, the last is found";
    const auto missing = list.find("nope");
    ASSERT_FALSE(missing.has_value());
    // An unknown id comes back as an error value with code 602, not as an exception.
    EXPECT_EQ(missing.error().code.value(), 602);
}
