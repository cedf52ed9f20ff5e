/*
 * Pins down the life of a request from Idle through Running to Success or Fail, then the rules
 * that chains and the scheduler build on it. ProbeRequest is the instrument: its flags choose what
 * its hooks do and its counters tell which hooks ran. Requests move on when they are started, when
 * they are stepped by MoveNext, by a chain or by the scheduler's Update, and when a test calls
 * Success, Fail or Abort from outside. RealClockTest swaps in a manual clock, so a timeout can be
 * crossed without waiting for it.
 */
#include "platform/async_request.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/time.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK;
using namespace CorvaneStudios::CorvaneSDK::Internal;

// Counts its hooks; completes when told.
class ProbeRequest : public AsyncRequest {
public:
    int started = 0;
    int updates = 0;
    int completed = 0;
    // The flags are read inside the hooks, so a test has to set them before Start or the step they
    // are meant to affect. With none set, the probe stays Running until something outside
    // completes it.
    bool succeedOnStart = false;
    bool failOnStart = false;
    bool throwOnStart = false;
    bool throwOnUpdate = false;

protected:
    void OnStarted() override {
        // Counted before the throw, so a start that fails still shows up as one start.
        started++;
        if (throwOnStart) throw std::runtime_error("start broke");
        if (succeedOnStart) Success();
        if (failOnStart) Fail("probe failed");
    }
    void OnUpdate() override {
        updates++;
        if (throwOnUpdate) throw std::runtime_error("update broke");
    }
    void OnCompleted() override { completed++; }
};

// The tests keep their own shared pointer, so they can still inspect a request after a chain or
// scheduler has finished with it.
std::shared_ptr<ProbeRequest> Probe() { return std::make_shared<ProbeRequest>(); }

std::shared_ptr<ProbeRequest> Succeeding() {
    auto r = Probe();
    r->succeedOnStart = true;
    return r;
}

std::shared_ptr<ProbeRequest> Failing() {
    auto r = Probe();
    r->failOnStart = true;
    return r;
}

TEST(AsyncRequest, StepsWithoutStartingAndStartsOnce) {
    auto r = Probe();
    // True means "not finished", not "running": stepping an Idle request neither starts it nor
    // calls OnUpdate, which is why updates stays 0.
    EXPECT_TRUE(r->MoveNext());
    EXPECT_EQ(r->State(), AsyncRequestState::Idle);
    EXPECT_EQ(r->updates, 0);

    r->Start();
    r->Start();
    EXPECT_EQ(r->started, 1);
    EXPECT_EQ(r->State(), AsyncRequestState::Running);
    EXPECT_TRUE(r->MoveNext());
    EXPECT_EQ(r->updates, 1);
}

TEST(AsyncRequest, FirstCompletionWinsAndHandlersRunOnce) {
    auto r = Probe();
    int calls = 0;
    r->OnComplete([&] { calls++; });
    r->Start();
    r->Success();
    // The state is settled by the first Success, so this Fail must leave no error behind and must
    // not run the handlers a second time.
    r->Fail("too late");
    r->Success();
    EXPECT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_EQ(r->Error(), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r->completed, 1);
    EXPECT_FALSE(r->MoveNext());

    int late = 0;
    // A handler added after completion is not called on registration, and later completion
    // attempts do not reach it either. Code that may be late has to look at State itself.
    r->OnComplete([&] { late++; });
    r->Fail("still too late");
    EXPECT_EQ(late, 0);
}

TEST(AsyncRequest, TypedSuccessKeepsTheFirstResult) {
    auto r = std::make_shared<EmptyAsyncRequestT<int>>();
    r->Start();
    r->Success(7);
    // The second value is dropped along with the second completion, so 7 stays readable through
    // both the class and its interface.
    r->Success(9);
    EXPECT_EQ(r->Result(), 7);
    std::shared_ptr<IAsyncRequestT<int>> view = r;
    EXPECT_EQ(view->Result(), 7);
}

TEST(AsyncRequest, HookExceptionsBecomeFailures) {
    auto onStart = Probe();
    onStart->throwOnStart = true;
    onStart->Start();
    // ASSERT rather than EXPECT, because the next line dereferences Error(), which is null for a
    // request that succeeded.
    ASSERT_EQ(onStart->State(), AsyncRequestState::Fail);
    EXPECT_EQ(onStart->Error()->message, "start broke");

    auto onUpdate = Probe();
    onUpdate->throwOnUpdate = true;
    onUpdate->Start();
    // The step that throws already returns false, so a caller looping on MoveNext stops without an
    // extra step.
    EXPECT_FALSE(onUpdate->MoveNext());
    ASSERT_EQ(onUpdate->State(), AsyncRequestState::Fail);
    EXPECT_EQ(onUpdate->Error()->message, "update broke");
}

// A back end completes requests from its own callbacks, outside any step; a throwing completion
// handler must not unwind into it, and the other handlers still run.
TEST(AsyncRequest, ThrowingHandlerIsLoggedAndOthersStillRun) {
    // Echo is a process-wide switch, so it is turned back on at the end for the tests that follow.
    // The capture still sees the error while echo is off.
    engine::Log::SetEcho(false);
    engine::LogCapture log;
    auto r = Probe();
    int second = 0;
    r->OnComplete([] { throw std::runtime_error("handler broke"); });
    r->OnComplete([&] { second++; });
    r->Start();
    EXPECT_NO_THROW(r->Success());
    EXPECT_EQ(second, 1);
    EXPECT_EQ(r->State(), AsyncRequestState::Success);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "handler broke"));
    engine::Log::SetEcho(true);
}

TEST(AsyncRequest, RemovedHandlerDoesNotRun) {
    auto r = Probe();
    int calls = 0;
    // The id is the only handle for taking a handler off again, since lambdas cannot be compared.
    HandlerId id = r->OnComplete([&] { calls++; });
    r->RemoveOnComplete(id);
    r->Start();
    r->Success();
    EXPECT_EQ(calls, 0);
}

TEST(AsyncRequest, AbortFailsOnlyRunningRequests) {
    auto idle = Probe();
    idle->Abort();
    EXPECT_EQ(idle->State(), AsyncRequestState::Idle);

    auto running = Probe();
    running->Start();
    running->Abort();
    ASSERT_EQ(running->State(), AsyncRequestState::Fail);
    EXPECT_EQ(running->Error()->message, "Request manualy aborted");
    // The kind lets callers tell an abort from other failures without comparing message text.
    EXPECT_EQ(running->Error()->kind, RequestErrorKind::Aborted);

    auto done = Succeeding();
    done->Start();
    done->Abort();
    EXPECT_EQ(done->State(), AsyncRequestState::Success);
}

TEST(AsyncRequest, NoopIsFailedFromTheStart) {
    // No Start is needed: the constructor alone leaves the request failed, with the feature
    // recorded in its error.
    NoopAsyncRequest r(PlatformFeature::Achievements);
    ASSERT_EQ(r.State(), AsyncRequestState::Fail);
    EXPECT_EQ(r.Error()->message, "Feature Achievements is not supported");
    EXPECT_EQ(r.Error()->unsupportedFeature, PlatformFeature::Achievements);
    // Features combine as bit flags. The name lists the set ones joined by a comma and a space,
    // and the empty set has a name of its own.
    EXPECT_EQ(PlatformFeatureName(PlatformFeature::Achievements | PlatformFeature::OpenURL), "Achievements, OpenURL");
    EXPECT_EQ(PlatformFeatureName(PlatformFeature::None), "None");
}

TEST(AsyncRequest, CompletedSucceedsWhenStartedAndEmptyNever) {
    auto completed = std::make_shared<CompletedAsyncRequest>();
    EXPECT_EQ(completed->State(), AsyncRequestState::Idle);
    completed->Start();
    EXPECT_EQ(completed->State(), AsyncRequestState::Success);

    auto empty = std::make_shared<EmptyAsyncRequest>();
    empty->Start();
    // Ten steps stand for any number of them: without a timeout, this request ends only when
    // someone calls Success, Fail or Abort.
    for (int i = 0; i < 10; i++) EXPECT_TRUE(empty->MoveNext());
    EXPECT_EQ(empty->State(), AsyncRequestState::Running);
}

class RealClockTest : public ::testing::Test {
protected:
    void SetUp() override { RealClock::SetClockForTests(&clock); }
    void TearDown() override {
        // The clock is a member of the fixture and dies with it, so the global pointer to it has
        // to be cleared here. The reset below undoes the time scale of 0 that a test may have set.
        RealClock::SetClockForTests(nullptr);
        engine::Time::ResetForTests();
    }
    engine::ManualClock clock;
};

TEST_F(RealClockTest, TimeoutRunsInRealTimeEvenWhenTheGameIsPaused) {
    // With a scale of 0 game time stands still, so a timeout measured in game time would never
    // fire.
    engine::Time::SetTimeScale(0.0f);
    auto r = std::make_shared<EmptyAsyncRequest>();
    r->Timeout = 10.0f;
    r->Start();
    // The clock counts microseconds while Timeout is in seconds: 9,900,000 is 9.9 s, still under
    // the limit of 10.
    clock.Advance(9'900'000);
    EXPECT_TRUE(r->MoveNext());
    clock.Advance(600'000);  // 10.5 s since the start
    EXPECT_FALSE(r->MoveNext());
    ASSERT_EQ(r->State(), AsyncRequestState::Fail);
    EXPECT_EQ(r->Error()->message, "Request timed out");
}

TEST_F(RealClockTest, NoTimeoutByDefault) {
    auto r = std::make_shared<EmptyAsyncRequest>();
    r->Start();
    // 3,600,000,000 microseconds is one hour.
    clock.Advance(3'600'000'000);
    EXPECT_TRUE(r->MoveNext());
}

TEST(AsyncRequestChain, CallbackRunsAfterFailureAndLaterRequestsDoNot) {
    auto a = Failing();
    auto b = Succeeding();
    IAsyncRequest* calledWith = nullptr;
    // Calling ContinueWith on a plain request wraps it in a chain with the callback behind it.
    // Nothing runs until the chain itself is started and stepped.
    auto chain = a->ContinueWith([&](IAsyncRequest& r) { calledWith = &r; });
    chain->Continue(b);
    chain->Start();

    EXPECT_TRUE(chain->MoveNext());  // A fails
    EXPECT_EQ(calledWith, nullptr);
    EXPECT_TRUE(chain->MoveNext());  // the callback runs with A
    EXPECT_EQ(calledWith, a.get());
    EXPECT_FALSE(chain->MoveNext());  // B is skipped, the chain fails
    ASSERT_EQ(chain->State(), AsyncRequestState::Fail);
    EXPECT_EQ(chain->Error()->message, "probe failed");
    EXPECT_EQ(b->started, 0);
}

TEST(AsyncRequestChain, CallbackMirrorsItsParentsFailure) {
    auto a = Failing();
    auto chain = std::make_shared<AsyncRequestChain>();
    chain->Continue(a);
    // The callback does nothing with the failure, yet the chain still ends with A's error: a
    // callback that returns normally does not turn a failed parent into a success.
    chain->ContinueWith([](IAsyncRequest&) {});
    chain->Start();
    while (chain->MoveNext()) {
    }
    EXPECT_EQ(chain->State(), AsyncRequestState::Fail);
    EXPECT_EQ(chain->Error()->message, "probe failed");
}

TEST(AsyncRequestChain, OneChildPerStep) {
    auto a = Succeeding();
    auto b = Succeeding();
    auto chain = a->Continue(b);
    chain->Start();
    EXPECT_TRUE(chain->MoveNext());
    EXPECT_EQ(a->State(), AsyncRequestState::Success);
    // A succeeded the moment it started, but B still waits for the next step, so two instant
    // children take two steps.
    EXPECT_EQ(b->started, 0);
    EXPECT_FALSE(chain->MoveNext());
    EXPECT_EQ(chain->State(), AsyncRequestState::Success);
}

TEST(AsyncRequestChain, ContinueWithOnAnEmptyChainGivesAFailedRequest) {
    auto chain = std::make_shared<AsyncRequestChain>();
    std::shared_ptr<AsyncRequest> result;
    // There is no earlier request to hand to the callback. The caller gets a request that has
    // already failed instead of an exception or null, and the chain stays empty.
    EXPECT_NO_THROW(result = chain->ContinueWith([](IAsyncRequest&) {}));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->State(), AsyncRequestState::Fail);
    EXPECT_EQ(chain->ChildCount(), 0u);
}

TEST(AsyncRequestChain, AbortedChainStopsItsRunningChild) {
    auto child = Probe();
    auto chain = child->Continue(Succeeding());
    chain->Start();
    // Abort acts on running requests only, so the child has to be started by a step first.
    chain->MoveNext();
    ASSERT_EQ(child->State(), AsyncRequestState::Running);
    chain->Abort();
    EXPECT_EQ(child->State(), AsyncRequestState::Fail);
    EXPECT_EQ(child->Error()->kind, RequestErrorKind::Aborted);
}

TEST(AsyncRequestChain, TypedContinuationSeesTheResult) {
    auto r = std::make_shared<EmptyAsyncRequestT<std::string>>();
    std::string seen;
    auto chain = r->ContinueWithResult([&](IAsyncRequestT<std::string>& done) { seen = done.Result(); });
    chain->Start();
    chain->MoveNext();
    // The first step only started r, which cannot finish by itself. Once it is completed here, the
    // two steps below take the chain past r and through the callback.
    r->Success("hello");
    chain->MoveNext();
    chain->MoveNext();
    EXPECT_EQ(seen, "hello");
    EXPECT_EQ(chain->State(), AsyncRequestState::Success);
}

TEST(AsyncRequestScheduler, FinishesWhatCompletesAtOnceAndWaitsForTheRest) {
    AsyncRequestScheduler scheduler;
    auto quick = Succeeding();
    auto slow = Probe();
    int completedEvents = 0, queueEvents = 0, started = 0;
    scheduler.OnRequestCompleted.Add([&](IAsyncRequest&) { completedEvents++; });
    scheduler.OnQueueCompleted.Add([&] { queueEvents++; });
    scheduler.OnRequestStarted.Add([&](IAsyncRequest&) { started++; });
    scheduler.Schedule(quick);
    scheduler.Schedule(slow);

    scheduler.Update();
    EXPECT_EQ(quick->State(), AsyncRequestState::Success);
    // One Update does not stop at the request that finishes at once: it goes on to start slow and
    // leaves that one in the queue, hence the count of 1.
    EXPECT_EQ(slow->State(), AsyncRequestState::Running);
    EXPECT_EQ(completedEvents, 1);
    EXPECT_EQ(queueEvents, 0);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(scheduler.Count(), 1u);

    slow->Success();
    scheduler.Update();
    EXPECT_EQ(completedEvents, 2);
    EXPECT_EQ(queueEvents, 1);
    scheduler.Update();  // an empty queue raises nothing
    EXPECT_EQ(queueEvents, 1);
}

TEST(AsyncRequestScheduler, AlreadyFailedRequestLeavesWithoutStarting) {
    AsyncRequestScheduler scheduler;
    auto failed = Probe();
    // Fail works on a request that was never started, whereas Abort would leave it Idle.
    failed->Fail("made failed");
    auto next = Succeeding();
    scheduler.Schedule(failed);
    scheduler.Schedule(next);
    scheduler.Update();
    EXPECT_EQ(failed->started, 0);
    EXPECT_EQ(next->State(), AsyncRequestState::Success);
    EXPECT_TRUE(scheduler.Empty());
}

// Tearing a queue down must not begin work that was only waiting: a queued save would open (and
// empty) its file just to be aborted.
TEST(AsyncRequestScheduler, AbortAllNeverStartsWaitingRequests) {
    AsyncRequestScheduler scheduler;
    auto running = Probe();
    auto waiting = Probe();
    int completedEvents = 0, queueEvents = 0;
    scheduler.OnRequestCompleted.Add([&](IAsyncRequest&) { completedEvents++; });
    scheduler.OnQueueCompleted.Add([&] { queueEvents++; });
    scheduler.Schedule(running);
    scheduler.Schedule(waiting);
    scheduler.Update();

    scheduler.AbortAll();
    EXPECT_EQ(running->State(), AsyncRequestState::Fail);
    EXPECT_EQ(waiting->State(), AsyncRequestState::Fail);
    // Abort on its own leaves an Idle request untouched, so AbortAll has to end the waiting ones
    // in another way, with the same message and without calling OnStarted.
    EXPECT_EQ(waiting->Error()->message, "Request manualy aborted");
    EXPECT_EQ(waiting->started, 0);
    EXPECT_EQ(completedEvents, 2);
    EXPECT_EQ(queueEvents, 1);
    EXPECT_TRUE(scheduler.Empty());
}

TEST(AsyncRequestScheduler, HandlerMayScheduleMoreWork) {
    AsyncRequestScheduler scheduler;
    auto first = Succeeding();
    auto second = Succeeding();
    // The queue grows while Update is still working on it. The new request must survive that and
    // also finish within the same Update.
    first->OnComplete([&] { scheduler.Schedule(second); });
    scheduler.Schedule(first);
    scheduler.Update();
    EXPECT_EQ(second->State(), AsyncRequestState::Success);
    EXPECT_TRUE(scheduler.Empty());
}

}  // namespace
