#include "vantelor/states/film_damage.h"

#include <vantelor/resources/damage_catalogue.h>

#include <algorithm>

namespace vantelor::states {

// The kinds come straight from the catalogue, in the patch repository's order: building the repository
// decodes every damage image, which only drawing the damage needs.
FilmDamage::FilmDamage()
{
    for (const DamageDefinition& entry : damage_catalogue)
        damage_types_.push_back(entry.state);
}

FilmDamage::FilmDamage(const FilmDamage& other)
{
    // The new record is not shared yet: only the source needs its lock.
    std::lock_guard lock(other.mutex_);
    copy_values(other);
}

FilmDamage& FilmDamage::operator=(const FilmDamage& other)
{
    if (this == &other)
        return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    copy_values(other);
    return *this;
}

void FilmDamage::copy_values(const FilmDamage& other)
{
    present = other.present;
    enabled = other.enabled;
    opacity = other.opacity;
    chromaticity = other.chromaticity;
    total_amount = other.total_amount;
    period = other.period;
    length = other.length;
    period_jitter = other.period_jitter;
    amount_jitter = other.amount_jitter;
    freeze = other.freeze;
    damage_types_ = other.damage_types_;
}

std::vector<PatchState> FilmDamage::damage_types() const
{
    std::lock_guard lock(mutex_);
    return damage_types_;
}

void FilmDamage::set_patch(const PatchState& patch)
{
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(damage_types_.begin(), damage_types_.end(),
                                    [&](const PatchState& entry) { return entry.id == patch.id; });
    if (found != damage_types_.end())
        *found = patch;
    else
        damage_types_.push_back(patch);
}

}  // namespace vantelor::states
