// The edit history: groups, undo and redo order, the 999-group cap, refused edits.
#include <utility>
#include <vector>

#include "orchestrator_fixture.h"

namespace Kestrow::Fakes {
namespace {

using S = WorldMaster::State;

// Runs the edit history against fakes whose graph holds real voxels, so a test can compare the
// records, the announced counts and the build itself.
class MakerTest : public OrchestratorTest {
protected:
    Maker& maker = world.maker;
    FakeGraph& graph = world.graph;
    std::vector<std::pair<int, int>> queue;  // every (undo, redo) the history announced
    // Declared after queue and so destroyed before it, since the handler writes to that vector.
    engine::ScopedConnection connection;

    void SetUp() override {
        OrchestratorTest::SetUp();
        // Edits are refused in the loading states, and Restarted needs a state other than
        // NormalStart to start from.
        world.master.state = S::Done;
        connection = maker.onQueueChange.AddScoped([this](int undo, int redo) { queue.emplace_back(undo, redo); });
    }

    // The hover data of an add at (x, y) and height h.
    static HoverData AddAt(int x, int y, int h) {
        HoverData hover;
        hover.dstVert = FakeGrid::Vert(glm::ivec2(x, y));
        hover.dstHeight = h;
        hover.validAdd = true;
        hover.valid = true;
        return hover;
    }
    // The flags say valid even where no voxel stands, and voxel is then null. That lets a test
    // reach the case of a click that finds nothing.
    HoverData On(int x, int y, int h) const {
        HoverData hover;
        hover.srcVert = FakeGrid::Vert(glm::ivec2(x, y));
        hover.srcHeight = h;
        FakeVoxel* v = graph.Find(glm::ivec2(x, y), h);
        hover.voxel = v ? FakeGraph::Handle(v) : nullptr;
        hover.valid = hover.validRemove = hover.validPaint = true;
        return hover;
    }
    // (-1, -1) means nothing was announced yet, which (0, 0) could not tell apart from an empty
    // history.
    std::pair<int, int> LastQueue() const { return queue.empty() ? std::pair<int, int>(-1, -1) : queue.back(); }
    // Pipeline restarted by the edit?
    bool Restarted() {
        // Asking also puts the state back to Done, so each call answers only for the edits since
        // the last one. A second call in a row returns false.
        const bool restarted = world.master.state == S::NormalStart;
        world.master.state = S::Done;
        return restarted;
    }
};

TEST_F(MakerTest, AddRecordsOneGroupRestartsThePipelineAndMarksTheWorldChanged) {
    FrameAt(3.0);
    Voxel* voxel = maker.AddClick(AddAt(1, 2, 3), VoxelType::Blue);
    ASSERT_NE(voxel, nullptr);
    EXPECT_EQ(maker.lastAddedVoxel, voxel);
    EXPECT_EQ(graph.GetVoxelType(*voxel), VoxelType::Blue);
    ASSERT_EQ(maker.actions.size(), 1u);
    // A record keeps the place, the type before, the type after and its group's id. An add goes
    // from Empty to the new type, which is what undo needs to reverse it.
    EXPECT_EQ(maker.actions[0], Action(glm::ivec2(1, 2), 3, VoxelType::Empty, VoxelType::Blue, maker.actionId));
    EXPECT_EQ(LastQueue(), std::make_pair(1, 0));
    EXPECT_TRUE(Restarted());
    EXPECT_TRUE(world.master.anyChange);
    EXPECT_FLOAT_EQ(world.master.lastChangeTime, 3.0f);
    // One edit starts one solver epoch.
    EXPECT_EQ(world.solver.epochs, 1);
}

TEST_F(MakerTest, AddAtHeightZeroIsGroundWhateverTheColour) {
    Voxel* voxel = maker.AddClick(AddAt(0, 0, 0), VoxelType::Color9);
    ASSERT_NE(voxel, nullptr);
    EXPECT_EQ(graph.GetVoxelType(*voxel), VoxelType::Ground);
    // The record holds Ground as well, not the colour asked for, so a redo brings back what really
    // stood there.
    EXPECT_EQ(maker.actions[0].outType, VoxelType::Ground);
}

TEST_F(MakerTest, RefusedAddsOpenNoGroup) {
    // Columns up to x = 99 are allowed, so the add at x = 100 below is the first one outside.
    graph.allowed = [](glm::ivec2 hex, int32_t h) { return hex.x < 100; };
    // Both (5, 5) and (6, 6) get unfinished hover vertices below, but only (5, 5) is one the grid
    // cannot finish.
    world.grid.incomplete.insert({5, 5});
    maker.AddClick(AddAt(0, 0, 1), VoxelType::Red);
    maker.Undo();  // leave one group to redo, which a refused add must not drop
    // The add and undo above restarted the pipeline and marked the world changed. Both are reset
    // so that the loop sees only what a refused add does.
    world.master.state = S::Done;
    world.master.anyChange = false;
    const std::vector<std::pair<int, int>> before = queue;
    const int id = maker.actionId;

    struct Case {
        const char* what;
        HoverData hover;
    };
    HoverData incomplete = AddAt(5, 5, 1);
    incomplete.dstVert = FakeGrid::Vert(glm::ivec2(5, 5), false);
    HoverData finishedByGrid = AddAt(6, 6, 1);
    finishedByGrid.dstVert = FakeGrid::Vert(glm::ivec2(6, 6), false);
    HoverData occupied = AddAt(0, 0, 0);
    // Placed straight into the graph, so the spot is taken without a record in the history.
    graph.Place(glm::ivec2(0, 0), 0, VoxelType::Ground);
    const Case refused[] = {
        {"vertex the grid cannot finish", incomplete},
        {"outside the world-size budget", AddAt(100, 0, 1)},
        {"negative height", AddAt(0, 0, -1)},
        {"a voxel already stands there", occupied},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(maker.AddClick(c.hover, VoxelType::Red), nullptr) << c.what;
        // An unchanged id shows that the refusal comes before a group is opened. Opening one first
        // would use up an id and could cut the redo tail.
        EXPECT_EQ(maker.actionId, id) << c.what;
        EXPECT_EQ(queue, before) << c.what;
        EXPECT_FALSE(Restarted()) << c.what;
        EXPECT_FALSE(world.master.anyChange) << c.what;
        EXPECT_TRUE(maker.CanRedo()) << c.what << ": the redo tail survives";
    }
    // A vertex the hover data had incomplete but the grid can finish is fine.
    EXPECT_NE(maker.AddClick(finishedByGrid, VoxelType::Red), nullptr);
    EXPECT_TRUE(world.log.Contains("Grid.GetVertOrIterate"));
}

// A graph that cannot tell beforehand whether a voxel stands somewhere.
class BlindGraph : public FakeGraph {
public:
    // Always answering no lets an add onto a taken spot pass the early check, so it fails only
    // when the graph makes no voxel.
    bool CheckVoxel(glm::ivec2, int32_t) const override { return false; }
};

TEST_F(MakerTest, AddThatMakesNothingRecordsNothingAndCountsNoGroup) {
    BlindGraph blind;
    // The maker reaches the graph through the master, so its edits now go to blind while the
    // fixture's graph member still names the old one.
    world.master.graph = &blind;
    blind.Place(glm::ivec2(4, 4), 2, VoxelType::Red);  // predates the edit
    ASSERT_NE(maker.AddClick(AddAt(1, 1, 1), VoxelType::Blue), nullptr);
    // Two adds before the hover data refreshed: the second finds the spot taken.
    EXPECT_EQ(maker.AddClick(AddAt(4, 4, 2), VoxelType::Green), nullptr);
    EXPECT_EQ(maker.actions.size(), 1u);
    // Only the add at (1, 1) counts. If the failed one were recorded, the undo below would remove
    // the red voxel that was there before.
    EXPECT_EQ(maker.actionCount, 1);
    EXPECT_EQ(LastQueue(), std::make_pair(1, 0));

    EXPECT_TRUE(maker.Undo());
    EXPECT_NE(blind.Find(glm::ivec2(4, 4), 2), nullptr) << "undo must not remove a voxel the edit did not make";
    EXPECT_EQ(blind.Find(glm::ivec2(1, 1), 1), nullptr);
    EXPECT_FALSE(maker.Undo()) << "no phantom group is left";
    EXPECT_EQ(LastQueue(), std::make_pair(0, 1));
}

TEST_F(MakerTest, EmptyGroupOfAToolLeavesTheCountsRight) {
    maker.AddClick(AddAt(1, 1, 1), VoxelType::Blue);
    // A multi-voxel tool that found nothing to change.
    maker.BeginNewAction();
    // Closing a group without records must leave the count at 1. Otherwise the next undo would be
    // spent on an empty group and the blue voxel would stay.
    maker.EndAction();
    EXPECT_EQ(maker.actionCount, 1);
    EXPECT_EQ(LastQueue(), std::make_pair(1, 0));
    EXPECT_TRUE(maker.Undo());
    EXPECT_FALSE(maker.CanUndo());
    EXPECT_FALSE(maker.Undo());
    EXPECT_EQ(graph.VoxelCount(), 0);
}

TEST_F(MakerTest, QueueAfterEditUndoRedo) {
    for (int i = 0; i < 3; i++) maker.AddClick(AddAt(i, 0, 1), VoxelType::Red);
    EXPECT_EQ(LastQueue(), std::make_pair(3, 0));
    EXPECT_TRUE(maker.Undo());
    EXPECT_EQ(LastQueue(), std::make_pair(2, 1));
    EXPECT_TRUE(maker.Redo());
    EXPECT_EQ(LastQueue(), std::make_pair(3, 0));
    EXPECT_FALSE(maker.Redo());
    EXPECT_EQ(LastQueue(), std::make_pair(3, 0));

    // A new edit after an undo drops the redo tail.
    maker.Undo();
    maker.Undo();
    EXPECT_EQ(LastQueue(), std::make_pair(1, 2));
    // One group is done and two are undone. The new edit discards those two and adds itself,
    // leaving two records and nothing to redo.
    maker.AddClick(AddAt(9, 9, 1), VoxelType::Red);
    EXPECT_EQ(LastQueue(), std::make_pair(2, 0));
    EXPECT_FALSE(maker.CanRedo());
    EXPECT_EQ(maker.actions.size(), 2u);
}

TEST_F(MakerTest, GroupUndoneNewestFirstAndRedoneOldestFirst) {
    maker.BeginNewAction();
    const glm::ivec2 hex(2, 2);
    for (int h = 1; h <= 3; h++) {
        // The test places each voxel itself and gives AddAction only the record. All three records
        // fall between BeginNewAction and EndAction, so they share one group.
        graph.Place(hex, h, VoxelType::Yellow);
        maker.AddAction(hex, static_cast<uint8_t>(h), VoxelType::Empty, VoxelType::Yellow);
    }
    maker.EndAction();
    EXPECT_EQ(maker.actionCount, 1);

    graph.applied.clear();
    EXPECT_TRUE(maker.Undo());
    ASSERT_EQ(graph.applied.size(), 3u);
    for (int i = 0; i < 3; i++) {
        // Undo walks the records backward, giving heights 3, 2, 1; redo below walks them forward,
        // giving 1, 2, 3.
        EXPECT_EQ(graph.applied[i].height, 3 - i) << "newest first";
        EXPECT_TRUE(graph.applied[i].isRemoval());
    }
    EXPECT_EQ(graph.VoxelCount(), 0);

    graph.applied.clear();
    EXPECT_TRUE(maker.Redo());
    ASSERT_EQ(graph.applied.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(graph.applied[i].height, i + 1) << "oldest first";
        EXPECT_TRUE(graph.applied[i].isAddition());
    }
    EXPECT_EQ(graph.VoxelCount(), 3);
}

TEST_F(MakerTest, UndoAndRedoRestartTheBuildButDoNotDirtyTheWorld) {
    maker.AddClick(AddAt(1, 1, 1), VoxelType::Red);
    world.master.anyChange = false;
    world.master.state = S::Done;
    // Set by hand so that the undo has something to clear: hover data taken before an undo
    // describes a build that no longer stands.
    world.master.hoverData.valid = world.master.hoverData.validAdd = world.master.hoverData.validBucket = true;
    EXPECT_TRUE(maker.Undo());
    EXPECT_TRUE(Restarted());
    EXPECT_FALSE(world.master.anyChange);
    EXPECT_FALSE(world.master.hoverData.valid || world.master.hoverData.validAdd || world.master.hoverData.validBucket);
    EXPECT_TRUE(maker.Redo());
    EXPECT_TRUE(Restarted());
    EXPECT_FALSE(world.master.anyChange);
    // The add, the undo and the redo each start one epoch.
    EXPECT_EQ(world.solver.epochs, 3);
}

TEST_F(MakerTest, ThousandthGroupDropsTheOldest) {
    for (int i = 0; i < 999; i++) maker.AddClick(AddAt(i, 0, 1), VoxelType::Red);
    EXPECT_EQ(LastQueue(), std::make_pair(999, 0));
    // Each add here is a group of one record with the next id, so dropping the oldest group moves
    // the front id up by exactly one.
    const int firstId = maker.actions.front().actionId;
    // x = 5000 lies outside the 0 to 998 used above, so the add is not refused as occupied.
    maker.AddClick(AddAt(5000, 0, 1), VoxelType::Red);
    EXPECT_EQ(LastQueue(), std::make_pair(999, 0));
    EXPECT_EQ(maker.actions.size(), 999u);
    EXPECT_EQ(maker.actions.front().actionId, firstId + 1);
    int undone = 0;
    while (maker.Undo()) undone++;
    EXPECT_EQ(undone, 999);
    EXPECT_NE(graph.Find(glm::ivec2(0, 0), 1), nullptr) << "the dropped group's voxel stays";
    // 1000 voxels were placed and 999 undone. The one at x = 0 lost its record, so no undo can
    // reach it any more.
    EXPECT_EQ(graph.VoxelCount(), 1);
}

TEST_F(MakerTest, RemoveAndPaint) {
    graph.Place(glm::ivec2(3, 3), 0, VoxelType::Ground);
    graph.Place(glm::ivec2(3, 3), 1, VoxelType::Red);

    // Same colour: nothing at all.
    maker.PaintClick(On(3, 3, 1), VoxelType::Red);
    // Painting a voxel its own colour leaves no record, no announcement and no restart.
    EXPECT_TRUE(maker.actions.empty());
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(Restarted());

    maker.PaintClick(On(3, 3, 1), VoxelType::Blue);
    EXPECT_EQ(graph.Find(glm::ivec2(3, 3), 1)->type, VoxelType::Blue);
    EXPECT_EQ(maker.actions.back(), Action(glm::ivec2(3, 3), 1, VoxelType::Red, VoxelType::Blue, maker.actionId));
    EXPECT_TRUE(Restarted());

    EXPECT_NE(maker.RemoveClick(On(3, 3, 1)), nullptr);
    EXPECT_EQ(graph.Find(glm::ivec2(3, 3), 1), nullptr);
    EXPECT_EQ(maker.actions.back(), Action(glm::ivec2(3, 3), 1, VoxelType::Blue, VoxelType::Empty, maker.actionId));

    // The first undo puts the removed blue voxel back, the second turns it red again.
    maker.Undo();
    maker.Undo();
    EXPECT_EQ(graph.Find(glm::ivec2(3, 3), 1)->type, VoxelType::Red);

    // Nothing hovered: nothing happens.
    const size_t records = maker.actions.size();
    // Both groups are undone by now and wait for a redo, so unchanged numbers also show that a
    // click on nothing does not cut the redo tail.
    const int groups = maker.actionCount;
    EXPECT_EQ(maker.RemoveClick(On(8, 8, 1)), nullptr);
    maker.PaintClick(On(8, 8, 1), VoxelType::Green);
    EXPECT_EQ(maker.actions.size(), records);
    EXPECT_EQ(maker.actionCount, groups);
}

TEST_F(MakerTest, ClearIsOneGroupAndOneUndoRestoresTheBuild) {
    EXPECT_FALSE(maker.Clear()) << "nothing to clear";
    EXPECT_FALSE(maker.CanClear());
    graph.Place(glm::ivec2(0, 0), 0, VoxelType::Ground);
    graph.Place(glm::ivec2(0, 0), 1, VoxelType::Red);
    graph.Place(glm::ivec2(0, 0), 2, VoxelType::Blue);
    graph.Place(glm::ivec2(-3, 7), 0, VoxelType::Ground);
    graph.Place(glm::ivec2(4, -1), 0, VoxelType::Ground);
    graph.Place(glm::ivec2(4, -1), 5, VoxelType::Color12);
    // Taken before the clear, to compare with the whole build after the undo.
    const auto build = graph.Snapshot();
    ASSERT_TRUE(maker.CanClear());

    EXPECT_TRUE(maker.Clear());
    EXPECT_EQ(graph.VoxelCount(), 0);
    // Six voxels in three columns go, yet the history counts a single group.
    EXPECT_EQ(LastQueue(), std::make_pair(1, 0));
    EXPECT_TRUE(world.master.anyChange);
    // Corners from the last to the first, each column from the top.
    EXPECT_EQ(maker.actions.front(),
              Action(glm::ivec2(4, -1), 5, VoxelType::Color12, VoxelType::Empty, maker.actionId));
    // The walk ends at (-3, 7) although (0, 0) was placed first, so the corner order is not the
    // order of placing.
    EXPECT_EQ(maker.actions.back(), Action(glm::ivec2(-3, 7), 0, VoxelType::Ground, VoxelType::Empty, maker.actionId));

    // The records run from the top of each column down and undo takes them backward, so every
    // column is rebuilt from the bottom up.
    EXPECT_TRUE(maker.Undo());
    EXPECT_EQ(graph.Snapshot(), build);
    EXPECT_FALSE(maker.CanUndo());
}

TEST_F(MakerTest, EditsUndoRedoAndClearAreRefusedWhileLoading) {
    maker.AddClick(AddAt(1, 1, 1), VoxelType::Red);
    world.master.Load(world.master.saveData);
    for (S loading : {S::StartLoad, S::AwaitDim, S::LoadGraph, S::LoadBakeShadows0}) {
        world.master.state = loading;
        // An edit that got through would set the state to NormalStart and break off the load,
        // which the state check at the end of the loop would catch.
        EXPECT_EQ(maker.AddClick(AddAt(2, 2, 1), VoxelType::Red), nullptr);
        EXPECT_EQ(maker.RemoveClick(On(1, 1, 1)), nullptr);
        maker.PaintClick(On(1, 1, 1), VoxelType::Blue);
        EXPECT_FALSE(maker.Undo());
        EXPECT_FALSE(maker.Clear());
        EXPECT_EQ(world.master.state, loading) << "the load runs on untouched";
    }
    // The one record and the one voxel are from the add before the load; no refused call added,
    // removed or repainted anything.
    EXPECT_EQ(maker.actions.size(), 1u);
    EXPECT_EQ(graph.VoxelCount(), 1);
    // A refused edit leaves no restart waiting either.
    EXPECT_FALSE(world.master.pendingNormalStart);

    // The graph's load still uses the history as its work list.
    maker.ClearUndoQueue();
    // Called without BeginNewAction, so the record moves actionIndex forward but opens no group,
    // even in a loading state.
    maker.AddAction(glm::ivec2(7, 7), 1, VoxelType::Empty, VoxelType::Red);
    EXPECT_EQ(maker.actionIndex, 1);
    EXPECT_EQ(maker.actionCount, 0) << "a load's work list is no undo group";
}

TEST_F(MakerTest, CommandsPlayTheirSoundEvenWithNothingToDo) {
    EXPECT_FALSE(maker.UndoCommand());
    EXPECT_FALSE(maker.RedoCommand());
    // Both commands return false on an empty history, yet each has played one sound.
    EXPECT_EQ(world.uiAudio.played.size(), 2u);
    EXPECT_TRUE(world.uiAudio.randomized[0]);
}

TEST_F(MakerTest, HoldUndoAndHoldRedoShareOneRepeat) {
    for (int i = 0; i < 5; i++) maker.AddClick(AddAt(i, 0, 1), VoxelType::Red);
    NextFrame();
    EXPECT_TRUE(maker.HoldUndo()) << "first press fires at once";
    NextFrame();
    // With a repeat of its own, redo would take this as a first press and fire at once.
    EXPECT_FALSE(maker.HoldRedo()) << "switching keys on the next frame continues the repeat";
    EXPECT_FALSE(maker.HoldRedo()) << "once per frame at most";
    // Five adds less the single undo: neither redo call fired.
    EXPECT_EQ(maker.actionCount, 4);
}

}  // namespace
}  // namespace Kestrow::Fakes
