#include "vantelor/resources/damage_catalogue.h"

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

const std::vector<states::PatchState> damage_presets = {
    named_preset("dust", "Dust"),
    named_preset("hairs", "Hairs"),
    scratches_preset(),
};

}  // namespace

// Stores only the addresses of the image sets: they may be built after the catalogue.
const std::vector<DamageDefinition> damage_catalogue = {
    {damage_presets[0], &dust_images, 0, {0, 1}},
    {damage_presets[1], &hairs_images, 0, {0, 1}},
    {damage_presets[2], &scratches_images, 0, {0, 1}},
};

}  // namespace vantelor
