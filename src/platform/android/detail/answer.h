#pragma once
// How the Android requests take the client's answers, which arrive outside the requests' own steps.
#include <exception>
#include <memory>

#include "platform/async_request.h"

namespace CorvaneStudios::CorvaneSDK::Android::detail {

// A weak handle on a request, taken while it runs (requests are always owned by a shared_ptr).
template <class T>
std::weak_ptr<T> WeakOf(T* self) {
    return std::dynamic_pointer_cast<T>(self->shared_from_this());
}

// An answer for a request that has completed meanwhile (aborted, timed out) or is gone is dropped;
// whatever the handling throws fails the request instead of unwinding into the client.
template <class T, class Fn>
void AnswerTo(const std::weak_ptr<T>& weak, Fn&& fn) {
    std::shared_ptr<T> self = weak.lock();
    if (!self || self->IsCompleted()) {
        return;
    }
    try {
        fn(*self);
    } catch (const std::exception& e) {
        self->Fail(MakeError(e.what()));
    } catch (...) {
        self->Fail(MakeError("Unknown error"));
    }
}

}  // namespace CorvaneStudios::CorvaneSDK::Android::detail
