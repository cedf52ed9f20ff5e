/*
 * Drives requests from Idle through Running to Success or Fail, singly, in chains or through a
 * queue. Start runs a request's opening step, MoveNext checks the time-out and runs one update,
 * and both turn exceptions into failures. Every outcome passes through Complete, which accepts the
 * first one and ignores later ones. A chain steps its children from the front of its own queue and
 * keeps the first error, while the scheduler does the same for whole requests and raises events
 * around them. Nothing here locks the request state or the queues, so stepping, completing and
 * scheduling belong on one thread.
 */
#include "platform/async_request.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "engine/clock.h"
#include "engine/log.h"

namespace CorvaneStudios::CorvaneSDK {

const char* const kRequestAbortedMessage = "Request manualy aborted";
const char* const kRequestTimedOutMessage = "Request timed out";

namespace {

// The order here is the order in which PlatformFeatureName lists names. A flag added here also
// needs a case in SingleFeatureName, whose nullptr must not be appended to a string.
constexpr PlatformFeature kFeatureFlags[] = {
    PlatformFeature::UserManagment,      PlatformFeature::Achievements,     PlatformFeature::AchievementsWithProgress,
    PlatformFeature::RichPresence,       PlatformFeature::Leaderboards,     PlatformFeature::LeaderboardsWithMetadata,
    PlatformFeature::SafeArea,           PlatformFeature::ChangeUsers,      PlatformFeature::ManualForceQuit,
    PlatformFeature::ShowAchievementsUI, PlatformFeature::Streaming,        PlatformFeature::OpenURL,
    PlatformFeature::Wishlist,           PlatformFeature::LockAchievements,
};

const char* SingleFeatureName(PlatformFeature f) {
    switch (f) {
    case PlatformFeature::None: return "None";
    case PlatformFeature::UserManagment: return "UserManagment";
    case PlatformFeature::Achievements: return "Achievements";
    case PlatformFeature::AchievementsWithProgress: return "AchievementsWithProgress";
    case PlatformFeature::RichPresence: return "RichPresence";
    case PlatformFeature::Leaderboards: return "Leaderboards";
    case PlatformFeature::LeaderboardsWithMetadata: return "LeaderboardsWithMetadata";
    case PlatformFeature::SafeArea: return "SafeArea";
    case PlatformFeature::ChangeUsers: return "ChangeUsers";
    case PlatformFeature::ManualForceQuit: return "ManualForceQuit";
    case PlatformFeature::ShowAchievementsUI: return "ShowAchievementsUI";
    case PlatformFeature::Streaming: return "Streaming";
    case PlatformFeature::OpenURL: return "OpenURL";
    case PlatformFeature::Wishlist: return "Wishlist";
    case PlatformFeature::LockAchievements: return "LockAchievements";
    }
    return nullptr;
}

// Not owned: a clock set here has to stay alive until it is replaced or reset to nullptr.
std::atomic<engine::Clock*> testClock{nullptr};

}  // namespace

const PlatformFeature* PlatformFeatureFlags(size_t* count) {
    *count = sizeof(kFeatureFlags) / sizeof(kFeatureFlags[0]);
    return kFeatureFlags;
}

// Collects names and remembers which bits they covered. 8194 is 2 + 8192 and gives "Achievements,
// OpenURL"; 130 is 2 + 128, and as 128 has no name the text built so far is dropped for "130".
std::string PlatformFeatureName(PlatformFeature features) {
    const uint32_t bits = static_cast<uint32_t>(features);
    if (bits == 0) {
        return "None";
    }
    std::string text;
    uint32_t named = 0;
    for (PlatformFeature f : kFeatureFlags) {
        if ((bits & static_cast<uint32_t>(f)) != 0) {
            if (!text.empty()) {
                text += ", ";
            }
            text += SingleFeatureName(f);
            named |= static_cast<uint32_t>(f);
        }
    }
    if ((bits & ~named) != 0) {
        // A value with bits outside the named flags reads as its number, as a flag set's name would.
        return std::to_string(bits);
    }
    return text;
}

RequestError MakeError(std::string message, RequestErrorKind kind) {
    RequestError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

RequestError ArgumentError(std::string message, std::string paramName) {
    RequestError e = MakeError(std::move(message), RequestErrorKind::Argument);
    e.paramName = std::move(paramName);
    return e;
}

RequestError AbortError() { return MakeError(kRequestAbortedMessage, RequestErrorKind::Aborted); }

RequestError TimedOutError() { return MakeError(kRequestTimedOutMessage, RequestErrorKind::TimedOut); }

// For OpenURL the message reads "Feature OpenURL is not supported"; the flag is also stored, so
// callers need not parse the text.
RequestError FeatureNotSupportedError(PlatformFeature feature) {
    RequestError e = MakeError("Feature " + PlatformFeatureName(feature) + " is not supported",
                               RequestErrorKind::FeatureNotSupported);
    e.unsupportedFeature = feature;
    return e;
}

namespace RealClock {

double Seconds() {
    if (engine::Clock* clock = testClock.load()) {
        return static_cast<double>(clock->NowMicros()) / 1e6;
    }
    using steady = std::chrono::steady_clock;
    // Set by the first call that gets here, so that reading is close to 0. MoveNext uses only the
    // difference between two readings, which makes the origin itself unimportant.
    static const steady::time_point origin = steady::now();
    return std::chrono::duration<double>(steady::now() - origin).count();
}

void SetClockForTests(engine::Clock* clock) { testClock.store(clock); }

}  // namespace RealClock

namespace Internal {

namespace {

// Rethrowing is the way to get at the type behind an exception_ptr, which must not be null.
// Anything not derived from std::exception carries no readable text.
RequestError ErrorFromException(std::exception_ptr ex) {
    try {
        std::rethrow_exception(ex);
    } catch (const std::exception& e) {
        return MakeError(e.what());
    } catch (...) {
        return MakeError("Unknown error");
    }
}

}  // namespace

HandlerId AsyncRequest::OnComplete(std::function<void()> handler) { return onComplete.Add(std::move(handler)); }

void AsyncRequest::RemoveOnComplete(HandlerId id) { onComplete.Remove(id); }

std::shared_ptr<AsyncRequest> AsyncRequest::SharedSelf() { return shared_from_this(); }

void AsyncRequest::Start() {
    if (state != AsyncRequestState::Idle) {
        return;
    }
    // The state changes before OnStarted because that step may already complete the request;
    // setting Running afterwards would overwrite its outcome.
    state = AsyncRequestState::Running;
    timeStarted = RealClock::Seconds();
    try {
        OnStarted();
    } catch (...) {
        // If OnStarted completed the request and then threw, this has no effect and the earlier
        // outcome stands.
        Fail(ErrorFromException(std::current_exception()));
    }
}

bool AsyncRequest::MoveNext() {
    switch (state) {
    // Stepping does not start an idle request. It keeps answering true until someone calls Start
    // or Cancel.
    case AsyncRequestState::Idle: return true;
    case AsyncRequestState::Success:
    case AsyncRequestState::Fail: return false;
    case AsyncRequestState::Running: break;
    }
    // Tested before the update, so a request past its limit fails even if this step would have
    // finished it. The comparison is strict: with a Timeout of 5, exactly 5 seconds still passes.
    // A negative value disables the limit just as 0 does.
    if (Timeout > 0.0f && RealClock::Seconds() - timeStarted > static_cast<double>(Timeout)) {
        Fail(TimedOutError());
        return false;
    }
    try {
        OnUpdate();
    } catch (...) {
        Fail(ErrorFromException(std::current_exception()));
        return false;
    }
    return !IsCompleted();
}

void AsyncRequest::Success() { Complete(AsyncRequestState::Success, std::nullopt); }

void AsyncRequest::Fail(RequestError failure) { Complete(AsyncRequestState::Fail, std::move(failure)); }

void AsyncRequest::Fail(std::string message) { Fail(MakeError(std::move(message))); }

void AsyncRequest::Abort() {
    if (state == AsyncRequestState::Running) {
        Fail(AbortError());
    }
}

// Cancelling an idle request skips OnStarted but still runs OnCompleted, so an override of
// OnCompleted must cope with work that never began.
void AsyncRequest::Cancel() {
    if (!IsCompleted()) {
        Fail(AbortError());
    }
}

// Error and state are set first, so OnCompleted and the handlers see the final outcome, and a
// Success or Fail called from them is ignored. An exception in OnCompleted is only logged, so the
// handlers still run. The Noop requests get here from their constructors, before a shared_ptr owns
// them, so shared_from_this must not be used here.
void AsyncRequest::Complete(AsyncRequestState final, std::optional<RequestError> failure) {
    if (IsCompleted()) {
        return;
    }
    error = std::move(failure);
    state = final;
    try {
        OnCompleted();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("Request completion step failed: ") + e.what());
    } catch (...) {
        engine::Log::Error("Request completion step failed with an unknown error");
    }
    onComplete.Invoke("Request completion");
}

// Returns a new idle chain that the caller must start or schedule. This request becomes its first
// child and may already be running or completed, since the chain starts only idle children. It has
// to be owned by a shared_ptr.
std::shared_ptr<AsyncRequest> AsyncRequest::Continue(std::shared_ptr<IAsyncRequest> next) {
    auto chain = std::make_shared<AsyncRequestChain>();
    chain->Continue(shared_from_this());
    chain->Continue(std::move(next));
    return chain;
}

std::shared_ptr<AsyncRequest> AsyncRequest::ContinueWith(AsyncRequestCallback callback) {
    return Continue(std::make_shared<CallbackAsyncRequest>(std::move(callback), shared_from_this()));
}

void CallbackAsyncRequest::OnStarted() {
    if (!parent) {
        Fail(MakeError("Callback request has no parent request", RequestErrorKind::InvalidOperation));
        return;
    }
    if (callback) {
        // The callback runs before this request takes on an outcome. If it throws, Start turns the
        // exception into this request's failure.
        callback(*parent);
    }
    if (parent->State() == AsyncRequestState::Success) {
        Success();
    } else if (const RequestError* e = parent->Error()) {
        Fail(*e);
    } else {
        // Reached when the parent has no error to copy, for example a chain child that was skipped
        // after an earlier failure and is still Idle.
        Fail(MakeError("Previous request did not succeed", RequestErrorKind::InvalidOperation));
    }
}

// Appends to this chain instead of wrapping it in another, so continued calls stay in one flat
// queue. A null request is ignored.
std::shared_ptr<AsyncRequest> AsyncRequestChain::Continue(std::shared_ptr<IAsyncRequest> next) {
    if (next) {
        childRequests.push_back(std::move(next));
    }
    return SharedSelf();
}

std::shared_ptr<AsyncRequest> AsyncRequestChain::ContinueWith(AsyncRequestCallback callback) {
    if (childRequests.empty()) {
        // There is no request to call back about; the caller gets a failure to look at, not a throw.
        return std::make_shared<NoopAsyncRequest>(
            MakeError("Cannot continue a request chain that has no requests", RequestErrorKind::InvalidOperation));
    }
    // The callback's parent is the last child queued at this moment, not the chain, so it reports
    // that child's outcome.
    childRequests.push_back(std::make_shared<CallbackAsyncRequest>(std::move(callback), childRequests.back()));
    return SharedSelf();
}

namespace {

// Requests not derived from AsyncRequest cannot ask for this and count as skipped after a failure.
bool RunsAfterFailure(const std::shared_ptr<IAsyncRequest>& request) {
    auto* r = dynamic_cast<AsyncRequest*>(request.get());
    return r && r->ExecuteIfPreviousFailed();
}

void StartIfIdle(const std::shared_ptr<IAsyncRequest>& request) {
    if (request->State() != AsyncRequestState::Idle) {
        return;
    }
    if (auto* r = dynamic_cast<AsyncRequest*>(request.get())) {
        r->Start();
    }
}

}  // namespace

void AsyncRequestChain::OnUpdate() {
    if (!failed) {
        if (childRequests.empty()) {
            Success();
            return;
        }
        // This copy keeps the child alive through its step and after it leaves the queue, when its
        // state and error are still read.
        std::shared_ptr<IAsyncRequest> head = childRequests.front();
        StartIfIdle(head);
        if (head->MoveNext()) {
            return;
        }
        childRequests.pop_front();
        if (head->State() == AsyncRequestState::Fail) {
            failed = true;
            firstError = head->Error() ? *head->Error() : MakeError("Request failed");
            if (childRequests.empty()) {
                Fail(firstError);
            }
            // The remaining children are looked at on the next step, which takes the failure path
            // below.
            return;
        }
        if (childRequests.empty()) {
            Success();
        }
        return;
    }

    // Skipped children are dropped without being started or cancelled. With A failed and B and
    // callback C queued, B is removed and C runs. The last child is kept by the size check; if it
    // may not run either, the chain fails and OnCompleted cancels it.
    while (childRequests.size() > 1 && !RunsAfterFailure(childRequests.front())) {
        childRequests.pop_front();
    }
    if (childRequests.empty() || !RunsAfterFailure(childRequests.front())) {
        Fail(firstError);
        return;
    }
    std::shared_ptr<IAsyncRequest> head = childRequests.front();
    StartIfIdle(head);
    // The child's own result is not examined: the chain already has its first error and will fail
    // with that one.
    if (!head->MoveNext()) {
        childRequests.pop_front();
    }
    if (childRequests.empty()) {
        Fail(firstError);
    }
}

void AsyncRequestChain::OnCompleted() {
    // A chain that ends early (aborted, timed out) must not leave a child running on its own: a
    // child holding a background file operation cleans up only when it completes.
    std::deque<std::shared_ptr<IAsyncRequest>> rest;
    // Emptying the member first means that handlers run by Cancel cannot disturb this loop if they
    // reach the chain.
    rest.swap(childRequests);
    for (const auto& child : rest) {
        if (auto* r = dynamic_cast<AsyncRequest*>(child.get())) {
            r->Cancel();
        }
    }
}

}  // namespace Internal

void AsyncRequestScheduler::Schedule(std::shared_ptr<IAsyncRequest> request) {
    if (!request) {
        return;
    }
    requestQueue.push_back(request);
    OnRequestScheduled.Invoke("Request scheduled", *request);
}

void AsyncRequestScheduler::Update() {
    // Returning here keeps OnQueueCompleted from firing on every frame in which nothing is queued.
    if (requestQueue.empty()) {
        return;
    }
    while (!requestQueue.empty()) {
        std::shared_ptr<IAsyncRequest> head = requestQueue.front();
        if (!head) {
            requestQueue.pop_front();
            continue;
        }
        if (head->State() == AsyncRequestState::Idle) {
            if (auto* r = dynamic_cast<Internal::AsyncRequest*>(head.get())) {
                r->Start();
            }
            OnRequestStarted.Invoke("Request started", *head);
        }
        // Stepped right after its start, so a request that completed inside Start is finished and
        // removed in this same call.
        head->MoveNext();
        if (!head->IsCompleted()) {
            return;
        }
        // A handler may have changed the queue meanwhile; remove this request wherever it is now.
        if (!requestQueue.empty() && requestQueue.front() == head) {
            requestQueue.pop_front();
        } else {
            for (auto it = requestQueue.begin(); it != requestQueue.end(); ++it) {
                if (*it == head) {
                    requestQueue.erase(it);
                    break;
                }
            }
        }
        // Raised once the request has left the queue. A handler may schedule more, and the loop
        // picks that up before the queue counts as completed.
        OnRequestCompleted.Invoke("Request completed", *head);
    }
    OnQueueCompleted.Invoke("Request queue completed");
}

// Each request leaves the queue before it is cancelled. Anything a handler schedules meanwhile is
// cancelled too, since the loop runs until the queue is empty. Unlike Update, this raises
// OnQueueCompleted even when nothing was queued.
void AsyncRequestScheduler::AbortAll() {
    while (!requestQueue.empty()) {
        std::shared_ptr<IAsyncRequest> head = requestQueue.front();
        requestQueue.pop_front();
        if (!head) {
            continue;
        }
        if (auto* r = dynamic_cast<Internal::AsyncRequest*>(head.get())) {
            r->Cancel();
        }
        OnRequestCompleted.Invoke("Request completed", *head);
    }
    OnQueueCompleted.Invoke("Request queue completed");
}

void AsyncRequestScheduler::FinishRunning(double maxSeconds) {
    if (requestQueue.empty() || !requestQueue.front()) {
        return;
    }
    std::shared_ptr<IAsyncRequest> head = requestQueue.front();
    if (head->State() != AsyncRequestState::Running) {
        return;
    }
    // Measured on the steady clock rather than RealClock, so a test clock that stands still cannot
    // make this wait forever. With maxSeconds at 0 no step is taken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!head->IsCompleted() && std::chrono::steady_clock::now() < deadline) {
        head->MoveNext();
        if (!head->IsCompleted()) {
            // Blocks the calling thread briefly, giving background work time to advance without
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (head->IsCompleted()) {
        if (!requestQueue.empty() && requestQueue.front() == head) {
            requestQueue.pop_front();
        }
        OnRequestCompleted.Invoke("Request completed", *head);
    }
}

}  // namespace CorvaneStudios::CorvaneSDK
