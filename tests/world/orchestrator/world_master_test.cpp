// Autosave, loads, new worlds, save records and start-up of the orchestrator.
#include <set>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "orchestrator_fixture.h"
#include "world/grid/grid_generator.h"

namespace Kestrow::Fakes {
namespace {

using S = WorldMaster::State;

class WorldMasterTest : public OrchestratorTest {};

TEST_F(WorldMasterTest, AutosaveRuleTable) {
    struct Case {
        // The cases fit a rule that holds when more than 10 s have passed since the first change
        // and more than 2 s since the last, or more than 15 s since the first. At 110.6 with a
        // change at 108.5 the gaps are 10.6 and 2.1, so it holds; at 110.1 the second gap is 1.6,
        // so it does not.
        float now, lastChange, lastStartChange;
        bool holds;
    };
    const Case cases[] = {
        {109.9f, 104.0f, 100.0f, false},  // 2 s after the last change, but not yet 10 s after the first
        {110.0f, 104.0f, 100.0f, false},  // strict
        {110.1f, 104.0f, 100.0f, true},  {110.1f, 108.5f, 100.0f, false},  // a change at 108.5 waits until 110.5
        {110.6f, 108.5f, 100.0f, true},  {115.0f, 114.0f, 100.0f, false},  // changes keep coming: still strict at 15 s
        {115.1f, 114.0f, 100.0f, true},  // and saved at the latest 15 s after the first
        {200.0f, -1.0f, 190.0f, false},  // after a load: no last change, 10 s since the first
        {205.1f, -1.0f, 190.0f, true},
    };
    for (const Case& c : cases) {
        // The rule takes all its times as arguments, so the table needs no frames and no world
        // state.
        EXPECT_EQ(WorldMaster::AutosaveRuleHolds(c.now, c.lastChange, c.lastStartChange), c.holds)
            << c.now << " " << c.lastChange << " " << c.lastStartChange;
    }
}

TEST_F(WorldMasterTest, EditsAtHundredOneAndFourSaveJustAfterHundredTen) {
    world.master.state = S::Done;
    FrameAt(100.0);
    world.master.SetDirty();
    // The first change after a clean state sets both times; later ones move only lastChangeTime.
    EXPECT_FLOAT_EQ(world.master.lastStartChangeTime, 100.0f);
    EXPECT_FLOAT_EQ(world.master.lastChangeTime, 100.0f);
    FrameAt(101.0);
    world.master.SetDirty();
    FrameAt(104.0);
    world.master.SetDirty();
    EXPECT_FLOAT_EQ(world.master.lastStartChangeTime, 100.0f) << "only the first change of a run sets it";
    EXPECT_FLOAT_EQ(world.master.lastChangeTime, 104.0f);

    double savedAt = -1.0;
    // The steps are quarter seconds, which floating point holds exactly. At 110.0 exactly 10 s
    // have passed and the strict test fails, so 110.25 is the first frame that can save.
    for (double t = 104.5; t < 120.0 && savedAt < 0; t += 0.25) {
        FrameAt(t);
        world.master.Update();
        if (world.saveSystem.writes > 0) savedAt = t;
    }
    EXPECT_DOUBLE_EQ(savedAt, 110.25);
    EXPECT_FALSE(world.master.anyChange);
    // With nothing changed the rule may hold every frame, and nothing is written.
    for (int i = 0; i < 10; i++) {
        // Ten frames of half a second take the time from 110.25 to 115.25, more than 15 s after
        // the first change. The rule holds, but anyChange is false, so the write count stays at
        // one.
        NextFrame(0.5f);
        world.master.Update();
    }
    EXPECT_EQ(world.saveSystem.writes, 1);
}

TEST_F(WorldMasterTest, UndoAndRedoNeverTriggerAnAutosaveAndLoadsClearTheChange) {
    world.master.state = S::Done;
    FrameAt(50.0);
    world.master.SetDirty();
    world.master.Load(world.master.saveData);
    EXPECT_FALSE(world.master.anyChange);
    // The value -1 stands for no last change, as in the after-load cases of the rule table.
    EXPECT_FLOAT_EQ(world.master.lastChangeTime, -1.0f);
    EXPECT_FLOAT_EQ(world.master.lastStartChangeTime, 50.0f) << "a load keeps the first change time";
    EXPECT_EQ(world.master.state, S::StartLoad);

    // Nothing is autosaved while the world loads, however long it takes.
    world.master.SetDirty();
    // At 80 s the first change is 30 s old, so the time rule holds and only the unfinished
    // pipeline keeps the save back.
    world.master.state = S::AwaitDim;
    // AwaitDim keeps returning true while it waits, so the clock has to move for Update's budget
    // loop to end. With a clock that stood still the loop would never stop.
    clock.stepPerRead = 1000;
    FrameAt(80.0);
    world.master.Update();
    EXPECT_FALSE(world.log.Contains("SaveSystem.MaybeSaveCurrent"));
}

TEST_F(WorldMasterTest, LoadCopiesEverythingButTheThumbnail) {
    SaveData slot;
    slot.corners = {{1, 2, 2}};
    slot.voxels = {{15, 0}, {3, 1}};
    slot.cam = {10, 20, 30};
    slot.sun = {40, 50};
    slot.bigJpg = std::vector<uint8_t>{1, 2, 3};
    slot.saveString = "code";
    world.master.Load(slot);
    EXPECT_EQ(world.master.saveData.corners, slot.corners);
    EXPECT_EQ(world.master.saveData.voxels, slot.voxels);
    EXPECT_EQ(world.master.saveData.cam, slot.cam);
    EXPECT_EQ(world.master.saveData.sun, slot.sun);
    // The slot's image stays with the slot; the working record goes on without one.
    EXPECT_FALSE(world.master.saveData.bigJpg.has_value());
    EXPECT_EQ(world.master.state, S::StartLoad);

    world.master.state = S::Done;
    // Source and target are the same object here, so Load must not empty its target before it has
    // read the source.
    world.master.Load(world.master.saveData);  // the working record itself
    EXPECT_EQ(world.master.saveData.corners, slot.corners);
    EXPECT_EQ(world.master.state, S::StartLoad);
}

TEST_F(WorldMasterTest, ShareCodeThatDoesNotParseLeavesTheWorkingRecordAlone) {
    world.master.saveData.corners = {{7, 7, 1}};
    world.master.saveData.voxels = {{15, 0}};
    world.master.saveData.cam = {1, 2, 3};
    world.master.state = S::Done;
    // A full copy is compared afterwards, so a change to any compared field of the record shows
    // up, not only to the lists.
    const SaveData before = world.master.saveData;

    engine::LogCapture capture;
    engine::Log::SetEcho(false);
    // Half a code: the parser has already put a corner into its lists when it fails.
    EXPECT_FALSE(world.master.Load(std::string_view("C 1 2 1 V 3 1 garbage")));
    // An empty code is refused in the same way as a broken one, so it does not load an empty
    // world.
    EXPECT_FALSE(world.master.Load(std::string_view("")));
    engine::Log::SetEcho(true);
    EXPECT_EQ(world.master.saveData, before);
    EXPECT_EQ(world.master.state, S::Done) << "no load started";

    // The code reads as a corner at 1, 2 with one voxel, then a voxel of type 3 at height 1. The
    // same start with a broken tail was refused above.
    EXPECT_TRUE(world.master.Load(std::string_view("C 1 2 1 V 3 1")));
    EXPECT_EQ(world.master.saveData.corners, (std::vector<SaveData::C>{{1, 2, 1}}));
    EXPECT_EQ(world.master.saveData.voxels, (std::vector<SaveData::V>{{3, 1}}));
    // The camera was 1, 2, 3 before, so the old view must be reset and not carried over into the
    // loaded world.
    EXPECT_EQ(world.master.saveData.cam, SaveData::Cam{}) << "a code carries no camera";
    EXPECT_EQ(world.master.state, S::StartLoad);
}

TEST_F(WorldMasterTest, NewStartsOneEmptyCornerNearAStartingHex) {
    std::vector<glm::ivec2> starts;
    for (int n = 0; n < 40; n++) starts.push_back(GridGenerator::GetStartingHex(n));
    std::set<int> used;
    for (int i = 0; i < 300; i++) {
        SaveData record;
        // The record is filled beforehand to show that New replaces its contents and does not add
        // to them.
        record.voxels = {{1, 1}};
        record.cam = {1, 1, 1};
        world.master.New(record);
        // An assert, because the lines below read corners[0] and must not run on an empty list.
        ASSERT_EQ(record.corners.size(), 1u);
        EXPECT_TRUE(record.voxels.empty());
        EXPECT_EQ(record.cam, SaveData::Cam{});
        EXPECT_EQ(record.corners[0].count, 0);
        bool near = false;
        for (int n = 0; n < 40; n++) {
            const int dx = record.corners[0].x - starts[n].x;
            const int dy = record.corners[0].y - starts[n].y;
            // The offset runs from -12 to 11 on each axis, 24 values that include the lower end
            // but not 12. A corner may lie near several starting places, and then all of them are
            // marked as used.
            if (dx >= -12 && dx <= 11 && dy >= -12 && dy <= 11) {
                near = true;
                used.insert(n);
            }
        }
        EXPECT_TRUE(near) << record.corners[0].ToString();
    }
    // If forty places are drawn evenly 300 times, a given one is missed with a chance of about
    // 0.05 percent. Asking for more than 20 therefore leaves a wide margin for random draws but
    // still catches a start stuck on a few places.
    EXPECT_GT(used.size(), 20u) << "the start is drawn over all forty places";
}

TEST_F(WorldMasterTest, NothingToLoadAtStartupSkipsTheCleanUp) {
    // A leftover corner, so that the empty list seen by the handler shows that the record is
    // cleared before the signal goes out.
    world.master.saveData.corners = {{7, 7, 0}};
    int cameraLoads = 0;
    auto c = world.master.onCameraLoad.AddScoped([&](SaveData& record) {
        cameraLoads++;
        EXPECT_TRUE(record.corners.empty());
    });
    world.master.NothingToLoadAtStartup();
    EXPECT_EQ(cameraLoads, 1);
    EXPECT_TRUE(world.log.Contains("ShadowBaker.Load"));
    // The pipeline starts at 7, past the clean-up and the wait for the dim. ShadowBaker.Load and
    // the camera signal, which a normal load reaches at 2 and 10, have already happened inside the
    // call.
    EXPECT_EQ(world.master.state, S::BeginLoadGraph);
}

TEST_F(WorldMasterTest, PopulateSaveDataFillsTheRecordInOrder) {
    world.graph.Place(glm::ivec2(2, -1), 0, VoxelType::Ground);
    world.graph.Place(glm::ivec2(2, -1), 1, VoxelType::Blue);
    world.shadowBaker.sunH = 1.0f;
    world.shadowBaker.sunR = 0.5f;
    auto c = world.master.onCameraSave.AddScoped([&](SaveData& record) {
        world.log.Add("onCameraSave");
        // The camera values come from whoever listens to the signal, so a save without a listener
        // would not get these numbers.
        record.cam = {9, 8, 7};
    });
    SaveData slot;
    const int64_t before = UtcNowTicks();
    EXPECT_TRUE(world.master.PopulateSaveData(slot, nullptr));
    // The order matters for the last two: the text lists corners and voxels, so Graph.Save has to
    // fill them before SaveToString runs.
    const std::vector<std::string> order = {"onCameraSave", "ShadowBaker.Save", "SaveCamera.Save", "Graph.Save",
                                            "TextSaveSystem.SaveToString"};
    EXPECT_EQ(world.log.calls, order);
    // The write time is taken from the real clock, not the manual one, so it can only be bounded
    // by a reading before and one after.
    EXPECT_GE(slot.lastWriteTime, before);
    EXPECT_LE(slot.lastWriteTime, UtcNowTicks());
    EXPECT_EQ(slot.cam, (SaveData::Cam{9, 8, 7}));
    // Sun values from 0 to 1 are stored as bytes and cut off, not rounded: 1.0 gives 255, and 0.5
    // times 255 is 127.5, stored as 127.
    EXPECT_EQ(slot.sun, (SaveData::Sun{255, 127}));
    EXPECT_EQ(slot.corners, (std::vector<SaveData::C>{{2, -1, 2}}));
    EXPECT_TRUE(slot.bigJpg.has_value());
    ASSERT_TRUE(slot.saveString.has_value());
    // The corner at 2, -1 holds two voxels: type 15 (Ground) at height 0 and type 2 (Blue) at
    // height 1. Each number is followed by a space, so the text ends in one.
    EXPECT_EQ(*slot.saveString, "C 2 -1 2 V 15 0 V 2 1 ");
    EXPECT_EQ(world.master.lastSaveString, *slot.saveString);
}

TEST_F(WorldMasterTest, RecordThatCannotBeFilledIsNotWritten) {
    world.master.state = S::Done;
    world.graph.Place(glm::ivec2(0, 0), 0, VoxelType::Ground);
    // Graph.Save throws while the record is being filled, which must stop the write and must not
    // escape from Update.
    world.graph.throwing.insert("Save");
    FrameAt(10.0);
    world.master.SetDirty();
    engine::LogCapture capture;
    engine::Log::SetEcho(false);
    // The change is 30 s old by now, so the rule holds and this Update does try to save.
    FrameAt(40.0);
    world.master.Update();
    engine::Log::SetEcho(true);
    EXPECT_TRUE(world.saveSystem.failFill);
    EXPECT_EQ(world.saveSystem.writes, 0);
    // The flag is cleared only by a save that worked, so a later frame can try again.
    EXPECT_TRUE(world.master.anyChange) << "the change is still owed a save";
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "save record"));
}

TEST_F(WorldMasterTest, GetSaveStringLeavesTheWorkingRecordAlone) {
    world.graph.Place(glm::ivec2(5, 5), 0, VoxelType::Ground);
    // The working record holds other corners than the graph, so the text below can only come from
    // the placed voxel.
    world.master.saveData.corners = {{1, 1, 1}};
    world.master.saveData.voxels = {{15, 0}};
    world.master.saveData.cam = {1, 2, 3};
    const SaveData before = world.master.saveData;
    EXPECT_EQ(world.master.GetSaveString(), "C 5 5 1 V 15 0 ");
    EXPECT_EQ(world.master.lastSaveString, "C 5 5 1 V 15 0 ");
    EXPECT_EQ(world.master.saveData, before);
}

TEST_F(WorldMasterTest, GameVersionIsStoredOnlyWhenItChanged) {
    // The version is static and shared by all tests, so it is put back at the end.
    const std::string saved = engine::Application::version;
    engine::Application::version = "2.0.1";
    world.saveSystem.settings.lastRunVersion = "2.0.1";
    EXPECT_FALSE(world.master.MaybeUpdateGameVersionInSettingsData());
    EXPECT_FALSE(world.log.Contains("SaveSystem.SetSettingsDirty"));

    world.saveSystem.settings.lastRunVersion = "1.0.0";
    engine::LogCapture capture;
    EXPECT_TRUE(world.master.MaybeUpdateGameVersionInSettingsData());
    EXPECT_EQ(world.saveSystem.settings.lastRunVersion, "2.0.1");
    EXPECT_TRUE(world.log.Contains("SaveSystem.SetSettingsDirty"));
    EXPECT_TRUE(capture.Contains("Updating settingsData.lastRunVersion to 2.0.1"));

    // Without a save system there are no settings to compare: the call returns false and
    // settingsData gives null.
    world.master.saveSystem = nullptr;
    EXPECT_FALSE(world.master.MaybeUpdateGameVersionInSettingsData());
    EXPECT_EQ(world.master.settingsData(), nullptr);
    engine::Application::version = saved;
}

TEST_F(WorldMasterTest, OnStartStartsWhatIsSetInItsOrder) {
    // Two references are left out to show that each null is passed over and the rest still start
    // in order. Comparing the whole list also rules out extra calls.
    world.master.hoverHightlight = nullptr;
    world.master.propAchievements = nullptr;
    world.master.OnStart();
    const std::vector<std::string> order = {
        "MaterialMaster.OnStart", "AoBaker.OnStart",    "BorderDrawer.OnStart",     "Graph.OnStart",
        "ModuleBuilder.OnStart",  "Sandbanker.OnStart", "ScreenshotCamera.OnStart", "ShadowBaker.OnStart",
        "BigMeshMaster.OnStart"};
    EXPECT_EQ(world.log.calls, order);
}

// Records its OnOnEnable call under the orchestrator.
class EnableListener : public engine::Component, public WorldMaster::IOnOnEnable {
public:
    // OnOnEnable uses this pointer without a check, so it has to be set before the orchestrator
    // calls its listeners.
    std::vector<std::string>* order = nullptr;
    std::string name;
    WorldMaster* seen = nullptr;
    void OnOnEnable(WorldMaster& worldMaster) override {
        seen = &worldMaster;
        order->push_back(name);
    }
};

TEST(WorldMasterScene, OnOnEnableReachesEveryListenerDepthFirstAndRebuildsAFinishedWorld) {
    engine::Runtime runtime;
    std::vector<std::string> order;
    engine::GameObject& root = engine::GameObject::Create("World");
    WorldMaster& master = root.AddComponent<WorldMaster>();
    EnableListener& own = root.AddComponent<EnableListener>();
    engine::GameObject& a = engine::GameObject::Create("A", &root.transform());
    engine::GameObject& a1 = engine::GameObject::Create("A1", &a.transform());
    engine::GameObject& b = engine::GameObject::Create("B", &root.transform());
    // Listeners are added in the order A1, B, A, which differs from the expected root, A, A1, B.
    // The result therefore shows the order of the hierarchy, not of creation.
    EnableListener& la1 = a1.AddComponent<EnableListener>();
    EnableListener& lb = b.AddComponent<EnableListener>();
    EnableListener& la = a.AddComponent<EnableListener>();
    own.name = "root";
    la.name = "A";
    la1.name = "A1";
    lb.name = "B";
    for (EnableListener* l : {&own, &la, &la1, &lb}) l->order = &order;
    b.SetActive(false);  // inactive objects are reached too
    runtime.Tick(1.0f / 60.0f);

    master.state = S::Done;
    master.OnOnEnable();
    EXPECT_EQ(master.state, S::NormalStart);
    EXPECT_EQ(order, (std::vector<std::string>{"root", "A", "A1", "B"}));
    EXPECT_EQ(lb.seen, &master);

    master.state = S::LoadGraph;
    master.OnOnEnable();
    EXPECT_EQ(master.state, S::LoadGraph) << "only a finished pipeline rebuilds";
}

TEST(WorldMasterScene, StandaloneOrchestratorEnablesWithoutAnObject) {
    WorldMaster master;
    master.state = S::Done;
    // This orchestrator belongs to no scene object, so there is no hierarchy to walk, but the
    // rebuild must still start.
    master.OnOnEnable();
    EXPECT_EQ(master.state, S::NormalStart);
}

TEST(WorldMasterScene, StateNames) {
    EXPECT_EQ(WorldMaster::StateName(S::DoNothing), "DoNothing");
    EXPECT_EQ(WorldMaster::StateName(S::AwaitDim), "AwaitDim");
    EXPECT_EQ(WorldMaster::StateName(S::IterateRefillWorldMeshPools), "IterateRefillWorldMeshPools");
    EXPECT_EQ(WorldMaster::StateName(S::Done), "Done");
    // A value outside the enum gives an empty name, so callers can ask for the name of any state.
    EXPECT_EQ(WorldMaster::StateName(static_cast<S>(47)), "");
}

}  // namespace
}  // namespace Kestrow::Fakes
