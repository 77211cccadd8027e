/*
 * Turns the damage catalogue into one process-wide repository of patch bundles, keyed by the hash
 * of each state's id, and filters it by category.
 */
#include "vantelor/resources/patch_repository.h"

#include "vantelor/resources/damage_catalogue.h"

namespace vantelor {

std::shared_ptr<impl::patch_repo_impl> build_patch_repo()
{
    auto repo = std::make_shared<impl::patch_repo_impl>();
    for (const auto& entry : damage_catalogue)
        repo->add(patch_definition_id(entry.state),
                  std::make_shared<const PatchBundle>(entry.state, *entry.images, entry.kind, entry.categories));
    return repo;
}

PatchRepository patch_repo()
{
    // The first call decodes the images of every catalogue entry while building the bundles; later
    // calls reuse the result.
    static const PatchRepository repo = build_patch_repo();
    return repo;
}

std::vector<std::uint64_t> filter_patch_ids(const PatchRepository& repo, const std::vector<std::int32_t>& request)
{
    if (!repo)
        return {};
    return repo->filter(request, [](const PatchBundle& bundle) { return bundle.categories(); });
}

}  // namespace vantelor
