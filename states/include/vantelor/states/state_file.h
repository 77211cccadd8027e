#pragma once
// The effect-state document: one State as cereal JSON under the root member "state", with class
// versions, for the LUT generator that reads it.

#include <vantelor/platform/error.h>

#include <cereal/archives/json.hpp>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace vantelor {

struct State;
namespace platform {
class UserHolder;
}

namespace states {

/// Writes a copy of `state`, its profile references completed from `user` where the profile library
/// can, to `stream`. The document is built in memory first, so a failure never leaves half a document
/// behind. Fails with 605 when the stream is not open for writing, 400 when writing it fails or an
/// exception is raised (with its text).
Error write_state_file(const State& state, std::ostream& stream, const std::shared_ptr<platform::UserHolder>& user);

namespace detail {
/// One value as a cereal JSON document (indent four spaces, full double precision, no final line feed).
template <class T>
std::string json_document(const char* root, const T& value)
{
    std::ostringstream text;
    {
        cereal::JSONOutputArchive archive(text);
        archive(cereal::make_nvp(root, value));
    }  // the archive closes the root object when it ends
    return std::move(text).str();
}
}  // namespace detail

}  // namespace states
}  // namespace vantelor
