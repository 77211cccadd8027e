#pragma once
// The per-tool preset catalogues of the bundle: a strict gate in front of the cereal reader, the reader
// of one catalogue document and the process-wide repository of each tool's catalogues.
//
// Catalogue files are outside input (a user may edit them). The JSON reader under cereal overflows its
// stack on deep nesting and misreads some number forms (a zero with a large exponent), so every document
// is first parsed strictly, checked and rewritten in a canonical form; only that form reaches cereal.

#include <vantelor/platform/error.h>
#include <vantelor/platform/log.h>

#include <cereal/archives/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace vantelor::ofx {

inline constexpr std::size_t max_catalogue_bytes = std::size_t{16} << 20;
inline constexpr int max_catalogue_depth = 64;

/// Checks a catalogue document and returns it rewritten canonically: every number narrowed to a float
/// and written in its shortest form, no insignificant white space. Fails with 400 naming the reason
/// when the text is larger than 16 MB, is not strict JSON (UTF-8, no comments), is nested deeper than
/// 64 levels or holds a number that is not a finite float.
expected<std::string> canonical_catalogue(std::string_view text);

/// Reads a whole stream, refusing more than 16 MB (400).
expected<std::string> read_catalogue_stream(std::istream& in);

/// Reads one catalogue document into `list`: the member named by `list.group_name` is the list.
/// 400 with the reason (the gate's, or the exception's text) on failure; `list` is then unspecified.
template <class List>
Error load_profile_list(List& list, std::istream& in)
{
    try {
        const auto text = read_catalogue_stream(in);
        if (!text)
            return text.error();
        const auto canonical = canonical_catalogue(*text);
        if (!canonical)
            return canonical.error();
        std::istringstream checked(*canonical);
        cereal::JSONInputArchive archive(checked);
        archive(cereal::make_nvp(list.group_name.c_str(), list));
        return {};
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
}

/// The catalogue categories, walked in this order; -1 is the general catalogue every tool asks for.
struct ProfileCategory {
    int id;
    const char* name;
};
inline constexpr ProfileCategory profile_categories[] = {{-1, ""}, {0, "cinematic"}, {1, "photo"}};

/// The catalogue folder ("Contents\Resources\profiles") of the bundle the resources are read from.
std::string default_profiles_folder();

/// The file of one category: FOLDER\NAME\index_[CATEGORY_]GROUP.json, in native form.
std::string profile_list_path(const std::string& folder, const std::string& name, const std::string& group,
                              int category);

/// One state of a catalogue file: whether it exists, its size and its modification time.
struct CatalogueStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};

    bool operator==(const CatalogueStamp&) const = default;
};

/// The stamp the file at `path` has now.
CatalogueStamp catalogue_stamp(const std::string& path);

/// Reads one catalogue file. Empty when it is missing or fails to read (logged): a half-read list would
/// offer items its index cannot find.
template <class List>
std::optional<List> read_profile_list(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        platform::log(platform::LogLevel::info, "Tool profile %s has not been found", path.c_str());
        return std::nullopt;
    }
    List list;
    if (const Error error = load_profile_list(list, file)) {
        platform::log(platform::LogLevel::error, "Tool profile %s could not be read: %s", path.c_str(),
                      error.message().c_str());
        return std::nullopt;
    }
    return list;
}

/// Reads every category file of one tool below `folder`; a file that is missing or fails to read leaves
/// its category out.
template <class List>
std::map<int, List> read_profile_repository(const std::string& folder)
{
    std::map<int, List> lists;
    for (const ProfileCategory& category : profile_categories) {
        const List defaults;
        auto list = read_profile_list<List>(profile_list_path(folder, defaults.name, defaults.group_name, category.id));
        if (list)
            lists.emplace(category.id, std::move(*list));
    }
    return lists;
}

/// A copy of one tool's list of a category, falling back to the general list (-1) when the category is
/// missing. Each catalogue file below `folder` is read on first use and read again whenever its stamp
/// changes, so that a file caught while it was rewritten (or a failed read) is never kept for the rest of
/// the process. 602 "Could not find profile repository: GROUP" when neither list exists.
template <class List>
expected<List> get_profile_list(const std::string& folder, int category = -1)
{
    struct Entry {
        std::optional<CatalogueStamp> stamp;  // empty: read again on next use
        std::optional<List> list;
    };
    static std::mutex mutex;
    static std::map<std::string, std::map<int, Entry>> repositories;
    const std::lock_guard lock(mutex);
    std::map<int, Entry>& repository = repositories[folder];
    for (const ProfileCategory& c : profile_categories) {
        const List defaults;
        const std::string path = profile_list_path(folder, defaults.name, defaults.group_name, c.id);
        Entry& entry = repository[c.id];
        const CatalogueStamp stamp = catalogue_stamp(path);
        if (entry.stamp == stamp)
            continue;
        entry.list = read_profile_list<List>(path);
        // A file that changed while it was read is read again next time.
        entry.stamp = catalogue_stamp(path) == stamp ? std::optional(stamp) : std::nullopt;
    }
    auto found = repository.find(category);
    if ((found == repository.end() || !found->second.list) && category != -1)
        found = repository.find(-1);
    if (found == repository.end() || !found->second.list)
        return unexpected(Error(ErrorCode::not_found,
                                error_format("Could not find profile repository: %s", List{}.group_name.c_str())));
    return *found->second.list;
}

}  // namespace vantelor::ofx
