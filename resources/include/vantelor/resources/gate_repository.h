#pragma once
// Process-wide index of the film formats of the gate catalogue, by the hash of their ids.

#include "vantelor/resources/gate_catalogue.h"
#include "vantelor/resources/repository.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vantelor {

namespace impl {
using gate_repo_impl = repository<OverscanBundleDefinition>;
}

using GateRepository = std::shared_ptr<const impl::gate_repo_impl>;

/// The one repository, built from the gate catalogue on the first call (safe against concurrent first
/// calls) and never changed afterwards.
GateRepository gate_repo();
/// A new repository holding a shared copy of every catalogue format, in catalogue order.
std::shared_ptr<impl::gate_repo_impl> build_gate_repo();

/// The format of that id in `gate_repo`, or an empty pointer.
std::shared_ptr<const OverscanBundleDefinition> find_gate_bundle(std::string_view id);
/// Hash of "film_gates_academy_super_35mm_137", the default format.
std::uint64_t default_gate_bundle_id();
/// Ids in order; an empty request returns them all.
std::vector<std::uint64_t> filter_gate_ids(const GateRepository& repo, const std::vector<std::int32_t>& request);

/// The bundle's shape whose id equals `shape_id` (case matters); throws std::runtime_error with a
/// 602 message ("Gate <id> not found: ") when there is none.
const PatchDefinition& find_gate(const OverscanBundleDefinition& bundle, std::string_view shape_id);

}  // namespace vantelor
