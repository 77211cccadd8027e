// Fuzz target of the catalogue reader: any bytes as a halation or a film-damage catalogue (the richest
// record: nested arrays of versioned records). Under libFuzzer (clang, -fsanitize=fuzzer) the entry point
// below is all; otherwise a mutation driver runs it for a given time from seed files, editing mostly the
// documents' structure (so that most inputs reach cereal) and sometimes their number texts and bytes:
//   ofx_catalogue_fuzz SECONDS SEED...
#include "vantelor/ofx/profile_repository.h"

#include <vantelor/states/profile_catalogue.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

/// Reads the text as both catalogues; true when it is a whole halation catalogue.
bool read_catalogues(const std::string& text)
{
    std::istringstream halation_text(text);
    vantelor::states::HalationProfileList halation;
    const bool whole = !vantelor::ofx::load_profile_list(halation, halation_text);
    if (whole)
        for (const auto& item : halation.profiles)
            (void)halation.find(item.id);
    std::istringstream damage_text(text);
    vantelor::states::FilmDamageProfileList damage;
    (void)vantelor::ofx::load_profile_list(damage, damage_text);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    read_catalogues(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifndef VANTELOR_LIBFUZZER
namespace {

using json = nlohmann::ordered_json;

// Number texts that the reader under cereal misreads, put back into documents after they are written.
const char* const hostile_numbers[] = {"0E77",
                                       "0e38",
                                       "0e-38",
                                       "1e-320",
                                       "0.000001e-320",
                                       "1e39",
                                       "-1e400",
                                       "18446744073709551616",
                                       "0.0000000000000000000000000000000000000001"};
const char* const member_names[] = {"cereal_class_version",
                                    "name",
                                    "id",
                                    "profile",
                                    "profiles",
                                    "default_id",
                                    "revision",
                                    "value",
                                    "min",
                                    "max",
                                    "enabled",
                                    "exposure",
                                    "low",
                                    "damage_types"};

json random_scalar(std::mt19937_64& random)
{
    switch (random() % 6) {
    case 0: return static_cast<double>(static_cast<std::int64_t>(random() % 400) - 200) / 2;
    case 1: return static_cast<std::uint64_t>(random() % 5);
    case 2: return std::string(member_names[random() % std::size(member_names)]);
    case 3: return random() % 2 == 0;
    case 4: return nullptr;
    default: return json::object();
    }
}

// One structural edit somewhere in the document: the result is still JSON, so it reaches the reader.
void mutate_structure(json& node, std::mt19937_64& random)
{
    if (node.is_structured() && !node.empty() && random() % 3 != 0) {
        auto child = node.begin();
        std::advance(child, static_cast<long>(random() % node.size()));
        mutate_structure(*child, random);
        return;
    }
    switch (random() % 6) {
    case 0: node = random_scalar(random); break;
    case 1:  // wrap, a level or many
        for (int n = 1 + static_cast<int>(random() % (random() % 4 == 0 ? 80 : 3)); n > 0; --n)
            node = random() % 2 ? json::array({node}) : json{{"value", node}};
        break;
    case 2:
        if (node.is_object() && !node.empty())
            node.erase(node.begin());
        else if (node.is_array() && !node.empty())
            node.erase(node.begin() + static_cast<long>(random() % node.size()));
        break;
    case 3:
        if (node.is_array() && !node.empty())
            for (int n = static_cast<int>(random() % 3); n >= 0; --n)
                node.push_back(node[random() % node.size()]);
        break;
    case 4:
        if (node.is_object())
            node[member_names[random() % std::size(member_names)]] = random_scalar(random);
        break;
    default:
        if (node.is_object())
            node["cereal_class_version"] = static_cast<std::uint64_t>(random() % 6);
        break;
    }
}

std::string with_hostile_number(std::string text, std::mt19937_64& random)
{
    for (std::size_t at = random() % (text.size() + 1); at < text.size(); ++at)
        if (text[at] >= '0' && text[at] <= '9' && (at == 0 || text[at - 1] == ' ' || text[at - 1] == ':')) {
            std::size_t end = at;
            while (end < text.size() && std::string_view("0123456789.eE+-").find(text[end]) != std::string::npos)
                ++end;
            return text.replace(at, end - at, hostile_numbers[random() % std::size(hostile_numbers)]);
        }
    return text;
}

// Raw byte edits for the strict parser itself.
std::string mutate_bytes(std::string text, std::mt19937_64& random)
{
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 4) {
    case 0:
        if (!text.empty())
            text[at % text.size()] ^= static_cast<char>(1u << (random() % 8));
        break;
    case 1: text.erase(at, random() % 16); break;
    case 2: text.insert(at, 1, static_cast<char>(random())); break;
    default: text.resize(at); break;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS SEED...\n", argv[0]);
        return 1;
    }
    const auto budget = std::chrono::seconds(std::atoi(argv[1]));
    std::vector<json> corpus;
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        corpus.push_back(json::parse(file));
    }
    std::mt19937_64 random(20261212);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t runs = 0, read = 0;
    while (std::chrono::steady_clock::now() - start < budget) {
        for (int batch = 0; batch < 16; ++batch, ++runs) {
            json document = corpus[random() % corpus.size()];
            for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
                mutate_structure(document, random);
            std::string text = document.dump(static_cast<int>(random() % 2) * 2);
            if (random() % 4 == 0)
                text = with_hostile_number(std::move(text), random);
            if (random() % 4 == 0)
                text = mutate_bytes(std::move(text), random);
            const bool whole = read_catalogues(text);
            read += whole;
            // Small documents the reader takes whole become seeds, so that edits accumulate while each run
            // stays quick; the corpus is bounded.
            if (whole && text.size() < (16u << 10)) {
                if (corpus.size() < 2048)
                    corpus.push_back(std::move(document));
                else
                    corpus[random() % corpus.size()] = std::move(document);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("catalogue fuzz: %llu executions in %.0f s (%.0f per second), %.1f%% read whole as halation "
                "catalogues, no failure\n",
                static_cast<unsigned long long>(runs), seconds, runs / seconds, 100.0 * read / runs);
    return 0;
}
#endif
