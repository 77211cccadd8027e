/*
 * Serialises a State as a JSON document into a stream the caller has opened. Profiles are resolved
 * on a copy first, so the caller's State keeps its references. The whole text is built before the
 * first byte is written, so an exception while building it leaves the stream without a partial
 * document.
 */
#include "vantelor/states/state_file.h"

#include "vantelor/states/state.h"

#include <vantelor/platform/log.h>

#include <exception>

namespace vantelor::states {

Error write_state_file(const State& state, std::ostream& stream, const std::shared_ptr<platform::UserHolder>& user)
{
    if (!stream.good())
        return Error(ErrorCode::file_inaccessible, error_format("Effect-state stream is not open for writing"));
    std::string document;
    try {
        State copy(state);
        // The document is written whatever the profile library could resolve.
        static_cast<void>(State::update_profiles(copy, user, nullptr));
        document = detail::json_document("state", copy);
        stream.write(document.data(), static_cast<std::streamsize>(document.size()));
        stream.flush();
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::error, " **** write_state_file: %s", e.what());
        return Error(ErrorCode::exception, e.what());
    }
    // Streams report failure through their state by default rather than by throwing, so it is
    // checked after the flush.
    if (!stream) {
        platform::log(platform::LogLevel::error, " **** write_state_file: the stream failed while writing");
        return Error(ErrorCode::exception, error_format("Effect-state document could not be written"));
    }
    return {};
}

}  // namespace vantelor::states
