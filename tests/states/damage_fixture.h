#pragma once
// Film-damage records with a chosen list of patches. The defaults come from the patch repository, and
// only reading replaces a list wholesale, so the records are read from JSON.

#include "json_helpers.h"

#include <vantelor/states/film_damage.h>

#include <string>
#include <vector>

namespace vantelor::test {

inline states::PatchState patch(const std::string& id, float amount)
{
    states::PatchState p;
    p.id = id;
    p.name = id;
    p.amount.value = amount;
    return p;
}

/// A default film-damage object written at `version` whose list holds `patches`.
inline Json damage_json(const std::vector<states::PatchState>& patches, std::uint32_t version)
{
    Json object = to_json_at(states::FilmDamage{}, version);
    object["damage_types"] = Json::array();
    for (const auto& p : patches)
        object["damage_types"].push_back(to_json(p));  // each with its version: extra ones are ignored
    return object;
}

/// `object` as the member "value" of a document, with a class-version member first.
inline std::string versioned_document(const Json& object, std::uint32_t version)
{
    Json versioned = {{"cereal_class_version", version}};
    versioned.update(object);
    return Json{{"value", versioned}}.dump();
}

inline states::FilmDamage damage_with(const std::vector<states::PatchState>& patches)
{
    states::FilmDamage d;
    read_json(versioned_document(damage_json(patches, 3), 3), d);
    return d;
}

}  // namespace vantelor::test
