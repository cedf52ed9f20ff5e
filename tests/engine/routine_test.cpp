/*
 * Checks when routines run and when they end, then the Generator under them and the Event type.
 * Steps and the lambdas write a line to the shared journal in each slice, and tests compare the
 * lines taken after a start or a frame with the order they expect. TakeJournal also empties the
 * journal, so each comparison covers only what happened since the last one. The Generator and
 * Event tests need no engine and call Next or Invoke directly.
 */
#include <stdexcept>

#include "engine_fixture.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;
using RoutineTest = EngineTest;
// Has no callbacks of its own, so it adds no lines to the journal beside those of the routines it
// hosts.
struct Host : Component {};

// Takes n + 1 slices: with n = 2 the journal gets a0, then a1, then a.end. The last line needs one
// more resume after the final yield.
Routine Steps(std::string tag, int n) {
    for (int i = 0; i < n; i++) {
        Journal().push_back(tag + std::to_string(i));
        co_yield false;
    }
    Journal().push_back(tag + ".end");
}

TEST_F(RoutineTest, FirstSliceInsideStartThenOncePerFrameInStartOrder) {
    Component& host = GameObject::Create("host").AddComponent<Recorder>("h", 0);
    // Gets the host's start-up callbacks over with, so their lines can be thrown away before the
    // routines start.
    Frame();
    TakeJournal();
    const Coroutine a = host.StartCoroutine(Steps("a", 2));
    const Coroutine b = host.StartCoroutine(Steps("b", 1));
    // No frame has run yet, so both lines come from inside the StartCoroutine calls.
    EXPECT_EQ(TakeJournal(), (Lines{"a0", "b0"}));
    EXPECT_TRUE(runtime.routines().IsRunning(a));
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"a1", "b.end"}));
    EXPECT_FALSE(runtime.routines().IsRunning(b));
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"a.end"}));
    EXPECT_FALSE(runtime.routines().IsRunning(a));
    host.StopCoroutine(a);  // a finished routine's handle is still safe
}

// Starts its routine from inside Update, ahead of the point in the same frame where routines are
// resumed.
class Starter : public Recorder {
public:
    Starter() : Recorder("s", kUpdate | kLateUpdate) {}

protected:
    void Update() override {
        Recorder::Update();
        // Without the frame check each Update would start another routine, and the second frame
        // would show a new u0.
        if (Time::frameCount() == 1) StartCoroutine(Steps("u", 3));
    }
};

TEST_F(RoutineTest, RoutinesResumeBetweenUpdateAndLateUpdateNotInTheirStartFrame) {
    GameObject::Create("host").AddComponent<Starter>();
    Frame();
    // Only u0 appears: the routine is not resumed again in the frame that started it, though the
    // resume point is still to come after Update.
    EXPECT_EQ(TakeJournal(), (Lines{"s.Awake", "s.OnEnable", "s.Start", "s.Update", "u0", "s.LateUpdate"}));
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"s.Update", "u1", "s.LateUpdate"}));
}

TEST_F(RoutineTest, NestedRoutinesRelayStepByStep) {
    Component& host = GameObject::Create("host").AddComponent<Host>();
    auto outer = []() -> Routine {
        Journal().push_back("outer.begin");
        // The outer routine yields once for each yield of the inner one, so the two advance
        // together, one inner step per frame.
        for (bool b : Steps("in", 2)) co_yield b;
        Journal().push_back("outer.end");
    };
    TakeJournal();
    host.StartCoroutine(outer());
    // The start gives outer.begin and in0, the first frame in1, the second in.end and outer.end.
    // The third checks that nothing more follows.
    Frames(3);
    EXPECT_EQ(TakeJournal(), (Lines{"outer.begin", "in0", "in1", "in.end", "outer.end"}));
}

TEST_F(RoutineTest, RoutinesEndWithTheirHost) {
    GameObject& o = GameObject::Create("host");
    Recorder& host = o.AddComponent<Recorder>("h", 0);
    // Ten steps are more than the frames run here, so the routine cannot stop by simply finishing.
    const Coroutine c = host.StartCoroutine(Steps("a", 10));
    host.SetEnabled(false);  // disabling the component does not stop them...
    Frame();
    EXPECT_TRUE(runtime.routines().IsRunning(c));
    o.SetActive(false);  // ...deactivating the object does
    EXPECT_FALSE(runtime.routines().IsRunning(c));

    o.SetActive(true);
    const Coroutine d = host.StartCoroutine(Steps("b", 10));
    o.Destroy();
    // Destroy takes effect at the end of a frame, so one has to run before the routine is gone.
    Frame();
    EXPECT_FALSE(runtime.routines().IsRunning(d));
    EXPECT_EQ(runtime.routines().RunningCount(), 0);

    LogCapture log;
    Log::SetEcho(false);
    GameObject& off = GameObject::Create("off");
    off.SetActive(false);
    // On an inactive object the start is refused: the handle tests false and an error is logged.
    EXPECT_FALSE(off.AddComponent<Recorder>("o", 0).StartCoroutine(Steps("c", 1)));
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "not active"));
}

TEST_F(RoutineTest, StopFromInsideAndFailures) {
    Component& host = GameObject::Create("host").AddComponent<Host>();
    Coroutine self;
    // Takes pointers as parameters because the first slice runs inside StartCoroutine, before self
    // is assigned. The handle is read only after the first yield, when it is set.
    auto selfStopping = [](Component* h, Coroutine* me) -> Routine {
        Journal().push_back("x0");
        co_yield false;
        // Stopping itself does not cut the slice short: x1 is still written, and the routine is
        // simply not resumed after the next yield.
        h->StopCoroutine(*me);
        Journal().push_back("x1");
        co_yield false;
        Journal().push_back("never");
    };
    self = host.StartCoroutine(selfStopping(&host, &self));
    auto failing = []() -> Routine {
        co_yield false;
        throw std::runtime_error("broken step");
    };
    const Coroutine f = host.StartCoroutine(failing());
    LogCapture log;
    Log::SetEcho(false);
    // The exception is caught and logged, so it does not leave Frames, and it ends the routine
    // that threw.
    Frames(3);
    Log::SetEcho(true);
    EXPECT_EQ(TakeJournal(), (Lines{"x0", "x1"}));
    EXPECT_FALSE(runtime.routines().IsRunning(f));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "broken step"));
}

TEST(Generator, LazyNextValueAndExceptions) {
    int ran = 0;
    auto count = [](int* ran, int n) -> Generator<int> {
        for (int i = 0; i < n; i++) {
            ++*ran;
            co_yield i * 10;
        }
    };
    Generator<int> g = count(&ran, 3);
    // Making the generator runs none of its body; the first Next does.
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(g.Next());
    EXPECT_EQ(g.Value(), 0);
    // The value 0 was taken by the Next above, so the loop collects only what is left.
    std::vector<int> rest;
    while (g.Next()) rest.push_back(g.Value());
    EXPECT_EQ(rest, (std::vector<int>{10, 20}));
    EXPECT_FALSE(g.Next());
    EXPECT_TRUE(g.Done());

    std::vector<int> all;
    for (int v : count(&ran, 4)) all.push_back(v);
    EXPECT_EQ(all.size(), 4u);

    Routine empty;
    EXPECT_FALSE(empty.Next());
    auto bad = []() -> Routine {
        co_yield true;
        throw std::logic_error("bad");
    };
    Routine b = bad();
    EXPECT_TRUE(b.Next());
    EXPECT_THROW(b.Next(), std::logic_error);
    // Once an exception has left the body the generator counts as finished, and Next returns false
    // without throwing again.
    EXPECT_FALSE(b.Next());
}

TEST(Event, InvokeSeesTheHandlersPresentWhenItStarted) {
    Event<int> e;
    std::vector<std::string> calls;
    Connection second;
    Connection first = e.Add([&](int v) {
        calls.push_back("first" + std::to_string(v));
        // The second handler is removed before its turn in the running Invoke, so it is skipped at
        // once, while the handler added below has to wait.
        e.Remove(second);                                                     // skipped this time
        e.Add([&](int w) { calls.push_back("added" + std::to_string(w)); });  // waits for the next Invoke
    });
    second = e.Add([&](int v) { calls.push_back("second" + std::to_string(v)); });
    e.Invoke(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first1"}));
    e.Remove(first);
    calls.clear();
    e.Invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"added2"}));
    EXPECT_EQ(e.Count(), 1);

    // A handler that removes itself while running.
    Event<> once;
    int n = 0;
    // Declared ahead of Add so that the handler can capture it by reference and find the handle
    // there when it runs.
    Connection c;
    c = once.Add([&] {
        n++;
        once.Remove(c);
    });
    once.Invoke();
    once.Invoke();
    EXPECT_EQ(n, 1);
}

TEST(Event, ScopedConnectionsOutliveOrDieBeforeTheirEvent) {
    int n = 0;
    // Held by pointer so that the event can be destroyed while a connection to it still exists.
    auto e = std::make_unique<Event<>>();
    {
        ScopedConnection s = e->AddScoped([&] { n++; });
        e->Invoke();
        EXPECT_TRUE(s.connected());
    }
    // The scoped connection ended with the block, so this call reaches no handler and n stays 1.
    e->Invoke();
    EXPECT_EQ(n, 1);
    ScopedConnection outlives = e->AddScoped([&] { n++; });
    e.reset();
    EXPECT_FALSE(outlives.connected());  // and its destructor must not touch the dead event
}

}  // namespace
}  // namespace engine::testing
