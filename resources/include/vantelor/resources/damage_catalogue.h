#pragma once
// The compiled-in film-damage kinds: dust, hairs and scratches with their image sets.

#include "vantelor/resources/image_set.h"
#include "vantelor/resources/patch_state.h"

#include <cstdint>
#include <vector>

namespace vantelor {

struct DamageDefinition {
    states::PatchState state;
    const ImageSet* images = nullptr;  // library-lifetime set, not owned
    std::int32_t kind = 0;
    std::vector<std::int32_t> categories;
};

/// Dust, hairs, scratches: the order of the patch repository and of the damage tool's groups.
extern const std::vector<DamageDefinition> damage_catalogue;

}  // namespace vantelor
