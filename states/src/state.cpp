#include "vantelor/states/state.h"

#include <vantelor/platform/log.h>

namespace vantelor {

Error State::update_profiles(State& /*state*/, const std::shared_ptr<platform::User>& /*user*/,
                             const std::shared_ptr<processor::StreamInput>& /*streams*/)
{
    // Nothing can be looked up without the profile library: report it instead of claiming references
    // were resolved.
    Error error(ErrorCode::not_found, error_format("Profile library is not available: profiles not resolved"));
    platform::log(platform::LogLevel::warning, " **** State::update_profiles: %s", error.text.c_str());
    return error;
}

}  // namespace vantelor
