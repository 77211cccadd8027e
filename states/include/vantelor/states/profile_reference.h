#pragma once
// Where a film, print or camera profile lives and whether it is available. A copy keeps the stored
// id hash as it is; an assignment recomputes it from the assigned id, so assigned references are
// always consistent.

#include <vantelor/platform/string_hash.h>

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace vantelor {

struct ProfileReference {
    std::string id;
    bool is_exist = false;
    bool normalize = true;
    std::uint64_t id_hash = std::numeric_limits<std::uint64_t>::max();
    std::string local_path;
    std::string cache_dir_path;
    std::string storage_dir_path;

    ProfileReference() = default;
    ProfileReference(const ProfileReference&) = default;
    ProfileReference& operator=(const ProfileReference& other);

    std::string get_id() const { return id; }
    /// The storage folder followed directly by the local path: nothing is inserted between them.
    std::string get_full_path() const { return storage_dir_path + local_path; }
    void set_cache_dir(const std::string& path) { cache_dir_path = path; }
    std::string get_cache_dir() const { return cache_dir_path; }
    void set_storage_dir(const std::string& path) { storage_dir_path = path; }

    /// Takes the id and local path of a profile catalogue record (film, print or camera).
    template <class Record>
    void assign(const Record& record)
    {
        id_hash = string_hash(record.id);
        id = record.id;
        local_path = record.local_path;
    }
    void set(const std::string& new_id, const std::string& path);

    /// Written only; the three path hashes are computed while writing and are not fields.
    template <class Archive>
    void save(Archive& ar) const
    {
        ar(cereal::make_nvp("id", id), cereal::make_nvp("is_exist", is_exist), cereal::make_nvp("normalize", normalize),
           cereal::make_nvp("id_hash", id_hash), cereal::make_nvp("local_path", local_path),
           cereal::make_nvp("cache_dir_path", cache_dir_path), cereal::make_nvp("storage_dir_path", storage_dir_path),
           cereal::make_nvp("path_hash", string_hash(local_path)),
           cereal::make_nvp("cache_dir_hash", string_hash(cache_dir_path)),
           cereal::make_nvp("storage_dir_hash", string_hash(storage_dir_path)));
    }
};

}  // namespace vantelor
