#pragma once
// The presets of the shipped general halation catalogue, for benchmarks that run the effect's own looks.

#include <vantelor/states/profile_catalogue.h>

#include <cereal/archives/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

/// A preset of the shipped general halation catalogue, by id; exits when the catalogue lacks it.
inline vantelor::states::Halation catalogue_preset(const std::string& id)
{
    vantelor::states::HalationProfileList list;
    std::ifstream in(VANTELOR_HALATION_CATALOGUE);
    cereal::JSONInputArchive archive(in);
    archive(cereal::make_nvp(list.group_name.c_str(), list));
    const auto item = list.find(id);
    if (!item) {
        std::fprintf(stderr, "no preset %s in %s\n", id.c_str(), VANTELOR_HALATION_CATALOGUE);
        std::exit(1);
    }
    return item->profile;
}
