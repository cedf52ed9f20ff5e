// The pipeline's state table, traced through recording fakes.
#include <string>
#include <vector>

#include "orchestrator_fixture.h"

namespace Kestrow::Fakes {
namespace {

using S = WorldMaster::State;

// One row of the state table: what one step calls, whether the state repeats until its callee
// reports no more work, and where it goes next.
struct Row {
    int state;
    std::vector<std::string> calls;
    // Expect lists a row with until set twice and others once, because the fixture gives each
    // repeating callee one extra unit of work.
    bool until;
    int next;
};

// Rows 1 to 18 belong to a load and 19 to 24 to a rebuild after a change. Row 18 jumps to 25, so
// both paths share 25 to 45. The rows are a function static, so the references that RowOf returns
// stay valid.
const std::vector<Row>& Table() {
    static const std::vector<Row> rows = {
        {1, {}, false, 2},
        {2,
         {"Sandbanker.Clear", "BirdFlock.OnReset", "ButterflyFlock.OnReset", "PropPlacer.OnReset", "ShadowBaker.Load"},
         false,
         3},
        {3, {"ModuleBuilder.IterateDeconstructQubes"}, true, 4},
        {4, {"PropPlacer.IterateDeconstructProps"}, true, 5},
        {5, {"PropMeshAnimator.OnReset"}, false, 6},
        {6, {}, false, 7},
        {7, {"Graph.BeginLoad"}, false, 8},
        {8, {"Graph.IterateLoad"}, true, 9},
        {9, {"Graph.IterateFocus"}, true, 10},
        {10, {"onCameraLoad"}, false, 11},
        {11, {"ModuleBuilder.IterateDeconstructQubes"}, true, 12},
        {12, {"PropPlacer.IterateDeconstructProps"}, true, 13},
        {13, {"Grid.IterateFocus"}, true, 14},
        {14, {"Graph.Iterate"}, true, 15},
        {15, {"Grid.IterateGenerateCenter"}, true, 16},
        {16, {"WaveFunctionCollapse.Iterate0"}, true, 17},
        {17, {"WaveFunctionCollapse.IterateApplyModules"}, true, 18},
        {18, {"ShadowBaker.SetFramingDirty", "ShadowBaker.BakeShadow"}, false, 25},
        {19, {"ShadowBaker.OnBuilt"}, false, 20},
        {20, {"Graph.IterateFocus"}, true, 21},
        {21, {"Grid.IterateFocus"}, true, 22},
        {22, {"Graph.Iterate"}, true, 23},
        {23, {"ShadowBaker.SetFramingDirty", "ShadowBaker.BakeShadow"}, false, 24},
        {24, {"WaveFunctionCollapse.Iterate0"}, true, 25},
        {25, {"WaveFunctionCollapse.Iterate1"}, true, 26},
        {26, {"ShadowBaker.BakeShadow"}, false, 27},
        {27, {"WaveFunctionCollapse.IterateDecor"}, true, 28},
        {28, {"ShadowBaker.BakeShadow"}, false, 29},
        {29, {"WaveFunctionCollapse.ResetPropagationCounter"}, false, 30},
        {30, {"Sandbanker.Iterate"}, true, 31},
        {31, {"Graph.IterateRefillPools"}, true, 32},
        {32, {"BigMeshMaster.OnLateUpdate"}, true, 33},
        {33, {"ModuleBuilder.Iterate"}, true, 34},
        {34, {"PropAchievements.TriggerAchievements"}, false, 35},
        {35, {"BigMeshMaster.OnLateUpdate"}, true, 36},
        {36, {"ShadowBaker.BakeShadow"}, false, 37},
        {37, {"BirdFlock.IterateBirdCreation"}, true, 38},
        {38, {"ModuleBuilder.IterateDeconstructQubes"}, true, 39},
        {39, {"PropPlacer.IterateDeconstructProps"}, true, 40},
        {40, {"PropPlacer.OnDoneResetting"}, false, 41},
        {41, {"BigMeshMaster.TrimIterate"}, true, 42},
        {42, {}, false, 43},  // the world-mesh pools fill in one step while the budget lasts
        {43, {}, false, 44},
        {44, {"Grid.IterateBits"}, true, 45},
        {45, {"SaveSystem.IterateRefresh"}, true, 46},
    };
    return rows;
}

const Row& RowOf(int state) {
    for (const Row& row : Table())
        if (row.state == state) return row;
    // A `next` that names no row ends the test here. State 46 has no row either, so Expect must
    // stop before it looks that one up.
    throw std::out_of_range("no row");
}

// The states and calls of a run from `from` to Done when every callee has one unit of extra work
// (so every "until" state runs twice).
void Expect(int from, std::vector<int>& states, std::vector<std::string>& calls) {
    for (int s = from; s != 46;) {
        const Row& row = RowOf(s);
        const int runs = row.until ? 2 : 1;
        for (int i = 0; i < runs; i++) {
            states.push_back(s);
            // The row's whole call list is added once per run, so state 9 gives the states 9, 9
            // and two Graph.IterateFocus calls.
            calls.insert(calls.end(), row.calls.begin(), row.calls.end());
        }
        s = row.next;
    }
}

class PipelineTest : public OrchestratorTest {
protected:
    void SetUp() override {
        OrchestratorTest::SetUp();
        for (Repeat* r : {&world.graph.load, &world.graph.focus, &world.graph.iterate, &world.graph.refill,
                          &world.grid.focus, &world.grid.center, &world.grid.bits, &world.solver.iterate0,
                          &world.solver.iterate1, &world.solver.applyModules, &world.solver.decor,
                          &world.moduleBuilder.deconstruct, &world.moduleBuilder.iterate, &world.propPlacer.deconstruct,
                          &world.sandbanker.iterate, &world.bigMeshMaster.upload, &world.bigMeshMaster.trim,
                          &world.flock.creation, &world.saveSystem.refresh}) {
            // One unit of extra work makes a callee report more work once and then finish, which
            // matches the two runs in Expect. The count has to serve repeated visits too: the
            // table expects two deconstruct runs at each of 3, 11 and 38.
            r->more = 1;
        }
        // The handler writes to the same log as the fakes, so the signal of row 10 is checked in
        // its place among the calls.
        connection = world.master.onCameraLoad.AddScoped([this](SaveData&) { world.log.Add("onCameraLoad"); });
    }
    // Kept as a member so that the handler stays connected for the whole test. Members of this
    // class are destroyed before those of the base, so the connection goes before the world it
    // points into.
    engine::ScopedConnection connection;
};

TEST_F(PipelineTest, LoadWaitsForTheDimThenRunsOneToEighteenAndSkipsToTwentyFive) {
    SaveData record;
    record.corners.push_back({3, 4, 1});
    record.voxels.push_back({2, 0});
    world.master.Load(record);
    ASSERT_EQ(world.master.state, S::StartLoad);

    // RunSteps stops on reaching AwaitDim without listing it, so every 6 in `visited` comes from
    // the polls below or from the later run.
    std::vector<int> visited = world.RunSteps(S::AwaitDim);
    for (int i = 0; i < 5; i++) {
        visited.push_back(static_cast<int>(world.master.state));
        // A waiting poll returns true although the state stays the same, so waiting does not count
        // as the end of the work.
        EXPECT_TRUE(world.master.Iterate());
    }
    EXPECT_EQ(world.master.state, S::AwaitDim) << "the load must wait while the screen is not dark";

    // This flag alone holds the load at state 6. The next poll passes, and RunSteps records that 6
    // as well.
    world.master.awaitingDim = false;
    std::vector<int> rest = world.RunSteps(S::Done);
    visited.insert(visited.end(), rest.begin(), rest.end());

    std::vector<int> states;
    std::vector<std::string> calls;
    Expect(1, states, calls);
    // The five polls in AwaitDim.
    const auto awaitAt = std::find(states.begin(), states.end(), 6);
    // Expect gives one 6 for the poll that passes. Five more go in front of it, which makes six in
    // all, as in `visited`.
    states.insert(awaitAt, 5, 6);
    EXPECT_EQ(visited, states);
    EXPECT_EQ(world.log.calls, calls);
    EXPECT_EQ(world.graph.VoxelCount(), 1) << "the graph read the working record";
    EXPECT_FALSE(world.master.Iterate()) << "Done stops the budget loop";
}

TEST_F(PipelineTest, ChangeRunsNineteenToFortySix) {
    world.master.state = S::Done;
    // ResetState goes straight to 19 from Done, so none of the clean-up or loading calls of 1 to
    // 18 may turn up in the log.
    world.master.ResetState();
    ASSERT_EQ(world.master.state, S::NormalStart);
    const std::vector<int> visited = world.RunSteps(S::Done);
    std::vector<int> states;
    std::vector<std::string> calls;
    Expect(19, states, calls);
    EXPECT_EQ(visited, states);
    EXPECT_EQ(world.log.calls, calls);
}

TEST_F(PipelineTest, PreLoadEmptiesTheHistory) {
    world.master.state = S::Done;
    world.maker.BeginNewAction();
    world.maker.AddAction(glm::ivec2(1, 1), 1, VoxelType::Empty, VoxelType::Red);
    // Without this check the test would also pass if the history had been empty from the start.
    ASSERT_TRUE(world.maker.CanUndo());
    world.master.Load(world.master.saveData);
    // The table's row 2 names no call on the maker, so the emptied history needs its own check
    // after the first two steps.
    world.master.Iterate();  // StartLoad
    world.master.Iterate();  // PreLoad
    EXPECT_TRUE(world.maker.actions.empty());
    EXPECT_FALSE(world.maker.CanUndo());
}

TEST_F(PipelineTest, MissingPropAchievementsIsSkippedButOtherReferencesAreRequired) {
    world.master.propAchievements = nullptr;
    world.master.state = S::PropAchievements;
    // This reference is optional: the step does nothing and still moves on from 34 to 35.
    EXPECT_TRUE(world.master.Iterate());
    EXPECT_EQ(world.master.state, S::FinishBigMesh1);

    engine::LogCapture capture;
    // Echo is off while errors are expected, and the capture still counts them. The setting is
    // static, so it has to be switched back on for the tests that follow.
    engine::Log::SetEcho(false);
    world.master.shadowBaker = nullptr;
    world.master.state = S::BakeShadow3;
    // A missing required reference returns false, which ends the budget loop instead of spinning
    // on a step that cannot advance. The second call is there to show that the error is not logged
    // again.
    EXPECT_FALSE(world.master.Iterate());
    EXPECT_FALSE(world.master.Iterate());
    engine::Log::SetEcho(true);
    EXPECT_EQ(world.master.state, S::BakeShadow3) << "a step without its callee does not advance";
    EXPECT_EQ(capture.Count(engine::LogLevel::Error), 1) << "and says so once";
    EXPECT_TRUE(capture.Contains("shadowBaker"));
}

TEST_F(PipelineTest, ThrowingStepStaysLogsOnceAndEndsTheFrame) {
    world.master.state = S::GraphFocus;
    world.graph.throwing.insert("IterateFocus");
    // Time moves on with each read of the clock, so a loop that retried the failing step would run
    // out of budget and show up as a count above one, not as a hang.
    clock.stepPerRead = 10;
    engine::LogCapture capture;
    engine::Log::SetEcho(false);
    for (int frame = 0; frame < 3; frame++) {
        NextFrame();
        // Cleared every frame, so the count of one below is per frame. The error count after the
        // loop covers all three frames: three failures, one message.
        world.log.Clear();
        world.master.Update();
        EXPECT_EQ(world.master.state, S::GraphFocus);
        EXPECT_EQ(world.log.Count("Graph.IterateFocus"), 1) << "one try per frame";
        EXPECT_FALSE(world.log.Contains("BirdFlock.OnUpdate")) << "the rest of the frame's update is skipped";
        EXPECT_TRUE(world.master.lastStepFailed());
    }
    engine::Log::SetEcho(true);
    EXPECT_EQ(capture.Count(engine::LogLevel::Error), 1);
    EXPECT_TRUE(capture.Contains("GraphFocus"));

    world.graph.throwing.clear();
    NextFrame();
    // The failure leaves nothing to reset by hand. The small clock step leaves enough budget for
    // this single Update to run from the failed state to Done.
    world.master.Update();
    EXPECT_EQ(world.master.state, S::Done) << "once it works again the pipeline runs on";
    EXPECT_FALSE(world.master.lastStepFailed());
}

TEST_F(PipelineTest, ChangeDuringALoadWaitsForTheLoadToFinish) {
    world.master.Load(world.master.saveData);
    // Cleared by hand so that the run gets past AwaitDim; otherwise the load would stay there and
    // never reach LoadGraph.
    world.master.awaitingDim = false;
    world.RunSteps(S::LoadGraph);
    // The camera pans over the still empty world.
    world.master.ResetState();
    EXPECT_EQ(world.master.state, S::LoadGraph) << "the half-applied load is not abandoned";
    // The flag remembers the request, since the state itself must not change in the middle of a
    // load.
    EXPECT_TRUE(world.master.pendingNormalStart);

    std::vector<int> visited = world.RunSteps(S::Done);
    // The load path never passes through 19, so a 19 here would mean that the waiting rebuild had
    // cut in early.
    EXPECT_EQ(std::count(visited.begin(), visited.end(), 19), 0);
    // Done normally returns false. With a rebuild waiting it returns true, goes to NormalStart and
    // clears the flag, so the request is used up once.
    EXPECT_TRUE(world.master.Iterate()) << "Done starts the waiting rebuild";
    EXPECT_EQ(world.master.state, S::NormalStart);
    EXPECT_FALSE(world.master.pendingNormalStart);
    world.RunSteps(S::Done);
    // The flag is clear after the rebuild, so Done ends the loop again and no second rebuild
    // follows.
    EXPECT_FALSE(world.master.Iterate());
}

TEST_F(PipelineTest, ResetStateOutsideALoadRestartsAtOnce) {
    // A rebuild that is already under way starts over from 19; nothing is queued, so it does not
    // run a second time after Done.
    for (S from : {S::DoNothing, S::NormalStart, S::Props, S::Done}) {
        world.master.state = from;
        world.master.ResetState();
        EXPECT_EQ(world.master.state, S::NormalStart) << static_cast<int>(from);
        EXPECT_FALSE(world.master.pendingNormalStart);
    }
}

TEST_F(PipelineTest, DoNothingPollsAndUnknownStatesStay) {
    // 0 is DoNothing, 47 is one past Done and 200 lies far outside the table. All three return
    // true, keep their value and call nothing.
    for (int value : {0, 47, 200}) {
        world.master.state = static_cast<S>(value);
        EXPECT_TRUE(world.master.Iterate());
        EXPECT_EQ(static_cast<int>(world.master.state), value);
    }
    EXPECT_TRUE(world.log.calls.empty());
}

TEST_F(PipelineTest, FinishBigMeshWaitsWhenTheBudgetIsSpent) {
    NextFrame();
    world.master.StartCounting();
    // Nine milliseconds after StartCounting the frame's budget is used up. This step checks the
    // budget before its callee, so OnLateUpdate is not called at all and the state waits for a
    // later frame.
    clock.AdvanceMs(9);
    world.master.state = S::FinishBigMesh0;
    EXPECT_TRUE(world.master.Iterate());
    EXPECT_EQ(world.master.state, S::FinishBigMesh0);
    EXPECT_FALSE(world.log.Contains("BigMeshMaster.OnLateUpdate"));
}

TEST_F(PipelineTest, RefillingWorldMeshPoolsWithNoBudgetMakesOneObject) {
    NextFrame();
    world.master.StartCounting();
    clock.AdvanceMs(9);
    world.master.state = S::IterateRefillWorldMeshPools;
    EXPECT_TRUE(world.master.Iterate());
    EXPECT_EQ(world.master.state, S::IterateRefillWorldMeshPools);
    // Here the work comes before the budget check, so one object is made even with no time left
    // and each call makes some progress. Mesh objects come first, which is why no plain mesh
    // exists yet.
    EXPECT_EQ(world.worldMeshes.ParkedMeshFilterCount(), 1);
    EXPECT_EQ(world.worldMeshes.PooledMeshCount(), 0);

    // With budget and full pools the state passes at once.
    NextFrame();
    // The count starts afresh and the clock stands still, so the loop below ends because both
    // pools reach ten, not because time runs out.
    world.master.StartCounting();
    while (world.master.state == S::IterateRefillWorldMeshPools) world.master.Iterate();
    EXPECT_EQ(world.worldMeshes.ParkedMeshFilterCount(), 10);
    EXPECT_EQ(world.worldMeshes.PooledMeshCount(), 10);
    // The state is put back by hand with both pools full. One step passes it, and the created
    // count stays at ten.
    world.master.state = S::IterateRefillWorldMeshPools;
    world.master.Iterate();
    EXPECT_EQ(world.master.state, S::SaveToUrl);
    EXPECT_EQ(world.worldMeshes.CreatedMeshFilterCount(), 10);
}

}  // namespace
}  // namespace Kestrow::Fakes
