#include "lut_file.h"

#include "vantelor/profiles/base64.h"
#include "vantelor/profiles/file_identity.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/log.h>
#include <vantelor/platform/paths.h>
#include <vantelor/platform/string_hash.h>

#include <exiv2/error.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vantelor::detail {

namespace {

namespace fs = std::filesystem;

const std::string lut_list_prefix = "Xmp.Vantelor.multilutClutList.undo[1]/rdf:clutList[";
constexpr std::size_t max_cached_payloads = 4;

// The largest tables profiles carry are 64 points a side, a 512 x 512 image. Stored as 32-bit float RGBA
// without compression, the deepest image the decoder keeps, one takes 4 MiB and its base64 text with line
// breaks under 5.7 MiB; three of them and the attributes stay below 20 MiB. The XMP toolkit parses one
// packet at a time process-wide, so the bound also bounds how long one file's parse holds up another's.
// Its parse time grows with the square of the item count, so the count is bounded before the parse:
// every item is an element ("<") or an attribute ("="), so their sum bounds it.
constexpr std::size_t max_profile_bytes = 20u << 20;
constexpr std::size_t max_profile_marks = 8192;

Error too_large(const std::string& path, const LutFileKind& kind)
{
    return Error(ErrorCode::profile_unusable, error_format("%s xmp file %s could not be parsed: larger than %zu bytes",
                                                           kind.name, path.c_str(), max_profile_bytes));
}

/// Refuses a packet beyond the bounds before anything parses it.
std::optional<Error> oversized(const std::string& text, const std::string& path, const LutFileKind& kind)
{
    if (text.size() > max_profile_bytes)
        return too_large(path, kind);
    const std::size_t marks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) +
                              static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
    if (marks > max_profile_marks)
        return Error(ErrorCode::profile_unusable,
                     error_format("%s xmp file %s could not be parsed: more than %zu elements and attributes",
                                  kind.name, path.c_str(), max_profile_marks));
    return std::nullopt;
}

struct XmpItem {
    std::string key;
    XmpValue value;
};

/// Parses a packet into its items.
///
/// The XMP library is the system's, shared with the host and whatever else the process loads, and it
/// outlives this library: nothing of this library is handed to it (a lock function left behind would be
/// called after unload) and it is never stopped here, which would drop the namespaces that others
/// registered. The library serialises namespace registrations, which a parse makes for a prefix it has
/// not seen, only with such a lock function, so parses here take a lock of their own.
std::optional<std::vector<XmpItem>> parse_packet(const std::string& text)
{
    // The toolkit takes a packet of white space only, or none, as a packet without items.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::nullopt;
    static std::mutex parses;
    Exiv2::XmpData data;
    try {
        const std::lock_guard lock(parses);
        static const bool muted = [] {
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
            return true;
        }();
        static_cast<void>(muted);
        if (Exiv2::XmpParser::decode(data, text) != 0)
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // the library's own errors (a key it cannot make, for one) mean the same
    }
    std::vector<XmpItem> items;
    items.reserve(data.count());
    for (const Exiv2::Xmpdatum& datum : data)
        items.push_back({datum.key(), {static_cast<std::int32_t>(datum.typeId()), datum.toString()}});
    return items;
}

/// True for a LUT-list item with a digit from 1 to the kind's `lut_items`.
bool is_lut_item(const std::string& key, const LutFileKind& kind)
{
    if (key.size() != lut_list_prefix.size() + 2 || key.compare(0, lut_list_prefix.size(), lut_list_prefix) != 0 ||
        key.back() != ']')
        return false;
    const int digit = key[lut_list_prefix.size()] - '0';
    return digit >= 1 && digit <= kind.lut_items;
}

std::string payload_file(const std::string& stem, const LutFileKind& kind, std::size_t index)
{
    return stem + ".clut" + (kind.numbered_payloads ? std::to_string(index) : std::string());
}

/// Writes a file under a temporary name and renames it into place, so that no reader ever sees a
/// partial file. Throws on failure, leaving nothing behind.
void write_whole_file(const std::string& path, const void* data, std::size_t size)
{
    static std::atomic<unsigned> counter = 0;
    std::ostringstream temporary;
    temporary << path << ".tmp" << ::getpid() << '_' << std::this_thread::get_id() << '_' << counter++;
    const fs::path target(platform::native_path(path)), staging(platform::native_path(temporary.str()));
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(staging, ignored);
            throw std::runtime_error("could not write " + path);
        }
    }
    std::error_code error;
    fs::rename(staging, target, error);
    if (error) {
        fs::remove(staging, error);
        throw std::runtime_error("could not write " + path);
    }
}

/// The members of a ".meta" file that name the profile file an entry was made from.
nlohmann::json source_json(const FileIdentity& source)
{
    return {{"size", source.size},   {"modified", source.modified_ns}, {"changed", source.changed_ns},
            {"inode", source.inode}, {"device", source.device},        {"settled", source.settled}};
}

std::uint64_t payload_hash(const Payload& payload)
{
    return string_hash(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

/// Payloads first and the ".meta" file last: a ".meta" file names only payload files already in place.
/// The entry records the profile file's identity and the hash of its text, which a load compares, and the
/// hash of every payload: loads that race with another load's write of the entry may read a ".meta" file
/// of one write and payload files of another, and the hashes tell. A write that fails removes the payload
/// files it put in place.
void write_cache(const std::string& stem, const LutFileContent& content, const FileIdentity& source,
                 const LutFileKind& kind)
{
    nlohmann::json meta = nlohmann::json::array(), hashes = nlohmann::json::array();
    for (const auto& [key, value] : content.properties)
        meta.push_back({{"key", key}, {"type_id", value.type_id}, {"value", value.text}});
    for (const Payload& payload : content.payloads)
        hashes.push_back(payload_hash(payload));
    nlohmann::json document = {{"meta", std::move(meta)},
                               {"source", source_json(source)},
                               {"text_hash", content.text_hash},
                               {"payload_hashes", std::move(hashes)}};
    if (kind.numbered_payloads)
        document["lut_count"] = content.payloads.size();
    // Composed before anything is written: a property text that is not UTF-8 leaves the cache as it was.
    const std::string text = document.dump();

    std::error_code ignored;
    fs::remove(platform::native_path(stem + ".meta"), ignored);
    std::size_t written = 0;
    try {
        for (; written < content.payloads.size(); ++written)
            write_whole_file(payload_file(stem, kind, written), content.payloads[written].data(),
                             content.payloads[written].size());
        write_whole_file(stem + ".meta", text.data(), text.size());
    } catch (...) {
        for (std::size_t i = 0; i < written; ++i)
            fs::remove(platform::native_path(payload_file(stem, kind, i)), ignored);
        throw;
    }
}

/// The ".meta" document of an entry; nothing when there is none or it is not a JSON object.
std::optional<nlohmann::json> read_meta(const std::string& stem)
{
    const std::optional<std::string> meta_text = read_regular_file(stem + ".meta");
    if (!meta_text)
        return std::nullopt;
    nlohmann::json document = nlohmann::json::parse(*meta_text, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    return document;
}

/// True when the entry records this settled identity: a rewrite after the entry was made would have
/// given the file another one. An identity that was not settled when recorded, or is not now, proves
/// nothing; the text's hash must then tell.
bool made_from(const nlohmann::json& document, const FileIdentity& source)
{
    return source.settled && document.value("source", nlohmann::json()) == source_json(source);
}

bool made_from(const nlohmann::json& document, const std::string& text)
{
    const auto hash = document.find("text_hash");
    return hash != document.end() && hash->is_number_unsigned() && hash->get<std::uint64_t>() == text_hash(text);
}

/// The content of a complete cache entry, all of one write, or nothing: any fault of the entry makes the
/// caller read the profile file.
std::optional<LutFileContent> read_cache(const std::string& stem, const nlohmann::json& document,
                                         const LutFileKind& kind)
{
    const auto meta = document.find("meta"), hashes = document.find("payload_hashes");
    if (meta == document.end() || !meta->is_array() || hashes == document.end() || !hashes->is_array())
        return std::nullopt;

    const auto source_text = document.find("text_hash");
    if (source_text == document.end() || !source_text->is_number_unsigned())
        return std::nullopt;
    LutFileContent content;
    content.text_hash = source_text->get<std::uint64_t>();
    std::size_t count = 1;
    if (kind.numbered_payloads) {
        const auto lut_count = document.find("lut_count");
        if (lut_count == document.end() || !lut_count->is_number_unsigned())
            return std::nullopt;
        count = lut_count->get<std::size_t>();
        if (count == 0 || count > max_cached_payloads)
            return std::nullopt;
    }
    if (hashes->size() != count)
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::string> bytes = read_regular_file(payload_file(stem, kind, i));
        if (!bytes || bytes->empty())
            return std::nullopt;
        Payload& payload = content.payloads.emplace_back(bytes->begin(), bytes->end());
        const nlohmann::json& hash = (*hashes)[i];
        if (!hash.is_number_unsigned() || hash.get<std::uint64_t>() != payload_hash(payload))
            return std::nullopt;
    }
    for (const nlohmann::json& element : *meta) {
        if (!element.is_object())
            return std::nullopt;
        const auto key = element.find("key"), value = element.find("value");
        if (key == element.end() || value == element.end() || !key->is_string() || !value->is_string())
            return std::nullopt;
        content.properties[key->get<std::string>()] = XmpValue{XmpValue::plain_text, value->get<std::string>()};
    }
    return content;
}

}  // namespace

std::uint64_t text_hash(const std::string& text)
{
    return string_hash(std::string_view(text));
}

std::string cache_stem(const std::string& path, const std::string& cache_dir, const LutFileKind& kind)
{
    std::string stem = cache_dir;
    if (stem.empty() || stem.back() != '/')
        stem += '/';
    return stem + kind.name + "_" + std::to_string(string_hash(path));
}

std::optional<std::string> read_regular_file(const std::string& path)
{
    const fs::path native(platform::native_path(path));
    std::error_code error;
    if (!fs::is_regular_file(native, error))
        return std::nullopt;
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content;
    if (const auto size = fs::file_size(native, error); !error)
        content.reserve(size);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return content;
}

namespace {

/// Parses the packet; the cache entry is written only when the profile file's identity is known.
expected<LutFileContent> read_lut_xmp(const std::string& text, const std::string& path, const std::string& cache_dir,
                                      bool decode_payloads, const std::optional<FileIdentity>& source,
                                      const LutFileKind& kind)
{
    if (std::optional<Error> refused = oversized(text, path, kind))
        return unexpected(std::move(*refused));
    std::optional<std::vector<XmpItem>> items = parse_packet(text);
    if (!items)
        return unexpected(Error(ErrorCode::profile_unusable,
                                error_format("%s xmp file %s could not be parsed", kind.name, path.c_str())));
    LutFileContent content;
    content.text_hash = text_hash(text);
    for (XmpItem& item : *items) {
        if (decode_payloads && is_lut_item(item.key, kind)) {
            base64_decode(item.value.text, content.payloads.emplace_back());
            continue;
        }
        content.properties[item.key] = std::move(item.value);
    }
    // An entry without payloads, or with an empty one, could never answer a load: none is written.
    const bool cacheable =
        !content.payloads.empty() && std::none_of(content.payloads.begin(), content.payloads.end(),
                                                  [](const Payload& payload) { return payload.empty(); });
    if (!cache_dir.empty() && cacheable && source) {
        // The record is complete; a cache that cannot be written only costs the next load a parse.
        try {
            write_cache(cache_stem(path, cache_dir, kind), content, *source, kind);
        } catch (const std::exception& e) {
            platform::log(platform::LogLevel::error, "%s xmp file %s could not be writen to cache: %s", kind.name,
                          path.c_str(), e.what());
        }
    }
    return content;
}

}  // namespace

expected<LutFileContent> read_lut_xmp(const std::string& text, const std::string& path, const std::string& cache_dir,
                                      bool decode_payloads, const LutFileKind& kind)
{
    return read_lut_xmp(text, path, cache_dir, decode_payloads, file_identity(path), kind);
}

expected<LutFileContent> load_lut_file(const std::string& path, const std::string& cache_dir, bool decode_payloads,
                                       const LutFileKind& kind)
{
    try {
        const Error missing(ErrorCode::not_found,
                            error_format("%s xmp file %s could not be opened or found", kind.name, path.c_str()));
        // A file rewritten in place while it is read can give text of two versions: a read counts only
        // when the file's identity after it is the one taken before, which the cache entry then records.
        constexpr int read_attempts = 3;
        const std::string stem = cache_dir.empty() ? std::string() : cache_stem(path, cache_dir, kind);
        for (int attempt = 1;; ++attempt) {
            const std::optional<FileIdentity> source = file_identity(path);
            if (!source)
                return unexpected(missing);
            const std::optional<nlohmann::json> meta =
                stem.empty() || platform::check_file_access(cache_dir, 6) ? std::nullopt : read_meta(stem);
            // A settled identity answers without reading the profile file; otherwise its text's hash does.
            if (meta && made_from(*meta, *source))
                if (std::optional<LutFileContent> cached = read_cache(stem, *meta, kind))
                    return std::move(*cached);
            if (source->size > max_profile_bytes)
                return unexpected(too_large(path, kind));
            const std::optional<std::string> text = read_regular_file(path);
            if (!text)
                return unexpected(missing);
            if (file_identity(path) == source) {
                if (meta && made_from(*meta, *text))
                    if (std::optional<LutFileContent> cached = read_cache(stem, *meta, kind))
                        return std::move(*cached);
                return read_lut_xmp(*text, path, cache_dir, decode_payloads, source, kind);
            }
            if (attempt == read_attempts)
                return unexpected(Error(ErrorCode::file_inaccessible,
                                        error_format("%s xmp file %s changed while it was read, %d times running",
                                                     kind.name, path.c_str(), read_attempts)));
        }
    } catch (const std::exception& e) {
        return unexpected(Error(ErrorCode::not_found, e.what()));
    }
}

}  // namespace vantelor::detail
