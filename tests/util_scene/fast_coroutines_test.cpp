#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "util/scene/fast_coroutines.h"

namespace Kestrow {
namespace {

using engine::Routine;

class FastCoroutinesTest : public ::testing::Test {
protected:
    FastCoroutinesTest() : runtime(clock) { FastCoroutines::ResetForTests(); }
    ~FastCoroutinesTest() override { FastCoroutines::ResetForTests(); }
    struct Host : engine::Component {};
    engine::Component& NewHost() { return engine::GameObject::Create("host").AddComponent<Host>(); }
    void Frame() { runtime.Tick(1.0f / 60.0f); }
    int Frame1Based() const { return static_cast<int>(engine::Time::frameCount()); }

    engine::ManualClock clock;
    engine::Runtime runtime;
};

// A routine of `steps` steps, each taking `ms` milliseconds of the clock and yielding `value`;
// it notes the frame in which every step ran.
Routine Timed(engine::ManualClock* clock, std::vector<int>* frames, int steps, double ms, bool value) {
    for (int i = 0; i < steps; i++) {
        clock->AdvanceMs(ms);
        frames->push_back(static_cast<int>(engine::Time::frameCount()));
        co_yield value;
    }
}

TEST_F(FastCoroutinesTest, FalseYieldingRoutineTakesOneStepPerFrameTheFirstInsideStart) {
    std::vector<int> frames;
    Frame();  // frame 1
    FastCoroutines::StartFastCoroutine(NewHost(), Timed(&clock, &frames, 3, 0, false));
    EXPECT_EQ(frames, (std::vector<int>{1}));
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(runtime.routines().RunningCount(), 0);
}

TEST_F(FastCoroutinesTest, BudgetIsPerStep) {
    struct Case {
        const char* name;
        double stepMs;
        int steps;
        std::vector<int> frames;  // frame of each step, started in frame 0
    } cases[] = {
        // Many short steps that all go on finish at once, far past the budget in total.
        {"1 ms steps", 1.0, 20, std::vector<int>(20, 0)},
        {"just under", 5.999, 3, {0, 0, 0}},
        // A step that used the whole budget (6 ms) or more ends the frame.
        {"6 ms steps", 6.0, 3, {0, 1, 2}},
        {"7 ms steps", 7.0, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> frames;
        engine::Component& host = NewHost();
        const int base = Frame1Based();
        FastCoroutines::StartFastCoroutine(host, Timed(&clock, &frames, c.steps, c.stepMs, true), 6);
        for (int i = 0; i < 5; i++) Frame();
        for (int& f : frames) f -= base;
        EXPECT_EQ(frames, c.frames);
        host.gameObject().Destroy();
        Frame();
    }
}

TEST_F(FastCoroutinesTest, KeepGoingWatchesTheStepInProgress) {
    std::vector<std::string> seen;
    auto routine = [](engine::ManualClock* clock, std::vector<std::string>* seen) -> Routine {
        clock->AdvanceMs(5);
        seen->push_back(FastCoroutines::KeepGoing() ? "5:go" : "5:stop");
        co_yield true;  // 5 ms < 6: the next step runs in this frame, with a fresh budget
        seen->push_back(FastCoroutines::KeepGoing() ? "0:go" : "0:stop");
        clock->AdvanceMs(6);
        seen->push_back(FastCoroutines::KeepGoing() ? "6:go" : "6:stop");
        co_yield true;
        seen->push_back("next frame " + std::to_string(engine::Time::frameCount()));
    };
    Frame();
    FastCoroutines::StartFastCoroutine(NewHost(), routine(&clock, &seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"5:go", "0:go", "6:stop"}));
    EXPECT_EQ(FastCoroutines::staticMilliseconds(), 6);
    Frame();
    EXPECT_EQ(seen.back(), "next frame 2");
    EXPECT_TRUE(Extensions::KeepGoing(FastCoroutines::stopwatch(), 1));
}

TEST_F(FastCoroutinesTest, EmptyRoutineEndsInsideStart) {
    auto empty = []() -> Routine { co_return; };
    const engine::Coroutine c = FastCoroutines::StartFastCoroutine(NewHost(), empty());
    EXPECT_FALSE(runtime.routines().IsRunning(c));
}

TEST_F(FastCoroutinesTest, NestedRoutinesAreRelayedStepByStep) {
    std::vector<int> frames;
    auto boot = [](engine::ManualClock* clock, std::vector<int>* frames) -> Routine {
        for (bool b : Timed(clock, frames, 2, 0, false)) co_yield b;  // two frames
        for (bool b : Timed(clock, frames, 3, 1, true)) co_yield b;   // then all at once
        for (bool b : Timed(clock, frames, 1, 0, false)) co_yield b;
    };
    Frame();
    FastCoroutines::StartFastCoroutine(NewHost(), boot(&clock, &frames));
    for (int i = 0; i < 4; i++) Frame();
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 3, 3, 3}));
}

TEST_F(FastCoroutinesTest, EndsWithItsHost) {
    std::vector<int> frames;
    engine::Component& host = NewHost();
    const engine::Coroutine c = FastCoroutines::StartFastCoroutine(host, Timed(&clock, &frames, 10, 0, false));
    host.gameObject().SetActive(false);
    Frame();
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_FALSE(runtime.routines().IsRunning(c));
}

TEST_F(FastCoroutinesTest, QueueServesItemsStrictlyInOrder) {
    EXPECT_FALSE(FastCoroutines::FastIterate(16));
    std::vector<std::string> log;
    FastCoroutines::Queue([&] { log.push_back("action"); });
    // The queued routine's steps are not examined: it is advanced while time is left.
    auto slow = [](engine::ManualClock* clock, std::vector<std::string>* log) -> Routine {
        for (int i = 0; i < 3; i++) {
            clock->AdvanceMs(10);
            log->push_back("slow" + std::to_string(i));
            co_yield false;
        }
    };
    FastCoroutines::Queue(slow(&clock, &log));
    FastCoroutines::Queue([&] { log.push_back("behind"); });
    EXPECT_TRUE(FastCoroutines::FastIterate(16));
    EXPECT_EQ(log, (std::vector<std::string>{"action", "slow0", "slow1"}));  // "behind" waits
    // The routine ends early in this call; the action behind it runs while time is left.
    EXPECT_FALSE(FastCoroutines::FastIterate(16));
    EXPECT_EQ(log, (std::vector<std::string>{"action", "slow0", "slow1", "slow2", "behind"}));
    EXPECT_FALSE(FastCoroutines::FastIterate(16));
    EXPECT_EQ(std::count(log.begin(), log.end(), "action"), 1);
}

TEST_F(FastCoroutinesTest, UpdaterDrainsTheQueueEveryFrame) {
    int runs = 0;
    engine::GameObject::Create("updater").AddComponent<FastCoroutineUpdater>();
    FastCoroutines::Queue([&] { runs++; });
    Frame();
    Frame();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(FastCoroutines::items().empty());
}

}  // namespace
}  // namespace Kestrow
