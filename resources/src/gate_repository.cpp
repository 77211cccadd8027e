/*
 * Copies the gate catalogue into one process-wide repository keyed by the hash of each bundle's
 * id, and answers lookups by id, category request and shape. Storing and searching must use the
 * same string_hash, or ids stop matching.
 */
#include "vantelor/resources/gate_repository.h"

#include "vantelor/platform/error.h"
#include "vantelor/platform/string_hash.h"

#include <stdexcept>
#include <string>

namespace vantelor {

std::shared_ptr<impl::gate_repo_impl> build_gate_repo()
{
    auto repo = std::make_shared<impl::gate_repo_impl>();
    for (const auto& bundle : gate_catalogue)
        repo->add(string_hash(bundle.id), std::make_shared<const OverscanBundleDefinition>(bundle));
    return repo;
}

GateRepository gate_repo()
{
    // Built once, on the first call, even when threads race for it.
    static const GateRepository repo = build_gate_repo();
    return repo;
}

std::shared_ptr<const OverscanBundleDefinition> find_gate_bundle(std::string_view id)
{
    return repo_item(gate_repo(), string_hash(id));
}

std::uint64_t default_gate_bundle_id()
{
    return string_hash("film_gates_academy_super_35mm_137");
}

std::vector<std::uint64_t> filter_gate_ids(const GateRepository& repo, const std::vector<std::int32_t>& request)
{
    if (!repo)
        return {};
    return repo->filter(request, [](const OverscanBundleDefinition& bundle) -> const std::vector<std::int32_t>& {
        return bundle.categories;
    });
}

// Ids match exactly, so film_gate_neat_Sharp and film_gate_neat_sharp differ. The result refers
// into `bundle`, which must outlive it.
const PatchDefinition& find_gate(const OverscanBundleDefinition& bundle, std::string_view shape_id)
{
    for (const auto& shape : bundle.shapes)
        if (shape.state.id == shape_id)
            return shape;
    // A string_view need not end in a null character, which the %s formatting relies on.
    const std::string id(shape_id);
    throw std::runtime_error(Error(ErrorCode::not_found, error_format("Gate %s not found: ", id.c_str())).message());
}

}  // namespace vantelor
