#include "vantelor/states/profile_reference.h"

namespace vantelor {

ProfileReference& ProfileReference::operator=(const ProfileReference& other)
{
    // The hash follows the id rather than the other reference, which may carry a stale hash.
    id = other.id;
    is_exist = other.is_exist;
    normalize = other.normalize;
    id_hash = string_hash(id);
    local_path = other.local_path;
    cache_dir_path = other.cache_dir_path;
    storage_dir_path = other.storage_dir_path;
    return *this;
}

void ProfileReference::set(const std::string& new_id, const std::string& path)
{
    id = new_id;
    id_hash = string_hash(id);
    local_path = path;
}

}  // namespace vantelor
