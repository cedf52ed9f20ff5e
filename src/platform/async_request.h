#pragma once
// Every platform operation that may outlast one call returns a request: a small state machine that
// its owner steps once per frame (or a scheduler steps for it). Requests never throw to their
// callers; whatever goes wrong ends in state Fail with an error.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/handler_list.h"

namespace engine {
struct Clock;
}

namespace CorvaneStudios::CorvaneSDK {

enum class AsyncRequestState : int32_t { Idle = 0, Running = 1, Success = 2, Fail = 4 };

enum class PlatformFeature : uint32_t {
    None = 0,
    UserManagment = 1,
    Achievements = 2,
    AchievementsWithProgress = 4,
    RichPresence = 8,
    Leaderboards = 16,
    LeaderboardsWithMetadata = 32,
    SafeArea = 64,
    ChangeUsers = 512,
    ManualForceQuit = 1024,
    ShowAchievementsUI = 2048,
    Streaming = 4096,
    OpenURL = 8192,
    Wishlist = 16384,
    LockAchievements = 32768,
};

constexpr PlatformFeature operator|(PlatformFeature a, PlatformFeature b) {
    return static_cast<PlatformFeature>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr PlatformFeature operator&(PlatformFeature a, PlatformFeature b) {
    return static_cast<PlatformFeature>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr PlatformFeature operator~(PlatformFeature a) {
    return static_cast<PlatformFeature>(~static_cast<uint32_t>(a));
}

// Every named single flag in ascending order (None excluded).
const PlatformFeature* PlatformFeatureFlags(size_t* count);
// "Achievements", "Achievements, OpenURL", "None"; bits without a name are written as a number.
std::string PlatformFeatureName(PlatformFeature features);

enum class RequestErrorKind {
    General,
    Argument,             // a caller passed something unusable (paramName says which)
    Aborted,              // "Request manualy aborted"
    TimedOut,             // "Request timed out"
    FeatureNotSupported,  // "Feature {0} is not supported"
    InvalidOperation,
    FileSystem,
    NotFound,  // the file is not there; any other file-system failure is FileSystem
    Decode,
};

struct RequestError {
    RequestErrorKind kind = RequestErrorKind::General;
    std::string message;
    std::string paramName;
    PlatformFeature unsupportedFeature = PlatformFeature::None;
};

extern const char* const kRequestAbortedMessage;
extern const char* const kRequestTimedOutMessage;

RequestError MakeError(std::string message, RequestErrorKind kind = RequestErrorKind::General);
RequestError ArgumentError(std::string message, std::string paramName);
RequestError AbortError();
RequestError TimedOutError();
RequestError FeatureNotSupportedError(PlatformFeature feature);

// The real time since program start in seconds. It ignores the game's time scale, so a time-out
// still runs out while the game is paused.
namespace RealClock {
double Seconds();
// Tests drive time-outs with a manual clock; nullptr restores the steady clock.
void SetClockForTests(engine::Clock* clock);
}  // namespace RealClock

class IAsyncRequest {
public:
    virtual ~IAsyncRequest() = default;
    virtual AsyncRequestState State() const = 0;
    // The error that failed the request, or nullptr.
    virtual const RequestError* Error() const = 0;
    // Runs once, when the request completes; a handler added after completion never runs.
    virtual HandlerId OnComplete(std::function<void()> handler) = 0;
    virtual void RemoveOnComplete(HandlerId id) = 0;
    // One step; true while the owner must keep stepping.
    virtual bool MoveNext() = 0;

    bool IsWaiting() const { return State() == AsyncRequestState::Idle; }
    bool IsCompleted() const {
        const AsyncRequestState s = State();
        return s == AsyncRequestState::Success || s == AsyncRequestState::Fail;
    }
};

template <class T>
struct ResultTag {};

// A request with a result. One request may offer several result types (a storage request is both
// bytes and text), which is why the result getter is reached through a tag.
template <class T>
class IAsyncRequestT : public virtual IAsyncRequest {
public:
    T Result() const { return ResultFor(ResultTag<T>{}); }
    // The result handed over rather than copied, where the request can give it up (a file's
    // bytes); afterwards Result() may be empty. Take it once, after completion.
    T TakeResult() { return TakeResultFor(ResultTag<T>{}); }

protected:
    virtual T ResultFor(ResultTag<T>) const = 0;
    virtual T TakeResultFor(ResultTag<T> tag) { return ResultFor(tag); }
};

using AsyncRequestCallback = std::function<void(IAsyncRequest&)>;
template <class T>
using AsyncRequestCallbackT = std::function<void(IAsyncRequestT<T>&)>;

namespace Internal {

class AsyncRequest : public virtual IAsyncRequest, public std::enable_shared_from_this<AsyncRequest> {
public:
    AsyncRequest() = default;
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    AsyncRequestState State() const override { return state; }
    const RequestError* Error() const override { return error ? &*error : nullptr; }
    HandlerId OnComplete(std::function<void()> handler) override;
    void RemoveOnComplete(HandlerId id) override;
    bool MoveNext() override;

    // Only from Idle. A request may already be completed when Start returns.
    void Start();
    void Success();
    void Fail(RequestError failure);
    void Fail(std::string message);
    // Fails a running request; idle and completed requests are left alone.
    void Abort();
    // Fails an idle or running request with the abort error without ever starting it. Used when a
    // queue is torn down, so that nothing queued begins work (a save would touch its file).
    void Cancel();

    virtual std::shared_ptr<AsyncRequest> Continue(std::shared_ptr<IAsyncRequest> next);
    virtual std::shared_ptr<AsyncRequest> ContinueWith(AsyncRequestCallback callback);
    virtual bool ExecuteIfPreviousFailed() const { return false; }

    double TimeStarted() const { return timeStarted; }

    // Seconds of real time; 0 means no time-out. Checked only when the request is stepped.
    float Timeout = 0.0f;

protected:
    virtual void OnStarted() {}
    virtual void OnUpdate() {}
    virtual void OnCompleted() {}

    std::shared_ptr<AsyncRequest> SharedSelf();

private:
    void Complete(AsyncRequestState final, std::optional<RequestError> failure);

    AsyncRequestState state = AsyncRequestState::Idle;
    std::optional<RequestError> error;
    HandlerList<> onComplete;
    double timeStarted = 0.0;
};

template <class T>
class AsyncRequestT : public AsyncRequest, public IAsyncRequestT<T> {
public:
    const T& Result() const { return result; }

    using AsyncRequest::Success;
    void Success(T value) {
        if (IsCompleted()) {
            return;
        }
        result = std::move(value);
        AsyncRequest::Success();
    }

    std::shared_ptr<AsyncRequest> ContinueWithResult(AsyncRequestCallbackT<T> callback);

protected:
    T ResultFor(ResultTag<T>) const override { return result; }
    T TakeResultFor(ResultTag<T>) override { return std::move(result); }
    T result{};
};

// Calls back with its parent, then mirrors the parent's outcome. It runs in a chain also after an
// earlier request failed.
class CallbackAsyncRequest : public AsyncRequest {
public:
    CallbackAsyncRequest(AsyncRequestCallback callback, std::shared_ptr<IAsyncRequest> parent)
        : callback(std::move(callback)), parent(std::move(parent)) {}
    bool ExecuteIfPreviousFailed() const override { return true; }

protected:
    void OnStarted() override;

private:
    AsyncRequestCallback callback;
    std::shared_ptr<IAsyncRequest> parent;
};

// The same for a parent with a result: the callback sees the typed parent.
template <class T>
class CallbackAsyncRequestT : public CallbackAsyncRequest {
public:
    CallbackAsyncRequestT(AsyncRequestCallbackT<T> callback, std::shared_ptr<IAsyncRequestT<T>> parent)
        : CallbackAsyncRequest(Typed(std::move(callback), parent.get()), parent) {}

private:
    // The base holds the parent, so the typed pointer lives as long as the callback.
    static AsyncRequestCallback Typed(AsyncRequestCallbackT<T> callback, IAsyncRequestT<T>* parent) {
        if (!callback) return {};
        return [callback = std::move(callback), parent](IAsyncRequest&) { callback(*parent); };
    }
};

// Runs its children one after another, one completing per step at most. After a failure only the
// callback children still run, and the chain fails with the first error.
class AsyncRequestChain : public AsyncRequest {
public:
    std::shared_ptr<AsyncRequest> Continue(std::shared_ptr<IAsyncRequest> next) override;
    std::shared_ptr<AsyncRequest> ContinueWith(AsyncRequestCallback callback) override;
    size_t ChildCount() const { return childRequests.size(); }

protected:
    void OnUpdate() override;
    void OnCompleted() override;

private:
    std::deque<std::shared_ptr<IAsyncRequest>> childRequests;
    bool failed = false;
    RequestError firstError;
};

// Never completes by itself: once started it runs until aborted or timed out.
class EmptyAsyncRequest : public AsyncRequest {};
template <class T>
class EmptyAsyncRequestT : public AsyncRequestT<T> {};

// Succeeds as soon as its holder starts it.
class CompletedAsyncRequest : public AsyncRequest {
protected:
    void OnStarted() override { Success(); }
};

// Already failed when made: the operation is not supported, or cannot run.
class NoopAsyncRequest : public AsyncRequest {
public:
    explicit NoopAsyncRequest(PlatformFeature feature) { Fail(FeatureNotSupportedError(feature)); }
    explicit NoopAsyncRequest(std::string message) { Fail(std::move(message)); }
    explicit NoopAsyncRequest(RequestError failure) { Fail(std::move(failure)); }
};

template <class T>
class NoopAsyncRequestT : public AsyncRequestT<T> {
public:
    explicit NoopAsyncRequestT(PlatformFeature feature) { this->Fail(FeatureNotSupportedError(feature)); }
    explicit NoopAsyncRequestT(std::string message) { this->Fail(std::move(message)); }
    explicit NoopAsyncRequestT(RequestError failure) { this->Fail(std::move(failure)); }
};

template <class T>
std::shared_ptr<AsyncRequest> AsyncRequestT<T>::ContinueWithResult(AsyncRequestCallbackT<T> callback) {
    auto self = std::dynamic_pointer_cast<IAsyncRequestT<T>>(SharedSelf());
    return Continue(std::make_shared<CallbackAsyncRequestT<T>>(std::move(callback), std::move(self)));
}

}  // namespace Internal

// Runs a queue of requests one at a time in order; its owner calls Update once per frame.
class AsyncRequestScheduler {
public:
    AsyncRequestScheduler() = default;
    AsyncRequestScheduler(const AsyncRequestScheduler&) = delete;
    AsyncRequestScheduler& operator=(const AsyncRequestScheduler&) = delete;

    void Schedule(std::shared_ptr<IAsyncRequest> request);
    template <class R>
    std::shared_ptr<R> Add(std::shared_ptr<R> request) {
        Schedule(request);
        return request;
    }
    // Starts and steps the head; every request that completes at once is finished in the same call.
    void Update();
    // Empties the queue. The running request is aborted (it cleans up its own work); requests that
    // never started are failed without starting, so no queued save begins writing at shutdown.
    void AbortAll();
    // Steps the running head request, waiting between steps, until it completes or maxSeconds of
    // real time have passed. Shutting down does this first, so a save that is being written is
    // finished rather than broken off.
    void FinishRunning(double maxSeconds);
    size_t Count() const { return requestQueue.size(); }
    bool Empty() const { return requestQueue.empty(); }

    HandlerList<IAsyncRequest&> OnRequestScheduled;
    HandlerList<IAsyncRequest&> OnRequestStarted;
    HandlerList<IAsyncRequest&> OnRequestCompleted;
    HandlerList<> OnQueueCompleted;

private:
    std::deque<std::shared_ptr<IAsyncRequest>> requestQueue;
};

}  // namespace CorvaneStudios::CorvaneSDK
