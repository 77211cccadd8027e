// The catalogue records of the profile databases and their JSON forms.

#include <vantelor/profiles/profile_records.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace vantelor;
using nlohmann::json;

namespace {

// Leaves out members such as local_path and expand_mode so that their defaults can be observed.
// Each call returns a new object, which lets a test alter its copy without touching the others.
json required_members()
{
    return {{"id", "film-a"}, {"author", "a"}, {"caption", "Film A"}, {"maintainer", "m"},
            {"revision", 3},  {"url", "u"},    {"file_size", 10},     {"datetime", 99}};
}

}  // namespace

TEST(ProfileRecords, ProfileRecordRoundTripsEveryField)
{
    ProfileRecord record;
    record.id = "kodak-ish";
    record.url = "https://example.invalid/p";
    // 2^40 does not fit in 32 bits; a size narrowed on the way would come back as 0.
    record.file_size = 1ull << 40;
    // Negative values here and in updated_at show that the sign survives both encodings.
    record.revision = -7;
    record.updated_at = -5;
    record.local_path = "/LUTs/film/a.xmp";
    record.caption = "Caption é";
    record.description = "d";
    record.author = "au";
    record.maintainer = "ma";
    record.tags = "t1,t2";
    record.is_published = true;
    // Both switches default to true, so false is the value that reveals a member lost on the way.
    record.is_photo_enabled = false;
    record.is_video_enabled = false;
    // Above 2147483647, the largest signed 32-bit value, so the count has to travel as unsigned.
    record.download_count = 4000000000u;
    record.datetime = 1700000000;
    record.ISO_index = 800;
    record.expand_mode = 2;
    // 0.25 is exact in binary and compares equal after passing through the double that JSON
    // numbers use.
    record.expand_impact = 0.25f;
    record.color_type = 3;
    record.film_type = -1;
    record.exports = {5, 6};
    const json object = record;
    EXPECT_EQ(ProfileRecord(object), record);
    // The binary form picks its own number encodings by value, so it is checked separately from
    // the plain JSON object.
    EXPECT_EQ(ProfileRecord(json::from_msgpack(json::to_msgpack(object))), record);
}

TEST(ProfileRecords, DefaultProfileRecordIsWrittenWholeInKeyOrder)
{
    const json object = ProfileRecord();
    EXPECT_EQ(object.at("expand_mode"), -1);
    EXPECT_EQ(object.at("is_photo_enabled"), true);
    EXPECT_EQ(object.at("is_video_enabled"), true);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(object.at("exports"), (json{{"count", 0}, {"files", 0}}));
    // The JSON library compares numbers across kinds, so a signed 0 would equal an unsigned one;
    // the kind has to be asked for explicitly.
    EXPECT_TRUE(object.at("file_size").is_number_unsigned());
    EXPECT_TRUE(object.at("expand_impact").is_number_float());
    // Counts top-level members, so exports is one of the 22 although it holds two numbers.
    EXPECT_EQ(object.size(), 22u);
    std::string previous;
    // The empty start value sorts before the first key, and the strict comparison rejects a
    // repeated key as well as a wrong order.
    for (const auto& [key, value] : object.items()) {
        EXPECT_LT(previous, key);
        previous = key;
    }
}

TEST(ProfileRecords, OptionalMembersKeepTheirDefaults)
{
    const ProfileRecord record(required_members());
    EXPECT_EQ(record.local_path, "");
    EXPECT_EQ(record.expand_mode, -1);
    EXPECT_EQ(record.expand_impact, 0.0f);
    EXPECT_TRUE(record.is_video_enabled);
    EXPECT_EQ(record.revision, 3);
    EXPECT_EQ(record.datetime, 99);
}

TEST(ProfileRecords, DecodingErrors)
{
    const struct {
        const char* what;
        json change;  // merged into the required members; null values remove a member
        // In that library 403 reports a key that was not found and 302 a value of the wrong type.
        int id;       // the JSON library's error id
    } cases[] = {
        {"missing datetime", {{"datetime", nullptr}}, 403},
        {"missing id", {{"id", nullptr}}, 403},
        {"published as a number", {{"is_published", 1}}, 302},
        {"caption as a number", {{"caption", 5}}, 302},
        {"revision as a string", {{"revision", "3"}}, 302},
        {"half an exports object", {{"exports", {{"count", 1}}}}, 403},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case, so that one case's removed or changed member does not carry over
        // to the next.
        json object = required_members();
        // The required members have no exports, so the last case's patch creates the object with
        // count alone, and decoding then fails on the absent files.
        object.merge_patch(c.change);
        try {
            ProfileRecord record(object);
            // Reached only when no exception was thrown. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what << " decoded";
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, c.id) << c.what << ": " << e.what();
        }
    }
}

TEST(ProfileRecords, NumbersConvertAsTheJsonLibraryDoes)
{
    json object = required_members();
    // Decoding to an integer drops the fraction instead of rounding: 7.9 becomes 7, not 8.
    object["revision"] = 7.9;
    object["ISO_index"] = 3.0;
    // Has to be a real boolean: numbers convert among themselves, but the cases above show that 1
    // is refused here with error 302.
    object["is_published"] = true;
    object["unknown_member"] = "ignored";
    const ProfileRecord record(object);
    EXPECT_EQ(record.revision, 7);
    EXPECT_EQ(record.ISO_index, 3u);
    EXPECT_TRUE(record.is_published);
}

TEST(ProfileRecords, CameraRecordsFromEmptyObjectsHoldTheirDefaults)
{
    // Unlike ProfileRecord, which throws when id or datetime is absent, the camera types accept an
    // object with no members at all.
    const CameraProfileRecord profile{json::object()};
    EXPECT_EQ(profile, CameraProfileRecord());
    EXPECT_TRUE(profile.is_photo_enabled);
    EXPECT_TRUE(profile.is_video_enabled);
    EXPECT_FALSE(profile.is_published);
    EXPECT_EQ(CameraCatalogItem(json::object()), CameraCatalogItem());
    EXPECT_EQ(CameraModelItem(json::object()), CameraModelItem());
}

TEST(ProfileRecords, CameraRecordReadsItsOwnMembersOnly)
{
    // The two "not read" strings stand under names that ProfileRecord uses for numbers. Decoding
    // either as a number would throw a type error and fail the test.
    const CameraProfileRecord profile{json{{"id", "c1"},
                                           {"vendor_id", "v"},
                                           {"model_id", "m"},
                                           {"format_id", "f"},
                                           {"revision", 2},
                                           {"download_count", "not read"},
                                           {"datetime", "not read"}}};
    EXPECT_EQ(profile.id, "c1");
    EXPECT_EQ(profile.vendor_id, "v");
    EXPECT_EQ(profile.model_id, "m");
    EXPECT_EQ(profile.format_id, "f");
    EXPECT_EQ(profile.revision, 2);
}

TEST(ProfileRecords, VendorAndModelRoundTrip)
{
    CameraModelItem model;
    model.id = "m1";
    model.name = "Model";
    model.caption = "c";
    model.description = "d";
    model.formats = {"raw", "log"};
    model.vendor_id = "v1";
    EXPECT_EQ(CameraModelItem(json(model)), model);
    // Converting to the catalogue type cuts the model down to that type's own members, which is
    // why the JSON below must lack the formats.
    const CameraCatalogItem vendor = model;
    EXPECT_EQ(CameraCatalogItem(json(vendor)), vendor);
    EXPECT_FALSE(json(vendor).contains("formats"));
}
