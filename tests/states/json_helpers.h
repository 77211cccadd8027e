#pragma once
// Writing records as cereal JSON for inspection, at their registered or at a chosen class version,
// and reading them back from JSON text.

#include <vantelor/states/state_file.h>

#include <cereal/archives/json.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace vantelor::test {

using Json = nlohmann::ordered_json;

/// The key list k followed by `more`.
inline std::vector<std::string> plus(std::vector<std::string> k, const std::vector<std::string>& more)
{
    k.insert(k.end(), more.begin(), more.end());
    return k;
}

/// Writes a record's keys as its serialise operation does at `version`, without a version member.
template <class T>
struct AtVersion {
    const T& record;
    std::uint32_t version;

    template <class Archive>
    void save(Archive& ar) const
    {
        if constexpr (requires { record.save(ar, version); })
            record.save(ar, version);
        else
            const_cast<T&>(record).serialize(ar, version);
    }
};

/// The JSON text of `record` written as the member "value" of a document.
template <class T>
std::string json_text(const T& record)
{
    return states::detail::json_document("value", record);
}

/// The record's JSON object, key order kept.
template <class T>
Json to_json(const T& record)
{
    return Json::parse(json_text(record))["value"];
}

template <class T>
Json to_json_at(const T& record, std::uint32_t version)
{
    return to_json(AtVersion<T>{record, version});
}

inline std::vector<std::string> keys(const Json& object)
{
    std::vector<std::string> names;
    for (const auto& item : object.items())
        names.push_back(item.key());
    return names;
}

/// Reads `record` from the member "value" of a JSON document.
template <class T>
void read_json(const std::string& document, T& record)
{
    std::istringstream in(document);
    cereal::JSONInputArchive archive(in);
    archive(cereal::make_nvp("value", record));
}

}  // namespace vantelor::test
