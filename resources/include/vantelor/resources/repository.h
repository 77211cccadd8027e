#pragma once
// The shape shared by the gate and patch repositories: items keyed by the hash of their id, with the
// catalogue order kept. Built once, then only read (lookups never insert), so render threads may read
// a repository concurrently without a lock.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vantelor {

namespace impl {

template <typename Item>
struct repository {
    using item_pointer = std::shared_ptr<const Item>;

    std::vector<std::uint64_t> ids;               // catalogue order
    std::map<std::uint64_t, item_pointer> items;  // by id hash

    /// Stores the item under `id` (replacing one stored there) and appends `id` to the order.
    void add(std::uint64_t id, item_pointer item)
    {
        items[id] = std::move(item);
        ids.push_back(id);
    }

    /// Ids in order; with a non-empty request, each id once per requested category that its item holds.
    template <typename CategoriesOf>
    std::vector<std::uint64_t> filter(const std::vector<std::int32_t>& request, CategoriesOf categories_of) const
    {
        if (request.empty())
            return ids;
        std::vector<std::uint64_t> result;
        for (const std::uint64_t id : ids) {
            const auto found = items.find(id);
            if (found == items.end() || !found->second)
                continue;
            const auto& categories = categories_of(*found->second);
            for (const std::int32_t wanted : request)
                for (const std::int32_t category : categories)
                    if (category == wanted) {
                        result.push_back(id);
                        break;
                    }
        }
        return result;
    }
};

}  // namespace impl

/// The item stored under `id`, or an empty pointer. Never changes the repository.
template <typename Repository>
typename Repository::item_pointer repo_item(const std::shared_ptr<Repository>& repo, std::uint64_t id)
{
    if (!repo)
        return {};
    const auto found = repo->items.find(id);
    return found == repo->items.end() ? nullptr : found->second;
}

}  // namespace vantelor
