#pragma once
// The host library's failure: a message for people and the OpenFX status behind it, if any.

#include <stdexcept>
#include <string>

#include "ofxCore.h"

namespace vantelor::ofxhost {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, OfxStatus status = kOfxStatFailed)
        : std::runtime_error(message),
          status_(status)
    {}
    OfxStatus status() const noexcept { return status_; }

private:
    OfxStatus status_;
};

// Whether an action succeeded: done, or left to the host's default.
inline bool succeeded(OfxStatus status)
{
    return status == kOfxStatOK || status == kOfxStatReplyDefault;
}

// The name of a status code, e.g. "kOfxStatErrValue".
std::string status_name(OfxStatus status);

}  // namespace vantelor::ofxhost
