/*
 * Pins the order in which components hear from the runtime, and how time is measured and scaled.
 * Recorders write their callbacks to the journal, a Frame runs the start, update and late update
 * phases, and TakeJournal empties the journal so that a comparison covers the steps since the last
 * one. Small Recorder subclasses change the scene, or throw, from inside Update. Expected lists
 * are exact, so an extra callback fails a test as surely as a missing one.
 */
#include "engine_fixture.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;
using LifecycleTest = EngineTest;

TEST_F(LifecycleTest, OrderOverAnObjectsLife) {
    GameObject& o = GameObject::Create("o");
    o.AddComponent<Recorder>("r");
    // Awake and OnEnable run inside AddComponent, before any frame; Start waits for the next one.
    EXPECT_EQ(TakeJournal(), (Lines{"r.Awake", "r.OnEnable"}));
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"r.Start", "r.Update", "r.LateUpdate"}));
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"r.Update", "r.LateUpdate"}));
    o.SetActive(false);
    Frame();
    o.SetActive(true);
    Frame();
    // The inactive frame adds no lines, and Start is not repeated after the object comes back.
    EXPECT_EQ(TakeJournal(), (Lines{"r.OnDisable", "r.OnEnable", "r.Update", "r.LateUpdate"}));
    o.Destroy();
    Frame();
    // Destroy takes effect at the end of the frame, so the object still gets its updates.
    EXPECT_EQ(TakeJournal(), (Lines{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
}

TEST_F(LifecycleTest, InactiveAndDisabledComponentsWait) {
    GameObject& o = GameObject::Create("o");
    o.SetActive(false);
    Recorder& r = o.AddComponent<Recorder>("r");
    Frame();
    EXPECT_TRUE(TakeJournal().empty());  // no Awake while inactive

    r.SetEnabled(false);
    o.SetActive(true);
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"r.Awake"}));  // Awake even when disabled, but no Start
    r.SetEnabled(true);
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}));

    // Disabling between OnEnable and the start phase puts Start off until it is enabled again.
    GameObject& p = GameObject::Create("p");
    // No update callbacks are asked for, yet Start still comes.
    Recorder& q = p.AddComponent<Recorder>("q", 0);
    q.SetEnabled(false);
    Frame();
    q.SetEnabled(true);
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"q.Awake", "q.OnEnable", "q.OnDisable", "r.Update", "r.LateUpdate", "q.OnEnable",
                                    "q.Start", "r.Update", "r.LateUpdate"}));
}

class Spawner : public Recorder {
public:
    Spawner() : Recorder("s", kUpdate) {}
    int spawned = 0;

protected:
    void Update() override {
        Recorder::Update();
        // The count goes up with each Update, so the component is added in the first alone.
        if (spawned++ == 0) gameObject().AddComponent<Recorder>("late");
    }
};

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    GameObject::Create("o").AddComponent<Spawner>();
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"s.Awake", "s.OnEnable", "s.Start", "s.Update", "late.Awake", "late.OnEnable"}));
    Frame();
    // The start phase runs ahead of the updates, so late.Start precedes s.Update although s is
    // older.
    EXPECT_EQ(TakeJournal(), (Lines{"late.Start", "s.Update", "late.Update", "late.LateUpdate"}));
}

class Ordered : public Recorder {
public:
    Ordered(std::string tag, int order) : Recorder(std::move(tag), kUpdate), order(order) {}
    int order;

protected:
    int ExecutionOrder() const override { return order; }
};

TEST_F(LifecycleTest, UpdateOrderIsExecutionOrderThenCreation) {
    GameObject& o = GameObject::Create("o");
    o.AddComponent<Ordered>("b", 0);
    o.AddComponent<Ordered>("c", 5);
    o.AddComponent<Ordered>("a", -5);
    o.AddComponent<Ordered>("d", 0);
    Frame();
    TakeJournal();
    Frame();
    // Order -5 comes first and 5 last; b and d share 0 and stay in creation order.
    EXPECT_EQ(TakeJournal(), (Lines{"a.Update", "b.Update", "d.Update", "c.Update"}));
}

// Switches off its victim's whole object from within the update phase. The victim pointer is not
// owned, and its component must be alive whenever this updates.
class Disabler : public Recorder {
public:
    explicit Disabler(Component* victim) : Recorder("x", kUpdate), victim(victim) {}
    Component* victim;

protected:
    void Update() override {
        Recorder::Update();
        victim->gameObject().SetActive(false);
    }
};

TEST_F(LifecycleTest, UpdatePhaseRechecksEachComponent) {
    GameObject& first = GameObject::Create("first");
    GameObject& second = GameObject::Create("second");
    Recorder& victim = second.AddComponent<Recorder>("v", Component::kUpdate);
    first.AddComponent<Disabler>(&victim);  // runs after the victim by creation order...
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"v.Awake", "v.OnEnable", "x.Awake", "x.OnEnable", "v.Start", "x.Start", "v.Update",
                                    "x.Update", "v.OnDisable"}));
    second.SetActive(true);
    // The component itself was not disabled, so this adds no second OnEnable.
    victim.SetEnabled(true);
    GameObject& third = GameObject::Create("third");
    Recorder& late = third.AddComponent<Recorder>("w", Component::kUpdate);
    Disabler& d = *first.GetComponent<Disabler>();
    d.victim = &late;  // ...so one created after it is switched off before its turn comes
    Frame();
    // w had its Start, but x ran before it and switched its object off, so there is no w.Update.
    EXPECT_EQ(TakeJournal(),
              (Lines{"v.OnEnable", "w.Awake", "w.OnEnable", "w.Start", "v.Update", "x.Update", "w.OnDisable"}));
}

TEST_F(LifecycleTest, FocusReachesEveryComponentOfAnActiveObjectAndQuitOnlyEnabledOnes) {
    GameObject& a = GameObject::Create("a");
    a.AddComponent<Recorder>("a", 0);
    GameObject& b = GameObject::Create("b");
    b.AddComponent<Recorder>("b", 0);
    Recorder& c = GameObject::Create("c").AddComponent<Recorder>("c", 0);
    b.SetActive(false);
    c.SetEnabled(false);
    // The callbacks of the setup are dropped, leaving the two broadcasts.
    TakeJournal();
    runtime.SendApplicationFocus(false);
    EXPECT_FALSE(Application::isFocused);
    runtime.SendApplicationQuit();
    // A disabled component hears the focus change (it may wake itself for it); quit is only for
    // the enabled ones. Nothing reaches an inactive object.
    EXPECT_EQ(TakeJournal(), (Lines{"a.Blur", "c.Blur", "a.Quit"}));
}

class Thrower : public Recorder {
public:
    Thrower() : Recorder("t", kUpdate) {}

protected:
    void Update() override { throw std::runtime_error("boom"); }
};

TEST_F(LifecycleTest, AFailingUpdateIsLoggedAndTheFrameGoesOn) {
    // Created first, so the exception comes before the other component's turn.
    GameObject::Create("bad").AddComponent<Thrower>();
    GameObject::Create("good").AddComponent<Recorder>("g", Component::kUpdate);
    LogCapture log;
    Log::SetEcho(false);
    Frame();
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
    const Lines lines = TakeJournal();
    EXPECT_EQ(lines.back(), "g.Update");
}

TEST_F(LifecycleTest, TimeScaleScalesOnlyTheScaledClock) {
    Frame(0.1f);
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.1f);
    Time::SetTimeScale(0.5f);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
    // Scaled time is 0.1 + 0.1 * 0.5 = 0.15, while the unscaled clock has the full 0.2.
    EXPECT_NEAR(Time::time(), 0.15, 1e-6);
    EXPECT_NEAR(Time::unscaledTime(), 0.2, 1e-6);
    Time::SetTimeScale(0.0f);
    Frame(0.1f);
    EXPECT_EQ(Time::deltaTime(), 0.0f);
    EXPECT_NEAR(Time::time(), 0.15, 1e-6);
    Time::SetTimeScale(-3.0f);
    // Negative scales become 0, so time cannot run backwards.
    EXPECT_EQ(Time::timeScale(), 0.0f);
    // A stalled frame is capped on the scaled clock only.
    Time::SetTimeScale(1.0f);
    Frame(5.0f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), Time::maximumDeltaTime());
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 5.0f);
    // Frames count even when the scaled clock stands still.
    EXPECT_EQ(Time::frameCount(), 4);
}

TEST_F(LifecycleTest, TickFromClockMeasuresTheClock) {
    clock.AdvanceMs(20);
    runtime.TickFromClock();
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.02f);
    clock.AdvanceMs(5);
    Stopwatch watch;  // stopwatches read the runtime's clock by default
    watch.Restart();
    clock.AdvanceMs(3);
    EXPECT_EQ(watch.ElapsedMilliseconds(), 3);
    runtime.TickFromClock();
    // The delta runs from the previous TickFromClock: 5 + 3 = 8 ms. The stopwatch began after the
    // 5 and so read 3.
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.008f);
}

}  // namespace
}  // namespace engine::testing
