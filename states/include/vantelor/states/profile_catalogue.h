#pragma once
// The per-tool preset catalogues: a list of named settings records of one tool, read from the
// bundle's JSON catalogue files with the class-version conventions of the effect-state document.
// Catalogues are only read, never written.

#include <vantelor/platform/error.h>
#include <vantelor/platform/string_hash.h>
#include <vantelor/states/bloom.h>
#include <vantelor/states/film_breath.h>
#include <vantelor/states/film_damage.h>
#include <vantelor/states/gate_weave.h>
#include <vantelor/states/grain.h>
#include <vantelor/states/halation.h>

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantelor::states {

// Each tool's catalogue name (its folder) and group (the file suffix and the JSON root member).
inline constexpr const char* HalationProfileName = "halation";
inline constexpr const char* HalationProfileGroup = "film";
inline constexpr const char* BloomProfileName = "bloom";
inline constexpr const char* BloomProfileGroup = "film";
inline constexpr const char* GrainProfileName = "grain";
inline constexpr const char* GrainProfileGroup = "film";
inline constexpr const char* FilmBreathProfileName = "film_breath";
inline constexpr const char* FilmBreathProfileGroup = "film";
inline constexpr const char* GateWeaveProfileName = "gate_weave";
inline constexpr const char* GateWeaveProfileGroup = "film";
inline constexpr const char* FilmDamageProfileName = "damage";
inline constexpr const char* FilmDamageProfileGroup = "dirt";

namespace detail {

/// One preset: its menu label, its id and a whole settings record of the tool.
template <class Record>
struct ProfileItem {
    std::string name;
    std::string id;
    Record profile;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("name", name), cereal::make_nvp("id", id), cereal::make_nvp("profile", profile));
    }
};

template <class Item, const char* const* Name, const char* const* Group>
struct ProfileList {
    std::int32_t revision = 1;
    std::string name = *Name;
    std::string group_name = *Group;
    std::string default_id;
    std::vector<Item> profiles;
    /// Hash of an item's id to its position; of several items with one id, the last is found.
    std::map<std::uint64_t, std::size_t> id_index;

    template <class Archive>
    void load(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("name", name), cereal::make_nvp("group_name", group_name),
           cereal::make_nvp("revision", revision), cereal::make_nvp("default_id", default_id),
           cereal::make_nvp("profiles", profiles));
        id_index.clear();
        for (std::size_t i = 0; i < profiles.size(); ++i)
            id_index[string_hash(profiles[i].id)] = i;
    }

    /// A copy of the item with that id; 602 when the list has none.
    expected<Item> find(const std::string& id) const
    {
        const auto found = id_index.find(string_hash(id));
        if (found == id_index.end())
            return unexpected(Error(ErrorCode::not_found));
        return profiles[found->second];
    }
};

}  // namespace detail

using HalationProfileList =
    detail::ProfileList<detail::ProfileItem<Halation>, &HalationProfileName, &HalationProfileGroup>;
using BloomProfileList = detail::ProfileList<detail::ProfileItem<Bloom>, &BloomProfileName, &BloomProfileGroup>;
using GrainProfileList = detail::ProfileList<detail::ProfileItem<Grain>, &GrainProfileName, &GrainProfileGroup>;
using FilmBreathProfileList =
    detail::ProfileList<detail::ProfileItem<FilmBreath>, &FilmBreathProfileName, &FilmBreathProfileGroup>;
using GateWeaveProfileList =
    detail::ProfileList<detail::ProfileItem<GateWeave>, &GateWeaveProfileName, &GateWeaveProfileGroup>;
using FilmDamageProfileList =
    detail::ProfileList<detail::ProfileItem<FilmDamage>, &FilmDamageProfileName, &FilmDamageProfileGroup>;

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::detail::ProfileItem<vantelor::states::Halation>, 1)
CEREAL_CLASS_VERSION(vantelor::states::HalationProfileList, 1)
CEREAL_CLASS_VERSION(vantelor::states::detail::ProfileItem<vantelor::states::Bloom>, 1)
CEREAL_CLASS_VERSION(vantelor::states::BloomProfileList, 1)
CEREAL_CLASS_VERSION(vantelor::states::detail::ProfileItem<vantelor::states::Grain>, 1)
CEREAL_CLASS_VERSION(vantelor::states::GrainProfileList, 1)
CEREAL_CLASS_VERSION(vantelor::states::detail::ProfileItem<vantelor::states::FilmBreath>, 1)
CEREAL_CLASS_VERSION(vantelor::states::FilmBreathProfileList, 1)
CEREAL_CLASS_VERSION(vantelor::states::detail::ProfileItem<vantelor::states::GateWeave>, 1)
CEREAL_CLASS_VERSION(vantelor::states::GateWeaveProfileList, 1)
CEREAL_CLASS_VERSION(vantelor::states::detail::ProfileItem<vantelor::states::FilmDamage>, 3)
CEREAL_CLASS_VERSION(vantelor::states::FilmDamageProfileList, 3)
