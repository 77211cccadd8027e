// The catalogue reader: the strict gate in front of cereal, the reading of one list and the repository.
#include "vantelor/ofx/profile_repository.h"

#include <vantelor/states/profile_catalogue.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vantelor::ofx {
namespace {

using states::HalationProfileList;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A halation record of a class version, with or without the version-2 member.
std::string record(int version, bool smoothness, float power = 40)
{
    std::string text = "{";
    // Version 0 leaves the tag out altogether. cereal looks for a class version only at the first
    // object of a type in an archive, so later records must come without one.
    if (version)
        text += "\"cereal_class_version\": " + std::to_string(version) + ", ";
    // std::to_string prints a float with six decimals, so a power of 40 stands in the text as
    // 40.000000.
    text += R"("enabled": true, "basic_size": 1080, "mask_view": {"mode": false, "level": 1},
        "exposure": {"threshold": {"value": 80, "min": 0, "max": 100}, "low": {"value": 5, "min": 0, "max": 100},
                     "high": {"value": 75, "min": 0, "max": 100}},
        "local_diffusion": {"value": 20, "min": 0, "max": 100}, "hue": {"value": 50, "min": 0, "max": 100},
        "power": {"value": )" +
            std::to_string(power) + R"(, "min": 0, "max": 100},
        "blue_compensation": {"value": 0, "min": 0, "max": 100}, "global_diffusion": {"value": 15, "min": 0, "max": 100},
        "opacity": {"value": 80, "min": 0, "max": 100})";
    // Independent of the version, so that a test can build a mismatch, such as a version 3 record
    // that lacks the member.
    if (smoothness)
        text += R"(, "smoothness": {"value": 33, "min": 0, "max": 100})";
    return text + "}";
}

// The item carries a class version of its own, apart from that of the record nested in it as its
// profile; `versioned` governs the item's tag alone.
std::string item(const std::string& id, const std::string& profile, bool versioned)
{
    return std::string("{") + (versioned ? "\"cereal_class_version\": 1, " : "") + "\"name\": \"Item " + id +
           "\", \"id\": \"" + id + "\", \"profile\": " + profile + "}";
}

// The default member is spliced in as it stands, trailing comma included, so an empty string drops
// default_id and still leaves well-formed JSON.
std::string document(const std::string& items, const std::string& default_member = R"("default_id": "b", )")
{
    return R"({"film": {"cereal_class_version": 1, "name": "halation", "group_name": "film", "revision": 4, )" +
           default_member + R"("profiles": [)" + items + "]}}";
}

Error load(HalationProfileList& list, const std::string& text)
{
    std::istringstream in(text);
    return load_profile_list(list, in);
}

TEST(CatalogueReading, ClassVersionsDecideTheMembers)
{
    // Each text is well-formed JSON, so the outcome hangs on the members and version tags. In the
    // fourth row neither tag of item b is present: cereal remembers 1 for the item type and 3 for
    // the record type from item a, and b is read by those.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"version 1 needs no smoothness", document(item("a", record(1, false), true)), true},
        {"version 2 reads smoothness", document(item("a", record(2, true), true)), true},
        {"version 3 without smoothness fails", document(item("a", record(3, false), true)), false},
        {"the second item takes the first one's versions",
         document(item("a", record(3, true), true) + "," + item("b", record(0, true), false)), true},
        {"a first item without its version fails", document(item("a", record(3, true), false)), false},
        {"a missing default_id fails", document(item("a", record(1, false), true), ""), false},
    };
    for (const Case& c : cases) {
        // A fresh list for every case, since a read that fails part-way may leave members behind.
        HalationProfileList list;
        const Error error = load(list, c.text);
        // An Error converts to true when something went wrong, hence the negation on the side
        // compared with `ok`.
        EXPECT_EQ(!error, c.ok) << c.what << ": " << error.message();
        if (!error) {
            EXPECT_EQ(list.revision, 4) << c.what;
        }
    }
}

TEST(CatalogueReading, ValuesAndTheLastOfTwoIds)
{
    HalationProfileList list;
    // Three items with the powers 61, 62 and 63, the first and the last sharing the id "a". Only
    // the first carries class versions, as cereal itself would write them.
    const std::string items = item("a", record(2, true, 61), true) + "," + item("b", record(0, true, 62), false) + "," +
                              item("a", record(0, true, 63), false);
    ASSERT_FALSE(load(list, document(items)));
    // Reading keeps both items named "a"; the duplicate is settled later, by the lookup.
    ASSERT_EQ(list.profiles.size(), 3u);
    EXPECT_EQ(list.default_id, "b");
    EXPECT_EQ(list.profiles[0].profile.smoothness.value, 33);
    EXPECT_EQ(list.profiles[0].profile.exposure.low.value, 5);
    // The text gives value, min and max but no output range, so the 2 must come from the record's
    // own defaults and not from the "max" of 100.
    EXPECT_EQ(list.profiles[0].profile.power.out_max, 2.0f) << "output ranges keep the record's";
    const auto a = list.find("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->profile.power.value, 63) << "of two items with one id, the last is found";
    const auto none = list.find("zzz");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code.value(), 602);
}

// Documents the cereal reader must never see: each is refused with a reason, never read.
TEST(CatalogueGate, RefusesHostileDocuments)
{
    // 64 nested arrays are the deepest text accepted, 65 the first refused. The 300000 levels
    // below would exhaust the stack of a parser that calls itself once per level.
    const std::string deep_ok = std::string(64, '[') + std::string(64, ']');
    const std::string too_deep = std::string(65, '[') + std::string(65, ']');
    const std::string very_deep = std::string(300000, '[') + std::string(300000, ']');
    // Valid JSON, an empty array padded with blanks to two bytes over the limit, so nothing but
    // its size can be the reason to refuse it.
    std::string big = "[" + std::string(max_catalogue_bytes, ' ') + "]";
    // The gate judges JSON and number ranges, not the catalogue's members: bare arrays pass. 1e39
    // fits a double but not a float and is refused, while 0E77 is simply zero. In the UTF-8 case
    // 0xC3 announces a second byte that 0x28 cannot be.
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"64 levels", deep_ok, true},
        {"65 levels", too_deep, false},
        {"300000 levels", very_deep, false},
        {"larger than 16 MB", big, false},
        {"a zero with a large exponent", R"({"a": 0E77})", true},
        {"beyond the float range", R"({"a": 1e39})", false},
        {"beyond the double range", R"({"a": -1e400})", false},
        {"the largest float", R"({"a": 3.4028234e38})", true},
        {"NaN", R"({"a": NaN})", false},
        {"a comment", "{\"a\": 1 /* no */}", false},
        {"a trailing comma", R"({"a": 1,})", false},
        {"ill-formed UTF-8", "{\"a\": \"\xC3\x28\"}", false},
        {"two documents", "{} {}", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const auto result = canonical_catalogue(c.text);
        EXPECT_EQ(result.has_value(), c.accepted) << c.what;
        if (!result) {
            // Every refusal shares one code and one phrase, whatever its cause, so callers can
            // tell it from the 602 of a failed lookup.
            EXPECT_EQ(result.error().code.value(), 400) << c.what;
            EXPECT_NE(result.error().message().find("Catalogue refused"), std::string::npos) << c.what;
        }
    }
}

TEST(CatalogueGate, CanonicalNumbersReadAsWritten)
{
    // Number forms that misled the reader under cereal reach it only as plain floats.
    const std::pair<const char*, float> numbers[] = {{"0E77", 0.0f},
                                                     {"0e38", 0.0f},
                                                     {"0.000000000000000000000000000000000000000000000000e-300", 0.0f},
                                                     {"1e-46", 0.0f},
                                                     {"0.1", 0.1f},
                                                     {"80", 80.0f},
                                                     {"-2.5e1", -25.0f},
                                                     {"1.17549435e-38", 1.17549435e-38f}};
    // Each number takes the whole path: through the gate, then from the canonical text through a
    // cereal archive into a float. 1e-46 lies below half the smallest float above zero and so
    // becomes 0, whereas 1.17549435e-38, the smallest normal float, has to survive.
    for (const auto& [number, expected] : numbers) {
        const auto canonical = canonical_catalogue(std::string(R"({"film": )") + number + "}");
        ASSERT_TRUE(canonical) << number;
        std::istringstream in(*canonical);
        cereal::JSONInputArchive archive(in);
        // No case expects -1, so a read that left the variable untouched would show.
        float value = -1;
        archive(cereal::make_nvp("film", value));
        // Compared exactly: the canonical text must keep enough digits to give back the same
        // float.
        EXPECT_EQ(value, expected) << number << " read from " << *canonical;
    }
}

// A profile repository on disk for the length of one test. The process id and the test's name keep
// tests that run side by side apart. It must be created inside a running test, because
// current_test_info() is null outside one.
struct Folder {
    fs::path root = fs::temp_directory_path() / ("vantelor_catalogue_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { fs::create_directories(root / "halation"); }
    ~Folder() { fs::remove_all(root); }
    // The temporary stream closes at the end of the statement, so the text is on file before write
    // returns; an existing file is replaced, not appended to.
    void write(const char* file, const std::string& text) { std::ofstream(root / "halation" / file) << text; }
};

TEST(CatalogueRepository, MissingBrokenAndFallback)
{
    Folder folder;
    folder.write("index_film.json", document(item("a", record(3, true), true)));
    // Without default_id this is still good JSON: it passes the gate and fails in the cereal
    // reading, unlike the photo catalogue below, which the gate refuses.
    folder.write("index_cinematic_film.json", document(item("c", record(3, true), true), ""));  // fails part-way
    folder.write("index_photo_film.json", "{\"film\": [[[");                                    // not JSON

    const auto lists = read_profile_repository<HalationProfileList>(folder.root.string());
    ASSERT_EQ(lists.size(), 1u) << "broken catalogues are discarded, not kept half read";
    // The map's key is the category: -1 for the general list, 0 for cinematic, 1 for photo.
    EXPECT_EQ(lists.begin()->first, -1);

    // The photo file exists but is broken, and is treated like an absent one: category 1 is
    // answered with the general list's item "a".
    const auto photo = get_profile_list<HalationProfileList>(folder.root.string(), 1);
    ASSERT_TRUE(photo);
    ASSERT_EQ(photo->profiles.size(), 1u);
    EXPECT_EQ(photo->profiles[0].id, "a") << "a missing category falls back to the general list";

    const auto none = get_profile_list<HalationProfileList>((folder.root / "nowhere").string());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code.value(), 602);
    EXPECT_EQ(none.error().message(), "Vantelor error: Could not find profile repository: film");
}

TEST(CatalogueRepository, AFileIsReadAgainWhenItChanges)
{
    // A catalogue caught half written, then finished; then rewritten with other items; then removed.
    Folder folder;
    // Asks the repository anew on each call. A failed lookup gives no ids, so it looks the same
    // here as an empty list.
    const auto ids = [&]() -> Strings {
        const auto list = get_profile_list<HalationProfileList>(folder.root.string());
        Strings found;
        if (list)
            for (const auto& profile : list->profiles)
                found.push_back(profile.id);
        return found;
    };
    EXPECT_EQ(ids(), Strings{}) << "no file yet";
    const std::string whole = document(item("a", record(3, true), true) + ", " + item("b", record(3, true), true));
    folder.write("index_film.json", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(ids(), Strings{}) << "half a file is no list";
    EXPECT_EQ(ids(), Strings{}) << "and stays none while it is unchanged";
    // Every rewrite also changes the file's length, so noticing it need not rest on a time stamp,
    // which two quick writes could share.
    folder.write("index_film.json", whole);
    EXPECT_EQ(ids(), (Strings{"a", "b"}));
    folder.write("index_film.json", document(item("c", record(3, true), true)));
    EXPECT_EQ(ids(), Strings{"c"});
    // A list read earlier must not outlive its file.
    fs::remove(folder.root / "halation" / "index_film.json");
    EXPECT_EQ(ids(), Strings{});
}

TEST(CatalogueRepository, FilePathsByCategory)
{
    EXPECT_EQ(profile_list_path("/p", "halation", "film", -1), "/p/halation/index_film.json");
    EXPECT_EQ(profile_list_path("/p", "halation", "film", 0), "/p/halation/index_cinematic_film.json");
    EXPECT_EQ(profile_list_path("/p", "damage", "dirt", 1), "/p/damage/index_photo_dirt.json");
    // VANTELOR_BUNDLE is a string literal from the build, joined to the path at compile time.
    EXPECT_EQ(default_profiles_folder(), VANTELOR_BUNDLE "/Contents/Resources/profiles");
}

TEST(CatalogueRepository, TheShippedHalationCatalogues)
{
    const auto lists = read_profile_repository<HalationProfileList>(default_profiles_folder());
    // Broken catalogues are left out of the map, so a count of three also says that no shipped one
    // failed to read.
    ASSERT_EQ(lists.size(), 3u);
    for (const auto& [category, list] : lists) {
        EXPECT_FALSE(list.default_id.empty());
        // The reader accepts a default_id that names no item, as the documents above with "b" as
        // default and item "a" alone show, so the shipped data is checked here.
        EXPECT_TRUE(list.find(list.default_id)) << "the default names an item";
        EXPECT_GE(list.profiles.size(), 3u);
        for (const auto& profile : list.profiles) {
            EXPECT_FALSE(profile.name.empty());
            EXPECT_TRUE(profile.profile.enabled) << profile.id;
            EXPECT_LE(profile.profile.exposure.low.value, profile.profile.exposure.high.value) << profile.id;
        }
    }
}

}  // namespace
}  // namespace vantelor::ofx
