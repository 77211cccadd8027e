#pragma once
// Process-wide index of the film-damage kinds, one patch bundle per kind, by the hash of the kind's id.

#include "vantelor/resources/patch_bundle.h"
#include "vantelor/resources/repository.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantelor {

namespace impl {
using patch_repo_impl = repository<PatchBundle>;
}

using PatchRepository = std::shared_ptr<const impl::patch_repo_impl>;

/// The one repository, built from the damage catalogue on the first call (safe against concurrent
/// first calls; decodes every damage image once) and never changed afterwards.
PatchRepository patch_repo();
/// A new repository holding one bundle per catalogue kind, in catalogue order.
std::shared_ptr<impl::patch_repo_impl> build_patch_repo();
/// Ids in order; an empty request returns them all.
std::vector<std::uint64_t> filter_patch_ids(const PatchRepository& repo, const std::vector<std::int32_t>& request);

}  // namespace vantelor
