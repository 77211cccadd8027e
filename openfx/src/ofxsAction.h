#pragma once
// The one place where exceptions of an action become status codes for the host.

#include <exception>
#include <new>

#include "ofxsCore.h"

namespace OFX::Private {

template <class Action>
OfxStatus runAction(Action&& action) noexcept
{
    try {
        return action();
    } catch (const Exception::Suite& e) {
        return e.status();
    } catch (const Exception::PropertyUnknownToHost&) {
        return kOfxStatErrMissingHostFeature;
    } catch (const Exception::HostInadequate&) {
        return kOfxStatErrMissingHostFeature;
    } catch (const Exception::PropertyValueIllegalToHost&) {
        return kOfxStatErrValue;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

}  // namespace OFX::Private
