// The hub's routines that switch builds, its settings appliers and the user-choice reset, over a
// booted world of recording fakes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace Kestrow::Testing {
namespace {

using Strings = std::vector<std::string>;

// Setup brings the world to the playing state and empties the log last, so the call lists compared
// below hold what the test itself caused and nothing from booting.
class BuildSwitchTest : public BootFixture {
protected:
    void SetUp() override {
        CreateBoot();
        RegisterTestScenes();
        ASSERT_TRUE(RunUntilPlaying());
        Frames(5);
        log().Clear();
    }
    // Frames until the pipeline is idle again, at most `limit`.
    void Settle(int limit = 300) {
        // Both conditions are needed, since the loading screen can still be up when the world
        // reports Done. Reaching the limit raises no failure here, so a stalled pipeline shows up
        // in the expectations after the call. If the pipeline is already idle, no frame runs.
        for (int i = 0; i < limit && (world->state != WorldMaster::State::Done || loading.loading); i++) Frames(1);
    }
    // Filters the log by the beginnings of call names, keeping their order. Calls outside these
    // prefixes are dropped, so a new step in the pipeline needs its prefix here before the
    // sequences below can notice it.
    std::vector<std::string> Visible() {
        return Calls({"SaveMenu.", "SideMenu.", "SaveMenuMusic.", "Dim.", "LoadingUi.", "SaveSystem.MaybeSaveAndUnload",
                      "SaveSystem.IsMetaSaveLoading", "SaveSystem.LoadSave", "Graph.BeginLoad", "NewGameMusic.",
                      "LoadGameMusic."});
    }
};

TEST_F(BuildSwitchTest, ChoosingTheCurrentSlotOnlyClosesTheMenu) {
    MetaSave* current = fake.saveSystem.current;
    ASSERT_NE(current, nullptr);
    // Picking the slot in use takes a short path: the menu closes and its music stops, but nothing
    // is saved, unloaded or loaded, so edits in the running build stay as they are.
    hub->LoadMetaSave(*current);
    Frames(3);
    EXPECT_EQ(Visible(), (Strings{"SaveMenu.Close", "SaveMenuMusic.StopPlaying", "Dim.SetState(0)"}));
}

TEST_F(BuildSwitchTest, LoadingAnotherSlot) {
    MetaSave& other = fake.saveSystem.NewSlot();
    // The corner marks this slot, so finding {9, 9, 0} in the world afterwards proves that its
    // data arrived.
    other.saveData.corners.push_back(SaveData::C{9, 9, 0});
    hub->LoadMetaSave(other);
    // The wait for the dark screen is set within the call itself, before a frame has run.
    EXPECT_TRUE(world->awaitingDim);
    Settle();
    // The order is the contract: dim and stop the music, show the loading screen, save the old
    // build, read the slot, then build the graph. The save-and-unload call appears twice, on
    // either side of LoadSave, whereas a new build or a share code shows it once.
    EXPECT_EQ(Visible(),
              (Strings{"SaveMenu.Close", "SaveMenuMusic.StopPlaying", "Dim.SetState(2)", "LoadGameMusic.StopPlaying",
                       "NewGameMusic.StopPlaying", "LoadingUi.StartLoading", "SaveSystem.MaybeSaveAndUnloadCurrent",
                       "SaveSystem.IsMetaSaveLoading", "SaveSystem.LoadSave", "SaveSystem.MaybeSaveAndUnloadCurrent",
                       "Graph.BeginLoad", "LoadingUi.StopLoading", "Dim.SetState(0)", "SaveMenu.SnapScrolls",
                       "LoadGameMusic.StartPlaying"}));
    EXPECT_EQ(world->saveData.corners[0], (SaveData::C{9, 9, 0}));
    EXPECT_EQ(fake.saveSystem.current, &other);
}

// A slot whose file cannot be read must not become current; otherwise the next edit autosaves
// an empty build over it.
class UnreadableSaves : public Fakes::FakeSaveSystem {
public:
    // Logs the call under the usual name, then fails without touching the slot or the current
    // pointer. A non-null current after the attempt must therefore have been set by the caller.
    bool LoadSave(MetaSave& metaSave) override {
        Record("SaveSystem.LoadSave");
        return false;
    }
};

TEST_F(BuildSwitchTest, UnreadableSlotIsNotMadeCurrent) {
    UnreadableSaves unreadable;
    unreadable.log = &log();
    unreadable.master = world;
    // This object lives on the test's stack, so the world's pointer has to go back to the
    // fixture's save system before the body ends. The checks in between are EXPECTs, which do not
    // return early and skip that last line.
    world->saveSystem = &unreadable;
    std::vector<std::string> messages;
    hub->onMessage.Add([&](std::string text, glm::vec4 color) {
        messages.push_back(text);
        EXPECT_EQ(color, hub->messageColorWarning);
    });
    // A copy, not a reference, or the later comparison would compare the corners with themselves.
    const std::vector<SaveData::C> before = world->saveData.corners;
    MetaSave broken;

    engine::Log::SetEcho(false);
    hub->LoadMetaSave(broken);
    Frames(30);
    engine::Log::SetEcho(true);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(unreadable.current, nullptr);
    EXPECT_EQ(world->saveData.corners, before);  // the world keeps what it shows
    // A failed switch must leave nothing half done: no pending wait for the dark screen, no
    // loading screen, the last dim state clear, and the menu open so that another slot can be
    // chosen.
    EXPECT_FALSE(world->awaitingDim);
    EXPECT_TRUE(saveMenu.open);
    EXPECT_FALSE(loading.loading);
    EXPECT_EQ(dim.states.back(), IDim::State::Clear);
    EXPECT_FALSE(log().Contains("Graph.BeginLoad"));
    world->saveSystem = &fake.saveSystem;
}

TEST_F(BuildSwitchTest, StartingANewBuild) {
    hub->StartNew();
    Settle();
    // Unlike loading a slot, this path never asks the save system to read anything, closes the
    // side menu as well, and ends with the new-game music.
    EXPECT_EQ(Visible(), (Strings{"SaveMenu.Close", "SideMenu.Close", "Dim.SetState(2)", "LoadGameMusic.StopPlaying",
                                  "NewGameMusic.StopPlaying", "LoadingUi.StartLoading",
                                  "SaveSystem.MaybeSaveAndUnloadCurrent", "Graph.BeginLoad", "LoadingUi.StopLoading",
                                  "Dim.SetState(0)", "SaveMenu.SnapScrolls", "NewGameMusic.StartPlaying"}));
    // A new build is not empty: it starts with one corner whose count is 0. The size is asserted
    // first because indexing an empty vector is undefined.
    ASSERT_EQ(world->saveData.corners.size(), 1u);
    EXPECT_EQ(world->saveData.corners[0].count, 0);
}

TEST_F(BuildSwitchTest, ShareCodeThatDoesNotParseChangesNothing) {
    const SaveData before = world->saveData;
    // The C part alone is well formed and only the V part is bad, so this also checks that corners
    // already read are discarded when a later part fails.
    EXPECT_FALSE(hub->LoadString("C 1 2 3 V nonsense"));
    Frames(5);
    EXPECT_EQ(world->saveData, before);
    EXPECT_FALSE(log().Contains("SaveMenu.Close"));
    EXPECT_FALSE(world->awaitingDim);
}

TEST_F(BuildSwitchTest, ShareCodeLoadsThroughTheDarkScreen) {
    dim.holdDark = true;  // the finish waits for the dark screen before the pipeline may load
    ASSERT_TRUE(hub->LoadString("C 5 6 1 V 3 0"));
    Frames(10);
    EXPECT_TRUE(world->awaitingDim);
    EXPECT_EQ(world->state, WorldMaster::State::AwaitDim);
    dim.holdDark = false;
    Settle();
    // The data comes from the string, so LoadSave does not appear, yet the build being replaced
    // still goes through the save-and-unload step.
    EXPECT_EQ(Visible(), (Strings{"SaveMenu.Close", "Dim.SetState(2)", "LoadGameMusic.StopPlaying",
                                  "NewGameMusic.StopPlaying", "LoadingUi.StartLoading",
                                  "SaveSystem.MaybeSaveAndUnloadCurrent", "Graph.BeginLoad", "LoadingUi.StopLoading",
                                  "Dim.SetState(0)", "SaveMenu.SnapScrolls", "LoadGameMusic.StartPlaying"}));
    ASSERT_EQ(world->saveData.corners.size(), 1u);
    // The three numbers after C become the corner {5, 6, 1}, and the first number after V becomes
    // the voxel's t, here 3.
    EXPECT_EQ(world->saveData.corners[0], (SaveData::C{5, 6, 1}));
    ASSERT_EQ(world->saveData.voxels.size(), 1u);
    EXPECT_EQ(world->saveData.voxels[0].t, 3);
}

TEST_F(BuildSwitchTest, SettingsAppliers) {
    SettingsData& settings = fake.saveSystem.settings;
    settings.vSync = true;
    hub->UpdateVSync();
    EXPECT_EQ(engine::QualitySettings::vSyncCount, 1);
    settings.vSync = false;
    hub->UpdateVSync();
    EXPECT_EQ(engine::QualitySettings::vSyncCount, 0);

    // Starting from 8 makes the write visible, as the expected result is 1.
    Kestrow::RenderSettings::msaaCount = 8;
    settings.antiAliasing = false;
    hub->UpdateAntialiasing();
    EXPECT_EQ(Kestrow::RenderSettings::msaaCount, 1);

    std::vector<BootMaster::Resolution> chosen;
    // Both hooks replace the platform's display calls, so the mode list is fixed and the chosen
    // mode is recorded instead of applied. Of the two modes, 1920 by 1080 must be picked, once.
    BootMaster::displayModes = [] { return std::vector<BootMaster::Resolution>{{1920, 1080}, {800, 600}}; };
    BootMaster::setFullScreenResolution = [&](BootMaster::Resolution r) { chosen.push_back(r); };
    settings.fullscreen = true;
    hub->UpdateFullScreen();
    EXPECT_TRUE(engine::Screen::fullScreen);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].width, 1920);
    settings.fullscreen = false;
    hub->UpdateFullScreen();
    EXPECT_FALSE(engine::Screen::fullScreen);

    // Without a save system the sample count falls back to the default and full screen stays.
    world->saveSystem = nullptr;
    Kestrow::RenderSettings::msaaCount = 8;
    hub->UpdateAntialiasing();
    EXPECT_EQ(Kestrow::RenderSettings::msaaCount, 1);
    engine::Screen::fullScreen = true;
    hub->UpdateFullScreen();
    EXPECT_TRUE(engine::Screen::fullScreen);
    world->saveSystem = &fake.saveSystem;
}

TEST_F(BuildSwitchTest, ScalerFollowsTheSizeSetting) {
    // The density has to be set before the scaler is added, because adding it already computes the
    // scale.
    engine::Screen::dpi = 240.0f;
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    engine::ui::Canvas& canvas = canvasObject.AddComponent<engine::ui::Canvas>();
    canvasObject.AddComponent<UiScaler>();  // applies itself when enabled
    EXPECT_FLOAT_EQ(canvas.scaleFactor, 1.8f);
    fake.saveSystem.settings.uiSizePercentage = 150;
    UiMaster::onScaleChange.Invoke();
    // The size setting multiplies the density scale: 1.8 times 150 percent is 2.7. The event is
    // what makes the scaler read the changed setting.
    EXPECT_FLOAT_EQ(canvas.scaleFactor, 2.7f);
}

TEST_F(BuildSwitchTest, DarkeningTheScreenFadesTheMusicOut) {
    dim.SetState(IDim::State::Clear);
    EXPECT_FALSE(log().Contains("LoadGameMusic.StopPlaying"));
    // The dim is driven directly, without a build switch, so the music must be reacting to the dim
    // state itself. Going to Clear first shows that this state does not stop it.
    dim.SetState(IDim::State::Dim);
    EXPECT_EQ(Calls({"LoadGameMusic.", "NewGameMusic."}),
              (Strings{"LoadGameMusic.StopPlaying", "NewGameMusic.StopPlaying"}));
}

}  // namespace
}  // namespace Kestrow::Testing
