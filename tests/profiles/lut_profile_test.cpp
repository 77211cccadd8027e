// Single- and multi-LUT XMP profile files and their disk cache, on packets made here.

#include "file_time_step.h"
#include "scratch_folder.h"
#include "xmp_fixture.h"

#include <vantelor/platform/string_hash.h>
#include <vantelor/profiles/clut_profile.h>
#include <vantelor/profiles/file_identity.h>
#include <vantelor/profiles/multilut_profile.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

using namespace vantelor;
using vantelor::test::ScratchFolder;
using vantelor::test::XmpFixture;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

// Keys are built by plain concatenation: this prefix plus an attribute name such as "nsid" gives a
// whole property key.
const std::string attr = "Xmp.Vantelor.multilutAttributes.undo[1]/rdf:";
const std::string clut_attr = "Xmp.Vantelor.clutAttributes.undo[1]/rdf:";
// Ends with the bracket open, so a test appends the item number and "]". XMP counts array items
// from 1, which is why the item for luts[0] is found under lut_key + "1]".
const std::string lut_key = "Xmp.Vantelor.multilutClutList.undo[1]/rdf:clutList[";

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller goes on. An existing file is truncated and rewritten in place, and
// a failed open or write is not reported.
void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a missing ".meta" shows up as a JSON
// parse error or a failed comparison in the caller.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Each byte is seed + 7 * index, cut to 8 bits: seed 3 gives 3, 10, 17 and so on up to 255 at
// index 36, then 262 wraps to 6. Tables made with different seeds differ at each index, so a test
// can tell tables of the same length apart by content.
Bytes lut_bytes(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Directory iteration has no fixed order, so the names go into a set to be compared as a whole.
// Subfolders are listed as well but not entered; a leftover temporary file would therefore make a
// comparison fail.
std::set<std::string> files_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder for one test case, with the profile's path and an empty cache folder. The profile file
// itself is not created; a test writes it, or leaves it out to get a missing file. The member
// folder has to stay first, because the initialisers of the two paths use it.
struct Files {
    ScratchFolder folder;
    std::string profile = folder / "profile.xmp";
    std::string cache = folder / "cache";
    Files() { fs::create_directory(cache); }
    // Rebuilds the name the loader is expected to give an entry: the cache folder, the kind
    // ("clut" or "multilut"), and the hash of the profile's path exactly as it is passed to the
    // loader. The extension is left for the caller to add.
    std::string stem(const char* kind) const { return cache + "/" + kind + "_" + std::to_string(string_hash(profile)); }
};

/// Changes the text of every property in a cache entry's ".meta" file, so that a load shows whether the
/// entry answered.
void mark_cached_properties(const std::string& stem)
{
    // An entry must exist already, since parse throws on the empty text of a missing file. Keys,
    // types, hashes and payload files stay as they were, so the loader still accepts the entry and
    // hands out the changed text.
    nlohmann::json meta = nlohmann::json::parse(read_file(stem + ".meta"));
    for (nlohmann::json& property : meta.at("meta"))
        property["value"] = "cached";
    write_file(stem + ".meta", meta.dump());
}

/// Rewrites a cache entry's ".meta" file with a change.
void patch_meta(const std::string& stem, const std::function<void(nlohmann::json&)>& change)
{
    // The change works on the parsed document and the result is dumped again, so the file remains
    // well-formed JSON and a test damages just the member it names.
    nlohmann::json meta = nlohmann::json::parse(read_file(stem + ".meta"));
    change(meta);
    write_file(stem + ".meta", meta.dump());
}

/// A packet with `count` attributes.
std::string packet_with_attributes(std::size_t count)
{
    // The attributes are named a0, a1 and so on up to count - 1, so a test can look up the last
    // one to see that the whole list was read.
    XmpFixture fixture;
    for (std::size_t i = 0; i < count; ++i)
        fixture.attributes.emplace_back("a" + std::to_string(i), "1");
    return fixture.packet();
}

// Differs from the multi-LUT packet in the name of the attribute list. The tables go into the same
// list in both kinds, which is why the single-LUT tests look them up with lut_key too.
XmpFixture single_lut_fixture(const Bytes& lut)
{
    XmpFixture fixture;
    fixture.attribute_list = "clutAttributes.undo";
    fixture.attributes = {{"nsid", "cam-1"}, {"nscaption", "Camera One"}};
    fixture.luts = {test::base64_encode(lut)};
    return fixture;
}

// The mode and the impact are stored as text, as XMP holds them; the tests expect 2 and 0.5 back
// from the accessors, which convert on each call.
XmpFixture multi_lut_fixture(const std::vector<Bytes>& luts)
{
    XmpFixture fixture;
    fixture.attributes = {{"nsid", "film-1"}, {"nsexpandBlendingMode", "2"}, {"nsexpandImpact", "0.5"}};
    for (const Bytes& lut : luts)
        fixture.luts.push_back(test::base64_encode(lut));
    return fixture;
}

}  // namespace

// Follows one profile through a cold load, the files this leaves in the cache, and a warm load.
// The payload and properties of the first load are the reference for the rest.
TEST(ClutProfile, LoadsThePayloadWritesTheCacheAndAnswersFromIt)
{
    Files files;
    const Bytes lut = lut_bytes(1000, 3);
    write_file(files.profile, single_lut_fixture(lut).packet());

    const auto first = load_clut_profile(files.profile, files.cache);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->payload, lut);
    EXPECT_EQ(first->path, files.profile);
    EXPECT_EQ(first->properties.at(clut_attr + "nsid").text, "cam-1");
    EXPECT_EQ(first->properties.at(clut_attr + "nscaption").type_id, XmpValue::plain_text);
    // The table's base64 text is taken out of the properties once it is decoded into the payload,
    // while the qualifier of the same item stays.
    EXPECT_FALSE(first->properties.contains(lut_key + "1]"));
    EXPECT_EQ(first->properties.at(lut_key + "1]/?Vantelor:format").text, "png");

    const std::string stem = files.stem("clut");
    const std::string stem_name = fs::path(stem).filename().string();
    // The exact set is compared, so a temporary file left behind by the write would fail here too.
    EXPECT_EQ(files_in(files.cache), (std::set<std::string>{stem_name + ".meta", stem_name + ".clut"}));
    EXPECT_EQ(bytes_of(read_file(stem + ".clut")), lut);
    const nlohmann::json meta = nlohmann::json::parse(read_file(stem + ".meta"));
    // The ".meta" file lists the properties in the order of the record's container, one object for
    // each, so the first object must match the first property.
    EXPECT_EQ(meta.at("meta").size(), first->properties.size());
    EXPECT_EQ(meta.at("meta").front(), (nlohmann::json{{"key", first->properties.begin()->first},
                                                       {"type_id", 65541},
                                                       {"value", first->properties.begin()->second.text}}));
    EXPECT_EQ(read_file(stem + ".meta"), meta.dump());  // no white space

    // The entry answers while the profile file is unchanged: its content is not read again.
    mark_cached_properties(stem);
    const auto second = load_clut_profile(files.profile, files.cache);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->payload, lut);
    // Equal sizes together with the lookup of each key below show that the key set came back
    // unchanged, although the texts were all replaced.
    ASSERT_EQ(second->properties.size(), first->properties.size());
    for (const auto& [key, value] : second->properties) {
        EXPECT_TRUE(first->properties.contains(key)) << key;
        EXPECT_EQ(value, (XmpValue{XmpValue::plain_text, "cached"})) << key;
    }
}

// The two tables have different lengths, 12 and 13 bytes, so taking the wrong item or joining both
// would show. The second item keeps its base64 text as a property, and the empty cache argument
// turns caching off.
TEST(ClutProfile, OnlyTheFirstLutItemIsThePayload)
{
    Files files;
    XmpFixture fixture = single_lut_fixture(lut_bytes(12, 1));
    fixture.luts.push_back(test::base64_encode(lut_bytes(13, 2)));
    write_file(files.profile, fixture.packet());
    const auto record = load_clut_profile(files.profile, "");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->payload, lut_bytes(12, 1));
    EXPECT_EQ(record->properties.at(lut_key + "2]").text, fixture.luts[1]);
}

// Twelve items are stored, of which three become payloads. Three loads follow: one from the
// profile file, one to compare a full round trip through the cache, and one after marking the
// entry to prove where the answer came from.
TEST(MultilutProfile, LoadsThePayloadsWritesTheCacheAndAnswersFromIt)
{
    Files files;
    std::vector<Bytes> luts{lut_bytes(300, 1), lut_bytes(301, 2), lut_bytes(302, 3)};
    // Adds nine short tables to the three above, to reach item numbers with two digits. Items 10
    // to 12 begin with the same digit as item 1, so a loader that compared just the start of the
    // key would take them for the first table.
    for (std::uint8_t i = 4; i <= 12; ++i)
        luts.push_back(lut_bytes(5, i));
    write_file(files.profile, multi_lut_fixture(luts).packet());

    const auto first = load_multilut_profile(files.profile, files.cache, true);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_EQ(first->payloads.size(), 3u);  // the fourth item on, "clutList[10]" included, stay properties
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first->payloads[i], luts[i]);
    // Item numbers start at 1 and the vector at 0, so item 10 is luts[9].
    for (std::size_t digit : {4u, 10u, 12u})
        EXPECT_EQ(first->properties.at(lut_key + std::to_string(digit) + "]").text,
                  test::base64_encode(luts[digit - 1]));
    EXPECT_EQ(first->expand_blending_mode(), 2);
    EXPECT_FLOAT_EQ(first->expand_impact(), 0.5f);
    EXPECT_EQ(first->get_id(), "film-1");

    const std::string stem = files.stem("multilut");
    const std::string name = fs::path(stem).filename().string();
    EXPECT_EQ(files_in(files.cache),
              (std::set<std::string>{name + ".meta", name + ".clut0", name + ".clut1", name + ".clut2"}));
    const std::string meta_text = read_file(stem + ".meta");
    // Calling rfind with position 0 tests whether the text starts with the pattern. The JSON
    // library sorts object members by name, so lut_count comes before meta, and the further
    // members payload_hashes and text_hash come after it.
    EXPECT_EQ(meta_text.rfind("{\"lut_count\":3,\"meta\":[", 0), 0u) << meta_text;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes_of(read_file(stem + ".clut" + std::to_string(i))), luts[i]);

    // This load has to equal the first one in full, so it is made before the entry is marked;
    // marking replaces the texts and would break the comparison of the properties.
    const auto second = load_multilut_profile(files.profile, files.cache, true);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->payloads, first->payloads);
    EXPECT_EQ(second->properties, first->properties);
    EXPECT_EQ(second->expand_blending_mode(), 2);  // converted from plain text as well
    EXPECT_FLOAT_EQ(second->expand_impact(), 0.5f);
    mark_cached_properties(stem);
    const auto third = load_multilut_profile(files.profile, files.cache, true);
    ASSERT_TRUE(third) << third.error().message();
    EXPECT_EQ(third->payloads, first->payloads);
    // The id comes from the nsid property, which is "film-1" in the profile file and "cached" in
    // the marked entry.
    EXPECT_EQ(third->get_id(), "cached") << "answered from the entry";
}

// Called with the path alone, the loader leaves the tables as base64 text among the properties and
// returns no payloads. The other tests pass true as the third argument to have them decoded.
TEST(MultilutProfile, AttributesOnlyFormNeitherDecodesNorCaches)
{
    Files files;
    const XmpFixture fixture = multi_lut_fixture({lut_bytes(30, 1), lut_bytes(31, 2)});
    write_file(files.profile, fixture.packet());
    const auto record = load_multilut_profile(files.profile);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_TRUE(record->payloads.empty());
    EXPECT_EQ(record->properties.at(lut_key + "1]").text, fixture.luts[0]);
    EXPECT_EQ(record->properties.at(lut_key + "2]").text, fixture.luts[1]);
    EXPECT_TRUE(fs::is_empty(files.cache));
}

// Works on records filled by hand, without a file. An absent blending mode reads as 0 and an
// absent impact as 1, whereas an absent property asked for by name gives no value.
TEST(MultilutProfile, AttributeDefaultsAndIds)
{
    MultilutProfileData data;
    EXPECT_EQ(data.expand_blending_mode(), 0);
    EXPECT_EQ(data.expand_impact(), 1.0f);
    EXPECT_FALSE(data.get_property("nsid"));

    // The cases pin the order in which an id is chosen: nsid if present, then a caption that is
    // not empty, then the file name. The name starts after the last slash or backslash and loses
    // its last extension, so "C:\profiles\neg.stock.xmp" gives "neg.stock", and a name without a
    // dot is used whole.
    const struct {
        std::string path;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string id;
    } cases[] = {
        {"C:\\profiles\\neg.stock.xmp", {{"nscaption", ""}}, "neg.stock"},
        {"/profiles/neg.xmp", {}, "neg"},
        {"noextension", {}, "noextension"},
        {"/p/a.xmp", {{"nscaption", "Caption"}}, "Caption"},
        {"/p/a.xmp", {{"nsid", ""}, {"nscaption", "Caption"}}, ""},  // an id present wins even when empty
    };
    for (const auto& c : cases) {
        MultilutProfileData record;
        record.path = c.path;
        for (const auto& [name, text] : c.attributes)
            record.properties[attr + name] = XmpValue{XmpValue::plain_text, text};
        EXPECT_EQ(record.get_id(), c.id) << c.path;
    }
}

// The hash covers the profile's path and not the cache folder's, so one hash serves for both
// folders here.
TEST(LutCache, StemIgnoresATrailingSlashAndKeepsABackslash)
{
    Files files;
    write_file(files.profile, single_lut_fixture(lut_bytes(10, 1)).packet());
    const std::string hash = std::to_string(string_hash(files.profile));
    ASSERT_TRUE(load_clut_profile(files.profile, files.cache + "/"));
    EXPECT_TRUE(fs::exists(files.cache + "/clut_" + hash + ".clut"));

    // A folder ending with a backslash gets "/" after it; both separate folders here.
    fs::create_directory(files.folder / "odd");
    // The slash operator binds tighter than the plus, so the backslash is appended to the finished
    // path of the folder.
    ASSERT_TRUE(load_clut_profile(files.profile, files.folder / "odd" + "\\"));
    EXPECT_TRUE(fs::exists(files.folder / "odd" + "/clut_" + hash + ".meta"));
}

// The scratch folder is listed too, not just the cache folder, because an empty folder name joined
// with a file name could otherwise put an entry somewhere else.
TEST(LutCache, NoCacheFolderMeansNoCacheFiles)
{
    Files files;
    write_file(files.profile, multi_lut_fixture({lut_bytes(10, 1)}).packet());
    ASSERT_TRUE(load_multilut_profile(files.profile, "", true));
    EXPECT_EQ(files_in(files.folder.path()), (std::set<std::string>{"profile.xmp", "cache"}));
    EXPECT_TRUE(fs::is_empty(files.cache));
}

// A damaged cache entry never breaks a profile: the loader reads the profile file and rewrites the entry.
TEST(LutCache, DamagedEntriesFallBackToTheProfileFile)
{
    // Each case harms one part of a good entry holding two tables, given the entry's stem. The
    // expected outcome is the same for all of them: the load succeeds with the profile file's own
    // data.
    const struct {
        const char* what;
        std::function<void(const std::string& stem)> damage;
        bool rewritten = true;  // false: a folder stands where the entry goes, so it cannot be rewritten
    } cases[] = {
        {"meta not JSON", [](const std::string& s) { write_file(s + ".meta", "{\"lut_count\":2,"); }},
        {"meta empty object", [](const std::string& s) { write_file(s + ".meta", "{}"); }},
        {"meta as an array", [](const std::string& s) { write_file(s + ".meta", "[1,2]"); }},
        {"meta without lut_count", [](const std::string& s) { patch_meta(s, [](auto& m) { m.erase("lut_count"); }); }},
        {"meta without text hash", [](const std::string& s) { patch_meta(s, [](auto& m) { m.erase("text_hash"); }); }},
        {"meta of another text", [](const std::string& s) { patch_meta(s, [](auto& m) { m["text_hash"] = 1u; }); }},
        {"meta without hashes",
         [](const std::string& s) { patch_meta(s, [](auto& m) { m.erase("payload_hashes"); }); }},
        {"key not a string", [](const std::string& s) { patch_meta(s, [](auto& m) { m["meta"][0]["key"] = 1; }); }},
        {"negative lut_count", [](const std::string& s) { patch_meta(s, [](auto& m) { m["lut_count"] = -1; }); }},
        {"huge lut_count",
         [](const std::string& s) { patch_meta(s, [](auto& m) { m["lut_count"] = 18446744073709551615ull; }); }},
        {"lut_count beyond the files",
         [](const std::string& s) { patch_meta(s, [](auto& m) { m["lut_count"] = 3; }); }},
        {"zero lut_count", [](const std::string& s) { patch_meta(s, [](auto& m) { m["lut_count"] = 0; }); }},
        // What a load racing with another load's write of the entry, for another version of the file, reads.
        {"payload of another write", [](const std::string& s) { write_file(s + ".clut1", std::string(41, 'x')); }},
        {"payload cut short", [](const std::string& s) { fs::resize_file(s + ".clut0", 20); }},
        {"payload file missing", [](const std::string& s) { fs::remove(s + ".clut1"); }},
        {"payload file empty", [](const std::string& s) { write_file(s + ".clut0", ""); }},
        {"payload file a folder",
         [](const std::string& s) {
             // A folder cannot be created under a name a file still holds, so the payload file has
             // to go first.
             fs::remove(s + ".clut0");
             fs::create_directory(s + ".clut0");
         },
         false},
        {"meta a folder",
         [](const std::string& s) {
             fs::remove(s + ".meta");
             fs::create_directory(s + ".meta");
         },
         false},
    };
    // The lengths matter to the cases above. The foreign payload is 41 bytes long, just like the
    // second table, so its size does not give it away and its content has to be checked against
    // the stored hash. Cutting the first table to 20 bytes does change the size, and a lut_count
    // of 3 asks for one file more than the two tables have.
    const std::vector<Bytes> luts{lut_bytes(40, 1), lut_bytes(41, 2)};
    for (const auto& c : cases) {
        // A new folder for each case, so that damage from one case, such as a folder in place of a
        // file, does not reach the next.
        Files files;
        write_file(files.profile, multi_lut_fixture(luts).packet());
        const auto original = load_multilut_profile(files.profile, files.cache, true);
        ASSERT_TRUE(original);
        const std::string stem = files.stem("multilut");
        // Taken before the damage. The comparison at the end of the loop expects the same bytes
        // again, so writing an entry twice from one unchanged profile file has to give identical
        // text.
        const std::string good_meta = read_file(stem + ".meta");
        c.damage(stem);

        const auto reloaded = load_multilut_profile(files.profile, files.cache, true);
        ASSERT_TRUE(reloaded) << c.what << ": " << reloaded.error().message();
        EXPECT_EQ(reloaded->payloads, luts) << c.what;
        // Checks that no text from the damaged entry got mixed into the result, even where part of
        // its ".meta" could still be read.
        EXPECT_EQ(reloaded->properties, original->properties) << c.what;
        if (c.rewritten) {
            EXPECT_EQ(read_file(stem + ".meta"), good_meta) << c.what << ": the entry is rewritten";
        }
    }
}

// The three texts fail at different depths: the first does not parse, the second lacks the list of
// properties, and the third has a number where the list should be.
TEST(LutCache, DamagedSingleLutEntryFallsBackToo)
{
    for (const char* meta : {"not json", "{}", "{\"meta\":7}"}) {
        Files files;
        const Bytes lut = lut_bytes(50, 9);
        write_file(files.profile, single_lut_fixture(lut).packet());
        ASSERT_TRUE(load_clut_profile(files.profile, files.cache));
        write_file(files.stem("clut") + ".meta", meta);
        const auto reloaded = load_clut_profile(files.profile, files.cache);
        ASSERT_TRUE(reloaded) << meta;
        EXPECT_EQ(reloaded->payload, lut);
        EXPECT_TRUE(nlohmann::json::parse(read_file(files.stem("clut") + ".meta")).contains("meta"));
        // With the profile file gone as well, the load fails as for a missing file.
        fs::remove(files.profile);
        // The load above has repaired the entry, so it is damaged again; this way neither the
        // entry nor the profile file can answer.
        write_file(files.stem("clut") + ".meta", meta);
        const auto missing = load_clut_profile(files.profile, files.cache);
        ASSERT_FALSE(missing);
        // 602 is the code for a file that could not be opened or found, and 604 the one for a file
        // that could not be parsed. The missing profile has to be reported here, not the damaged
        // entry.
        EXPECT_EQ(missing.error().code.value(), 602);
    }
}

// A cache that cannot be written leaves no partial file and does not fail the read.
TEST(LutCache, FailedCacheWriteLeavesNothingAndTheReadSucceeds)
{
    Files files;
    const std::vector<Bytes> luts{lut_bytes(40, 1), lut_bytes(41, 2)};
    write_file(files.profile, multi_lut_fixture(luts).packet());
    const std::string stem = files.stem("multilut");
    // A file cannot be renamed over a folder, and the child made in it keeps the folder from being
    // removed as an empty one. The first payload can still be put in place, so the write fails
    // halfway.
    fs::create_directory(stem + ".clut1");  // the second payload cannot be put in place
    fs::create_directory(stem + ".clut1/x");

    const auto record = load_multilut_profile(files.profile, files.cache, true);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->payloads, luts);
    const std::string name = fs::path(stem).filename().string();
    EXPECT_EQ(files_in(files.cache), (std::set<std::string>{name + ".clut1"}))
        << "no .meta, no temporaries, and the payload put in place before the failure is removed";
    // Cleaning up after the failed write must not touch what stood there before it.
    EXPECT_TRUE(fs::is_directory(stem + ".clut1"));
}

// An entry answers only for the profile file it was made from: a file rewritten, damaged or deleted
// since is read again (or its failure reported), never the old LUT.
TEST(LutCache, ChangedProfileFileIsReadAgain)
{
    // The packets differ in their base64 text. 60 bytes become 80 characters and 90 bytes become
    // 120, so new_lut changes the file's size, while same_size_lut keeps it and leaves the change
    // to be found by other means.
    const Bytes old_lut = lut_bytes(60, 1), new_lut = lut_bytes(90, 2), same_size_lut = lut_bytes(60, 3);
    const struct {
        const char* what;
        // Applied between two loads, when a good entry for the old table exists. The lambdas
        // capture the tables by reference and are called within this test, while those are alive.
        std::function<void(const std::string& profile)> change;
        int code;  // 0: the load succeeds with `lut`
        Bytes lut;
    } cases[] = {
        {"rewritten", [&](const std::string& p) { write_file(p, multi_lut_fixture({new_lut}).packet()); }, 0, new_lut},
        {"rewritten, same size, later time",
         [&](const std::string& p) {
             // Read before the write, which would set a new time. The two seconds added to it make
             // the times differ even where the file system stores whole seconds.
             const auto time = fs::last_write_time(p);
             write_file(p, multi_lut_fixture({same_size_lut}).packet());
             fs::last_write_time(p, time + std::chrono::seconds(2));
         },
         0, same_size_lut},
        {"rewritten in place, same size, times set back",
         [&](const std::string& p) {
             const auto time = fs::last_write_time(p);
             write_file(p, multi_lut_fixture({same_size_lut}).packet());
             // Size and modification time now both equal those of the old file, so a check resting
             // on these two alone would serve the old table.
             fs::last_write_time(p, time);
         },
         0, same_size_lut},
        {"replaced by a file of the same size and time",
         [&](const std::string& p) {
             const auto time = fs::last_write_time(p);
             write_file(p + ".new", multi_lut_fixture({same_size_lut}).packet());
             // The time is set on the new file before it is moved, and a rename keeps it. The path
             // then names another file whose size and modification time match the old one.
             fs::last_write_time(p + ".new", time);
             fs::rename(p + ".new", p);
         },
         0, same_size_lut},
        {"damaged", [](const std::string& p) { write_file(p, "<x:xmpmeta"); }, 604, {}},
        {"deleted", [](const std::string& p) { fs::remove(p); }, 602, {}},
    };
    for (const auto& c : cases) {
        Files files;
        write_file(files.profile, multi_lut_fixture({old_lut}).packet());
        ASSERT_TRUE(load_multilut_profile(files.profile, files.cache, true));
        c.change(files.profile);
        const auto reloaded = load_multilut_profile(files.profile, files.cache, true);
        // A failing load has no payload to compare, so the loop goes on to the next case. Both
        // failures have to come through although a good entry for the old file is still in the
        // cache.
        if (c.code) {
            ASSERT_FALSE(reloaded) << c.what;
            EXPECT_EQ(reloaded.error().code.value(), c.code) << c.what;
            continue;
        }
        ASSERT_TRUE(reloaded) << c.what << ": " << reloaded.error().message();
        EXPECT_EQ(reloaded->payloads, std::vector<Bytes>{c.lut}) << c.what;
        const auto again = load_multilut_profile(files.profile, files.cache, true);  // from the rewritten entry
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ(again->payloads, std::vector<Bytes>{c.lut}) << c.what;
    }
    // The single-LUT cache follows the same rule.
    Files files;
    write_file(files.profile, single_lut_fixture(old_lut).packet());
    ASSERT_TRUE(load_clut_profile(files.profile, files.cache));
    write_file(files.profile, single_lut_fixture(new_lut).packet());
    // The tables are 60 and 90 bytes long, so getting the old one from the cache would fail the
    // comparison by length already.
    EXPECT_EQ(load_clut_profile(files.profile, files.cache)->payload, new_lut);
    fs::remove(files.profile);
    EXPECT_EQ(load_clut_profile(files.profile, files.cache).error().code.value(), 602);
}

// On a file system whose times move in coarse steps, a rewrite of the same size within the step of the
// previous write keeps the file's identity: the next load still serves the new tables, from the profile
// file and then from the entry it made.
TEST(LutCache, RewriteWithinATimestampStepIsReadAgain)
{
    // Stays alive for the whole test, so that the loads and the identities compared here work with
    // the same step of ten seconds.
    const test::ScopedFileTimeStep step(std::chrono::seconds(10));
    // Both are 60 bytes long, so the two packets have the same size and a rewrite within one step
    // changes nothing in the file's identity.
    const Bytes old_lut = lut_bytes(60, 1), new_lut = lut_bytes(60, 3);
    // The loop has no condition of its own: it ends with the break after a full pass or with a
    // failed assertion. Attempts 0 to 2 may be repeated, and a fourth one that also crosses a step
    // fails the test.
    for (int attempt = 0;; ++attempt) {
        Files files;
        write_file(files.profile, multi_lut_fixture({old_lut}).packet());
        const auto before = file_identity(files.profile);
        ASSERT_TRUE(load_multilut_profile(files.profile, files.cache, true));
        write_file(files.profile, multi_lut_fixture({new_lut}).packet());
        // A changed identity means that the two writes fell into different steps, which is the
        // ordinary case tested elsewhere. The attempt is dropped and made again in a new folder.
        if (file_identity(files.profile) != before) {
            ASSERT_LT(attempt, 3) << "the rewrites keep crossing a step";
            continue;
        }
        const auto reloaded = load_multilut_profile(files.profile, files.cache, true);
        ASSERT_TRUE(reloaded) << reloaded.error().message();
        EXPECT_EQ(reloaded->payloads, std::vector<Bytes>{new_lut});
        // Marking is done after the reload, so "cached" below shows that the reload stored an
        // entry for the new table and that the loader accepts it.
        mark_cached_properties(files.stem("multilut"));
        const auto cached = load_multilut_profile(files.profile, files.cache, true);
        ASSERT_TRUE(cached) << cached.error().message();
        EXPECT_EQ(cached->payloads, std::vector<Bytes>{new_lut});
        EXPECT_EQ(cached->get_id(), "cached") << "answered from the entry";
        break;
    }
}

// A file rewritten without pause while it is loaded: a load either reads one whole version or says that
// the file kept changing; it never calls an existing file missing.
TEST(LutProfile, AFileThatKeepsChangingIsSaidToKeepChanging)
{
    Files files;
    // The two versions differ much in length, with tables of about 267,000 and 133,000 base64
    // characters. That makes a write long enough for a load to fall into it, and a change of
    // version visible in the size.
    const std::string versions[] = {multi_lut_fixture({lut_bytes(200000, 1)}).packet(),
                                    multi_lut_fixture({lut_bytes(100000, 2)}).packet()};
    // Written once before the thread starts, so the file exists from the first load on. The writer
    // truncates and refills it but does not delete it, which is why a 602 would be wrong here.
    write_file(files.profile, versions[0]);
    std::atomic<bool> stop = false;
    // The thread uses locals of this test by reference and must be joined before they go. Checks
    // made while it runs are therefore EXPECT ones: a failing ASSERT would return early, and
    // destroying a thread that is not joined ends the program.
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            write_file(files.profile, versions[i % 2]);
    });
    // Loads go on until one meets three changes, for a while: on a busy machine the writer may wait for a
    // processor through thousands of loads.
    int changing = 0;
    // The steady clock is used because setting the system time does not move it. The limit turns a
    // machine on which no load meets three changes into a failed test instead of an endless loop.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (changing == 0 && std::chrono::steady_clock::now() < give_up) {
        const auto record = load_multilut_profile(files.profile, "", true);
        if (record)
            continue;
        const Error& error = record.error();
        EXPECT_NE(error.code.value(), 602) << error.message();
        if (error.message().find("changed while it was read, 3 times running") != std::string::npos)
            ++changing;
        else
            EXPECT_EQ(error.code.value(), 604) << "a version caught half written: " << error.message();
    }
    // The flag has to be set before the join, since the writer runs until it sees it.
    stop = true;
    writer.join();
    EXPECT_GT(changing, 0) << "no load met three changes";
}

// The loader does not create the cache folder it is given: the profile loads as if there were no
// cache, and the folder is still absent afterwards.
TEST(LutCache, UnwritableCacheFolderIsPassedOver)
{
    Files files;
    write_file(files.profile, single_lut_fixture(lut_bytes(20, 1)).packet());
    const std::string missing = files.folder / "no-such-folder";
    const auto record = load_clut_profile(files.profile, missing);
    ASSERT_TRUE(record);
    EXPECT_FALSE(fs::exists(missing));
}

// Each content goes through both loaders, whose messages differ just in the word "clut" or
// "multilut".
TEST(LutProfile, BadInputGivesItsErrorAndWritesNothing)
{
    const struct {
        const char* what;
        // A std::string and not a C string, so that zero bytes can be part of it. The binary case
        // gives its length of 10 for the same reason: without it the text would stop at the first
        // zero, after 8 bytes.
        std::string content;
        int code;
        const char* message;
    } cases[] = {
        {"not XML", "this is not a profile", 604, "could not be parsed"},
        {"unclosed XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF", 604, "could not be parsed"},
        {"zero bytes", "", 604, "could not be parsed"},
        {"white space", " \n\t ", 604, "could not be parsed"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), 604, "could not be parsed"},
        {"too many items", packet_with_attributes(5000), 604,
         "could not be parsed: more than 8192 elements and attributes"},
    };
    for (const auto& c : cases) {
        Files files;
        write_file(files.profile, c.content);
        const auto single = load_clut_profile(files.profile, files.cache);
        ASSERT_FALSE(single) << c.what;
        EXPECT_EQ(single.error().code.value(), c.code) << c.what;
        // The whole message is compared, so nothing may follow the text given in the case, such as
        // a detail from the XML parser.
        EXPECT_EQ(single.error().message(), "Vantelor error: clut xmp file " + files.profile + " " + c.message)
            << c.what;
        const auto multi = load_multilut_profile(files.profile, files.cache, true);
        ASSERT_FALSE(multi) << c.what;
        EXPECT_EQ(multi.error().message(), "Vantelor error: multilut xmp file " + files.profile + " " + c.message)
            << c.what;
        EXPECT_TRUE(fs::is_empty(files.cache)) << c.what;
        // Reading a profile that is refused must leave the file as it was.
        EXPECT_EQ(read_file(files.profile), c.content);
    }
}

TEST(LutProfile, ProfilesWithinTheBoundsLoad)
{
    Files files;
    write_file(files.profile, packet_with_attributes(1000));
    const auto record = load_multilut_profile(files.profile);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->properties.at(attr + "a999").text, "1");

    // The largest profile in use: three 64-point tables, each a 512 x 512 float RGBA image stored without
    // compression (4 MiB and a header).
    const std::size_t table_bytes = 512 * 512 * 16 + 1024;
    const std::vector<Bytes> luts{lut_bytes(table_bytes, 1), lut_bytes(table_bytes, 2), lut_bytes(table_bytes, 3)};
    write_file(files.profile, multi_lut_fixture(luts).packet());
    const auto largest = load_multilut_profile(files.profile, files.cache, true);
    ASSERT_TRUE(largest) << largest.error().message();
    EXPECT_EQ(largest->payloads, luts);
}

TEST(LutProfile, FileBeyondTheSizeBoundIsRefused)
{
    Files files;
    write_file(files.profile, multi_lut_fixture({lut_bytes(10, 1)}).packet());
    // Makes a good entry first, so that the refusal below is shown to hold even when the cache has
    // tables for this path.
    ASSERT_TRUE(load_multilut_profile(files.profile, files.cache, true));
    // 20 << 20 is 20,971,520, the largest size allowed, so the file is one byte over it. The
    // packet at its start stays whole, and the error has to come from the size.
    fs::resize_file(files.profile, (20u << 20) + 1);  // sparse: costs no disk
    // The braced list holds Error objects of its own that live through the loop, while the results
    // they come from are temporaries that end with the list's construction.
    for (const auto& error : {load_clut_profile(files.profile, files.cache).error(),
                              load_multilut_profile(files.profile, files.cache, true).error()}) {
        EXPECT_EQ(error.code.value(), 604);
        EXPECT_NE(error.message().find(files.profile + " could not be parsed: larger than 20971520 bytes"),
                  std::string::npos)
            << error.message();
    }
}

// Separates a value that is absent, which reads as 0, from one that is present but outside the
// 32-bit range, which gives no value. A fraction is cut towards zero, so "2.9" gives 2, and
// leading white space and a plus sign are accepted.
TEST(MultilutProfile, BlendingModeThatDoesNotFitIsRefused)
{
    const struct {
        const char* text;
        // The smallest 32-bit number is written as -2147483647 - 1 in the cases, because
        // 2147483648 does not fit an int and the minus sign is applied to the literal afterwards.
        std::optional<std::int32_t> mode;
    } cases[] = {
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {" +7", 7},
        {"2.9", 2},
        {"-2147483649", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1e20", std::nullopt},
    };
    for (const auto& c : cases) {
        MultilutProfileData record;
        record.properties[attr + "nsexpandBlendingMode"] = XmpValue{XmpValue::plain_text, c.text};
        EXPECT_EQ(record.expand_blending_mode(), c.mode) << c.text;
    }
}

TEST(LutProfile, LutThatIsNotBase64GivesAnEmptyPayloadAndNoCache)
{
    Files files;
    // The empty table is a placeholder: the next statement replaces the list with text that is not
    // base64.
    XmpFixture fixture = single_lut_fixture({});
    fixture.luts = {"!!!!-_-_ ~~~~"};
    write_file(files.profile, fixture.packet());
    const auto single = load_clut_profile(files.profile, files.cache);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->payload.empty());
    // The same packet is turned into the multi-LUT form, so both loaders meet the same undecodable
    // item.
    fixture.attribute_list = "multilutAttributes.undo";
    write_file(files.profile, fixture.packet());
    const auto multi = load_multilut_profile(files.profile, files.cache, true);
    ASSERT_TRUE(multi);
    // The item keeps its place as an empty payload, so the number of payloads still equals the
    // number of items taken. The loader treats an empty payload file as damage, so an entry for
    // this profile would be turned down at each load.
    ASSERT_EQ(multi->payloads.size(), 1u);
    EXPECT_TRUE(multi->payloads[0].empty());
    EXPECT_TRUE(fs::is_empty(files.cache));  // an entry that could never answer is not written
}

TEST(LutProfile, MissingProfileOrAFolderInItsPlace)
{
    Files files;
    // The first path names nothing, since the profile is not written here; the second names the
    // existing cache folder. Both have to give the same error, so a folder is not opened as if it
    // were an empty file.
    for (const std::string& path : {files.profile, files.cache}) {
        const auto single = load_clut_profile(path, "");
        ASSERT_FALSE(single);
        EXPECT_EQ(single.error().code.value(), 602);
        EXPECT_EQ(single.error().message(), "Vantelor error: clut xmp file " + path + " could not be opened or found");
        const auto multi = load_multilut_profile(path);
        ASSERT_FALSE(multi);
        EXPECT_EQ(multi.error().message(),
                  "Vantelor error: multilut xmp file " + path + " could not be opened or found");
    }
}

// The attribute has the name of the table list but sits under the attribute prefix, and the packet
// is given no tables. Its text is well-formed base64, so a loader that went by the name "clutList"
// alone would decode it and return a payload that is not empty.
TEST(LutProfile, LutUnderTheAttributePrefixStaysAProperty)
{
    Files files;
    XmpFixture fixture;
    fixture.attribute_list = "clutAttributes.undo";
    fixture.attributes = {{"clutList", "QUJD"}};
    write_file(files.profile, fixture.packet());
    const auto record = load_clut_profile(files.profile, files.cache);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->payload.empty());
    EXPECT_EQ(record->properties.at(clut_attr + "clutList").text, "QUJD");
}

// Eight threads load eight profiles in turn, twenty times each, with a shared cache folder that
// starts empty. Loads can thus meet while an entry is being written, and each of them still has to
// return its own profile's table.
TEST(LutProfile, ReadsFromManyThreadsAtOnce)
{
    ScratchFolder folder;
    constexpr int thread_count = 8;
    std::vector<std::string> paths;
    std::vector<Bytes> luts;
    for (int i = 0; i < thread_count; ++i) {
        paths.push_back(folder / ("p" + std::to_string(i) + ".xmp"));
        // Length and seed both depend on the index, so a table from another profile cannot pass
        // for the right one. Odd indexes are single-LUT profiles and even ones multi-LUT, which
        // the threads rely on to pick the loader.
        luts.push_back(lut_bytes(500 + i, static_cast<std::uint8_t>(i)));
        write_file(paths.back(), (i % 2 ? single_lut_fixture(luts.back()) : multi_lut_fixture({luts.back()})).packet());
    }
    fs::create_directory(folder / "cache");
    // The lambdas use the locals by reference and are joined below before those go, but take t by
    // value because the loop goes on changing it.
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The thread number shifts the start, so threads running level work on different
                // files, while faster and slower ones meet on the same file. Thread 3 in round 6
                // takes (3 + 6) % 8 = 1, a single-LUT profile.
                const int i = (t + round) % thread_count;
                // Rounds divisible by 3 go without the cache, so direct reads of the profile files
                // run alongside loads that use or write entries.
                const std::string cache = round % 3 ? folder / "cache" : std::string();
                if (i % 2) {
                    const auto r = load_clut_profile(paths[i], cache);
                    // The test for success comes first, so the payload is not touched when the
                    // load failed. The result counts as 0 or 1 and is added to the atomic counter,
                    // which is checked once after the threads have ended.
                    failures += !r || r->payload != luts[i];
                } else {
                    const auto r = load_multilut_profile(paths[i], cache, true);
                    failures += !r || r->payloads != std::vector<Bytes>{luts[i]};
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}
