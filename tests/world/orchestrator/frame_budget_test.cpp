// The 8 ms frame budget, the per-frame update's order and the smoothing factors.
#include <cmath>

#include "orchestrator_fixture.h"

namespace Kestrow::Fakes {
namespace {

using S = WorldMaster::State;

// Each unit of refresh work advances the manual clock by one millisecond.
class TimedSaveSystem : public FakeSaveSystem {
public:
    engine::ManualClock* clock = nullptr;
    bool IterateRefresh(const KeepGoingTest& keepGoing) override {
        clock->AdvanceMs(1);
        return FakeSaveSystem::IterateRefresh(keepGoing);
    }
};

class FrameBudgetTest : public OrchestratorTest {
protected:
    // A callee that always has more work and takes 1 ms per unit.
    void SetUp() override {
        OrchestratorTest::SetUp();
        world.saveSystem.refresh.more = 1 << 30;
        world.master.state = S::RefreshSaveSystem;
    }
    // The world's save system becomes one whose every unit of refresh work takes 1 ms.
    void UseTimedSaveSystem() {
        timedSaveSystem.log = &world.log;
        timedSaveSystem.clock = &clock;
        timedSaveSystem.master = &world.master;
        timedSaveSystem.refresh.more = 1 << 30;
        world.master.saveSystem = &timedSaveSystem;
    }
    TimedSaveSystem timedSaveSystem;
    int RefreshCallsInOneUpdate() {
        const int before = world.log.Count("SaveSystem.IterateRefresh");
        world.master.Update();
        return world.log.Count("SaveSystem.IterateRefresh") - before;
    }
};

TEST_F(FrameBudgetTest, BudgetIsEightWholeMillisecondsAndAnEarlierStartWins) {
    UseTimedSaveSystem();

    NextFrame();
    EXPECT_EQ(RefreshCallsInOneUpdate(), 8) << "units at 0..7 ms run, the one at 8 ms does not";

    // An edit in a pointer handler started this frame's budget 5 ms before the world's update.
    NextFrame();
    world.master.StartCounting();
    clock.AdvanceMs(5);
    EXPECT_EQ(RefreshCallsInOneUpdate(), 3);

    // The next frame has its own 8 ms again.
    NextFrame();
    EXPECT_EQ(RefreshCallsInOneUpdate(), 8);
}

// Where the runtime times its frames, the world stops early enough for the whole frame to end by
// its aim: the frame's work before the world, the last unit of work one more yes may start and
// the previous frame's work after the budget said no (at most 2 ms of it) all come off the 8 ms.
TEST_F(FrameBudgetTest, ATimedFrameLeavesRoomForTheRestOfTheFrame) {
    UseTimedSaveSystem();
    ASSERT_DOUBLE_EQ(UniversalStopwatch::frameAimMilliseconds, 8.4);

    struct Case {
        const char* what;
        double beforeMs;  // the frame's work before the world's update
        double tailMs;    // the previous frame's work after its budget said no
        int units;        // 1 ms units of world work that run
        double keptTailMs;
    };
    const Case cases[] = {
        // Units at 1..7 ms of the frame: the one at 8 would end it at 9.
        {"work before the world", 1.0, 0.0, 7, 0.0},
        // From 0: k + 1 + 0.5 < 8.4 up to the unit at 6 ms.
        {"a tail from the frame before", 0.0, 0.5, 7, 0.5},
        // A 30 ms tail (a save, a hitch) is kept as 2 ms, and the world still works: k + 1 + 2 < 8.4
        // up to the unit at 5 ms.
        {"a long tail is capped", 0.0, 30.0, 6, 2.0},
    };
    for (const Case& c : cases) {
        UniversalStopwatch::ResetForTests();
        // A frame that refused at its start and then worked on for tailMs, timed by the runtime.
        NextFrame();
        engine::Time::SetFrameTiming(clock.now, -1);
        UniversalStopwatch::StartCounting();
        clock.AdvanceMs(UniversalStopwatch::frameAimMilliseconds);
        EXPECT_FALSE(UniversalStopwatch::KeepGoing()) << c.what;
        const int64_t refusedAt = static_cast<int64_t>(UniversalStopwatch::frameAimMilliseconds * 1000.0);
        clock.AdvanceMs(c.tailMs);

        NextFrame();
        engine::Time::SetFrameTiming(clock.now, refusedAt + static_cast<int64_t>(c.tailMs * 1000.0));
        clock.AdvanceMs(c.beforeMs);
        EXPECT_EQ(RefreshCallsInOneUpdate(), c.units) << c.what;
        EXPECT_NEAR(UniversalStopwatch::TailMilliseconds(), c.keptTailMs, 1e-9) << c.what;
    }

    // A frame the runtime did not time has the whole 8 ms, whatever came before.
    NextFrame();
    EXPECT_EQ(RefreshCallsInOneUpdate(), 8);
}

TEST_F(FrameBudgetTest, FirstFrameStartsTheBudgetEvenWhenFramesCountFromZero) {
    // Before the engine's first frame the frame number is 0; that frame must still start the count.
    ASSERT_EQ(engine::Time::frameCount(), 0);
    // Without the count started the poll below would never end.
    ASSERT_TRUE(UniversalStopwatch::StartCounting());
    EXPECT_FALSE(UniversalStopwatch::StartCounting()) << "later calls in the frame leave the count alone";
    EXPECT_EQ(UniversalStopwatch::lastCountFrame(), 0);

    // So the DoNothing poll of a world not yet loaded ends after 8 ms even in frame 0.
    UniversalStopwatch::ResetForTests();
    clock.stepPerRead = 250;
    world.master.state = S::DoNothing;
    world.master.Update();
    EXPECT_GE(UniversalStopwatch::ElapsedMilliseconds(), 8);
}

TEST_F(FrameBudgetTest, DoneCostsOneIterationPerFrame) {
    clock.stepPerRead = 1000;  // every clock read is one more millisecond
    world.master.state = S::Done;
    NextFrame();
    world.master.Update();
    // Restart, one budget test, and this read: the loop stopped after its first step.
    EXPECT_LE(UniversalStopwatch::ElapsedMilliseconds(), 3);

    world.master.state = S::DoNothing;
    NextFrame();
    world.master.Update();
    EXPECT_GE(UniversalStopwatch::ElapsedMilliseconds(), 8) << "DoNothing polls the whole budget";
}

TEST_F(FrameBudgetTest, UpdateOrderAroundTheBudgetLoop) {
    world.master.state = S::Done;
    world.master.lastStartChangeTime = 1000.0f;  // no autosave now
    NextFrame();
    world.log.Clear();
    world.master.Update();
    const std::vector<std::string> expected = {
        "WaveFunctionCollapse.LaterUpdate", "SaveSystem.MaybeSaveSettings",
        "WaveFunctionCollapse.LaterUpdate", "BirdFlock.OnUpdate",
        "ButterflyFlock.OnUpdate",          "ManySoundsManager.OnUpdate",
    };
    EXPECT_EQ(world.log.calls, expected);

    world.log.Clear();
    world.master.LateUpdate();
    const std::vector<std::string> late = {"PropMeshAnimator.OnLateUpdate", "BigMeshMaster.OnLateUpdate"};
    EXPECT_EQ(world.log.calls, late);

    // While loading the solver's step, the autosave and the settings save all wait.
    world.master.state = S::AwaitDim;
    clock.stepPerRead = 1000;
    NextFrame();
    world.log.Clear();
    world.master.Update();
    const std::vector<std::string> loading = {"BirdFlock.OnUpdate", "ButterflyFlock.OnUpdate",
                                              "ManySoundsManager.OnUpdate"};
    EXPECT_EQ(world.log.calls, loading);
}

TEST_F(FrameBudgetTest, SmoothingFactorsFollowTheUnscaledFrameTime) {
    world.master.state = S::Done;
    engine::Time::SetTimeScale(0.0f);  // paused world time must not freeze the interface
    NextFrame(0.1f);
    world.master.Update();
    EXPECT_FLOAT_EQ(WorldMaster::expTSlow, std::exp(-0.5f));
    EXPECT_FLOAT_EQ(WorldMaster::expTMid, std::exp(-1.1f));
    EXPECT_FLOAT_EQ(WorldMaster::expTFast, std::exp(-1.7f));
    EXPECT_FLOAT_EQ(WorldMaster::expTFaster, std::exp(-2.1f));
}

TEST_F(FrameBudgetTest, TimeScaleIsDimScaleTimesSlowMotion) {
    struct Case {
        float dim;
        bool slowmo;
        float scale;
    };
    for (const Case& c :
         {Case{1.0f, false, 1.0f}, Case{1.0f, true, 0.25f}, Case{0.5f, true, 0.125f}, Case{0.0f, false, 0.0f}}) {
        TimeManager::SetSlowmo(c.slowmo);
        TimeManager::SetDimScale(c.dim);
        EXPECT_FLOAT_EQ(engine::Time::timeScale(), c.scale);
        EXPECT_FLOAT_EQ(TimeManager::slowmoScale(), c.slowmo ? 0.25f : 1.0f);
    }
    TimeManager::SetRecordingScale(0.5f);
    EXPECT_FLOAT_EQ(TimeManager::dimScale(), 0.5f);
}

}  // namespace
}  // namespace Kestrow::Fakes
