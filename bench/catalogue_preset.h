#pragma once
// The presets of the shipped general catalogues (halation, bloom, grain, film breath, gate weave, film
// damage), for benchmarks and contact sheets that run the effect's own looks.

#include <vantelor/states/profile_catalogue.h>

#include <cereal/archives/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

/// A preset of a tool's shipped general catalogue (`List` names the tool): its name, id and record, by id;
/// exits when the catalogue lacks it.
template <class List>
auto catalogue_item(const std::string& id)
{
    List list;
    const std::string path = std::string(VANTELOR_CATALOGUES) + "/" + list.name + "/index_" + list.group_name + ".json";
    std::ifstream in(path);
    cereal::JSONInputArchive archive(in);
    archive(cereal::make_nvp(list.group_name.c_str(), list));
    const auto item = list.find(id);
    if (!item) {
        std::fprintf(stderr, "no preset %s in %s\n", id.c_str(), path.c_str());
        std::exit(1);
    }
    return *item;
}

/// A preset of the shipped general halation catalogue, by id.
inline vantelor::states::Halation catalogue_preset(const std::string& id)
{
    return catalogue_item<vantelor::states::HalationProfileList>(id).profile;
}
