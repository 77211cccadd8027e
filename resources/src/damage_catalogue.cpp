#include "vantelor/resources/damage_catalogue.h"

#include "load_order.h"
#include "named_preset.h"

namespace vantelor {

namespace {

states::PatchState scratches_preset()
{
    // Scratches run along the film: never rotated or warped, fewer and smaller by default.
    states::PatchState state = named_preset("scratches", "Scratches");
    state.variations.random_perspective = 0;
    state.variations.random_rotation = 0;
    state.amount.value = 2;
    state.size_balance.value = 25;
    state.scale = {20, 0, 100, 0, 1};
    return state;
}

// Stores only the addresses of the image sets: they may be built after the catalogue.
std::vector<DamageDefinition> build_damage_catalogue()
{
    return {
        {named_preset("dust", "Dust"), &dust_images, 0, {0, 1}},
        {named_preset("hairs", "Hairs"), &hairs_images, 0, {0, 1}},
        {scratches_preset(), &scratches_images, 0, {0, 1}},
    };
}

}  // namespace

const std::vector<DamageDefinition> damage_catalogue VANTELOR_BUILT_BEFORE_OTHER_STATICS = build_damage_catalogue();

}  // namespace vantelor
