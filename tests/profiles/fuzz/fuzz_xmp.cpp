// Fuzz target: the XMP profile readers and their disk cache. The first byte picks what the rest is:
//   0  a profile file's text, read by both readers without a cache;
//   1  a profile file's text, read with a cache, then loaded again: the cache must give back exactly
//      what the read gave (payloads, and the properties' texts);
//   2  a ".meta" cache file beside valid payload files: a load must answer from it or from the profile
//      file, never fail on it.

#include "fuzz_target.h"

#include "../xmp_fixture.h"

#include <vantelor/platform/string_hash.h>
#include <vantelor/profiles/clut_profile.h>
#include <vantelor/profiles/multilut_profile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string& work_folder()
{
    static const std::string folder = [] {
        std::string path = (fs::temp_directory_path() / "vantelor_fuzz_XXXXXX").string();
        if (!::mkdtemp(path.data()))
            std::abort();
        return path;
    }();
    return folder;
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void read_without_cache(const std::string& text)
{
    if (const auto multi = vantelor::read_multilut_xmp(text, "/fuzz/profile.stock.xmp", "", true)) {
        (void)multi->get_id();
        (void)multi->expand_blending_mode();
        (void)multi->expand_impact();
        check(multi->payloads.size() <= 3);
    }
    (void)vantelor::read_clut_xmp(text, "C:\\fuzz\\profile.xmp", "");
}

void cache_round_trip(const std::string& text)
{
    const std::string cache = work_folder() + "/cache";
    fs::remove_all(cache);
    fs::create_directory(cache);
    const std::string profile = work_folder() + "/profile.xmp";
    write_file(profile, text);
    const auto read = vantelor::load_multilut_profile(profile, cache, true);
    fs::remove(profile);
    const auto cached = vantelor::load_multilut_profile(profile, cache, true);
    if (!read) {
        check(!cached);
        return;
    }
    if (!cached)
        return;  // nothing cached (no payload, an empty one, or text the cache cannot hold)
    check(cached->payloads == read->payloads);
    check(cached->properties.size() == read->properties.size());
    for (auto a = read->properties.begin(), b = cached->properties.begin(); a != read->properties.end(); ++a, ++b)
        check(a->first == b->first && a->second.text == b->second.text);
}

void damaged_meta(const std::string& meta)
{
    const std::string cache = work_folder() + "/meta";
    fs::create_directories(cache);
    const std::string profile = work_folder() + "/absent.xmp";
    const std::string multi = cache + "/multilut_" + std::to_string(vantelor::string_hash(profile));
    const std::string single = cache + "/clut_" + std::to_string(vantelor::string_hash(profile));
    for (const std::string& stem : {multi, single}) {
        write_file(stem + ".meta", meta);
        write_file(stem + ".clut", "payload");
    }
    for (int i = 0; i < 4; ++i)
        write_file(multi + ".clut" + std::to_string(i), "payload");
    // The profile file does not exist: a load answers from the cache or reports the missing file.
    if (const auto record = vantelor::load_multilut_profile(profile, cache, true))
        check(!record->payloads.empty() && record->payloads.size() <= 4);
    else
        check(record.error().code.value() == 602);
    if (const auto record = vantelor::load_clut_profile(profile, cache))
        check(record->payload.size() == 7);
    else
        check(record.error().code.value() == 602);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: read_without_cache(rest); break;
    case 1: cache_round_trip(rest); break;
    default: damaged_meta(rest); break;
    }
    return 0;
}

std::vector<std::string> fuzz_seeds()
{
    vantelor::test::XmpFixture multi;
    multi.attributes = {{"nsid", "film"}, {"nsexpandBlendingMode", "2"}, {"nsexpandImpact", "0.5"}, {"nscaption", "F"}};
    multi.luts = {"QUJD", "REVG", "R0hJ", "SktM"};
    vantelor::test::XmpFixture single;
    single.attribute_list = "clutAttributes.undo";
    single.attributes = {{"nsid", "camera"}};
    single.luts = {vantelor::test::base64_encode({1, 2, 3, 4, 5})};
    std::vector<std::string> seeds;
    for (const std::string& packet : {multi.packet(), single.packet()})
        for (char mode : {'\0', '\1'})
            seeds.push_back(mode + packet);
    seeds.push_back(std::string("\2") + R"({"lut_count":2,"meta":[{"key":"Xmp.a","type_id":65541,"value":"v"}]})");
    seeds.push_back(std::string("\2") + R"({"meta":[{"key":"k","value":"v"}]})");
    return seeds;
}

std::vector<std::string> fuzz_dictionary()
{
    return {"<rdf:li>",
            "</rdf:li>",
            "<rdf:Seq>",
            "</rdf:Seq>",
            "<rdf:Bag>",
            "<rdf:Alt>",
            "rdf:parseType=\"Resource\"",
            "<rdf:value>",
            "</rdf:value>",
            "xml:lang=\"x-default\"",
            "<rdf:clutList>",
            "</rdf:clutList>",
            "<Vantelor:multilutClutList.undo>",
            "<Vantelor:clutAttributes.undo>",
            "<rdf:Description rdf:about=\"\">",
            "xmlns:",
            "<?xpacket",
            "?>",
            "<!--",
            "-->",
            "<![CDATA[",
            "]]>",
            "&amp;",
            "&#x",
            "&#1114111;",
            "\"lut_count\":",
            "\"meta\":",
            "\"key\":",
            "\"value\":",
            "\"type_id\":",
            "[",
            "]",
            "{",
            "}",
            "null",
            "18446744073709551615",
            "-1",
            "1e308",
            "\\u0000",
            "\xc3\xa9",
            "\xed\xa0\x80"};
}
