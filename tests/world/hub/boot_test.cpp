/*
 * Follows a boot from the first frame to play, or to the save menu, and compares the recorded call
 * order with the expected list. The boot tests choose an outcome, create the boot, register the
 * scenes and tick frames; the checks then read the world and hub that the scene builders made.
 * SignInTest adds a fake platform whose requests stay open until the test completes them, so the
 * states in between can be checked. Outcomes and switches are set before the first frame, since
 * the scenes and the save boot read them while frames run.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "platform/platform_sdk.h"

namespace Kestrow::Testing {
namespace {

namespace sdk = CorvaneStudios::CorvaneSDK;
using Strings = std::vector<std::string>;
using BootState = ISaveSystem::BootState;

// The prefixes of the calls that make up the visible order of a boot.
const std::initializer_list<const char*> kBootCalls = {"LoadingUi.",
                                                       "SaveSystem.ResetBoot",
                                                       "SaveSystem.IterateBoot",
                                                       "SaveSystem.LoadSave",
                                                       "SaveMenu.",
                                                       "Dim.",
                                                       "NewGameMusic.",
                                                       "LoadGameMusic.",
                                                       "Graph.BeginLoad",
                                                       "MaterialMaster.OnStart",
                                                       "PropAchievements.OnStart"};

class BootTest : public BootFixture {};

TEST_F(BootTest, FirstBootKeepingTheDefaultBuild) {
    CreateBoot();
    RegisterTestScenes();
    ASSERT_TRUE(RunUntilPlaying());

    // The fake save system takes three IterateBoot calls to finish, and LoadSave belongs to that
    // stage. The graph starts only after the save cards are put in order, and the dim goes to 0
    // and the music starts once loading has stopped.
    EXPECT_EQ(Calls(kBootCalls), (Strings{"LoadingUi.StartLoading", "MaterialMaster.OnStart",
                                          "PropAchievements.OnStart", "SaveSystem.ResetBoot", "SaveSystem.IterateBoot",
                                          "SaveSystem.IterateBoot", "SaveSystem.IterateBoot", "SaveSystem.LoadSave",
                                          "SaveMenu.ResetSaveCardOrder", "Graph.BeginLoad", "LoadingUi.StopLoading",
                                          "Dim.SetState(0)", "SaveMenu.SnapScrolls", "LoadGameMusic.StartPlaying"}));
    // The boot itself neither loaded nor made a build: the save boot's load and its change stand.
    EXPECT_TRUE(world->anyChange);
    ASSERT_EQ(world->saveData.corners.size(), 1u);
    EXPECT_EQ(world->saveData.corners[0], (SaveData::C{3, 4, 1}));

    // Linked both ways, the hub under the last root that has one, both hubs running.
    EXPECT_EQ(hub->worldMaster, world);
    EXPECT_EQ(world->uiMaster, hub);
    EXPECT_EQ(boot->uiMaster, hub);
    EXPECT_EQ(BootMaster::instance, boot);
    EXPECT_TRUE(hub->gameObject().activeInHierarchy());
    EXPECT_TRUE(hub->hasSetup);
    // activeSelf reads the object's own flag, so the decoy itself was switched off, not just
    // hidden by a parent.
    EXPECT_FALSE(decoyHub->gameObject().activeSelf());
    EXPECT_TRUE(world->gameObject().activeInHierarchy());
    EXPECT_TRUE(world->enabled());
    EXPECT_FALSE(world->shouldBeLoading());
    // Settings applied: vertical sync off, version noted.
    EXPECT_EQ(engine::QualitySettings::vSyncCount, 0);
    EXPECT_EQ(fake.saveSystem.settings.lastRunVersion, engine::Application::version);
}

TEST_F(BootTest, FirstBootWithAValidLastSave) {
    fake.saveSystem.outcome = BootState::ValidLastSave;
    fake.saveSystem.lastSave = &fake.saveSystem.NewSlot();
    // Differs from the {3, 4, 1} that the fixture puts in the default save, so the check below can
    // tell the last save from the default.
    fake.saveSystem.lastSave->saveData.corners.push_back(SaveData::C{7, -2, 0});
    CreateBoot();
    RegisterTestScenes();
    ASSERT_TRUE(RunUntilPlaying());

    // The same order as when the default build is kept, but without SaveSystem.LoadSave: the world
    // ends up with the data of lastSave, and nothing counts as a change.
    EXPECT_EQ(Calls(kBootCalls), (Strings{"LoadingUi.StartLoading", "MaterialMaster.OnStart",
                                          "PropAchievements.OnStart", "SaveSystem.ResetBoot", "SaveSystem.IterateBoot",
                                          "SaveSystem.IterateBoot", "SaveSystem.IterateBoot",
                                          "SaveMenu.ResetSaveCardOrder", "Graph.BeginLoad", "LoadingUi.StopLoading",
                                          "Dim.SetState(0)", "SaveMenu.SnapScrolls", "LoadGameMusic.StartPlaying"}));
    ASSERT_EQ(world->saveData.corners.size(), 1u);
    EXPECT_EQ(world->saveData.corners[0], (SaveData::C{7, -2, 0}));
    EXPECT_FALSE(world->anyChange);
}

TEST_F(BootTest, FirstBootWithoutAValidLastSaveOpensTheSaveMenu) {
    fake.saveSystem.outcome = BootState::NoValidLastSave;
    CreateBoot();
    RegisterTestScenes();
    // isDimmed is not cleared on this path, so the loop uses up all 240 frames. That is 4 seconds
    // of game time, in which the build behind the menu has to reach Done.
    EXPECT_FALSE(RunUntilPlaying(240));  // no finish routine: the build goes on behind the menu

    // The menu opens before Graph.BeginLoad, and the closing steps of the other boots are absent:
    // no dimming to 0, no snapping of the scrolls and no music.
    EXPECT_EQ(Calls(kBootCalls),
              (Strings{"LoadingUi.StartLoading", "MaterialMaster.OnStart", "PropAchievements.OnStart",
                       "SaveSystem.ResetBoot", "SaveSystem.IterateBoot", "SaveSystem.IterateBoot",
                       "SaveSystem.IterateBoot", "SaveMenu.ResetSaveCardOrder", "LoadingUi.StopLoadingNow",
                       "SaveMenu.OpenWithoutRefresh", "Graph.BeginLoad"}));
    EXPECT_TRUE(saveMenu.open);
    EXPECT_FALSE(newMusic.playing || loadMusic.playing);
    // A new world: one start corner without voxels, built behind the menu.
    ASSERT_EQ(world->saveData.corners.size(), 1u);
    EXPECT_EQ(world->saveData.corners[0].count, 0);
    EXPECT_TRUE(world->saveData.voxels.empty());
    EXPECT_FALSE(world->awaitingDim);
    EXPECT_EQ(world->state, WorldMaster::State::Done);
}

TEST_F(BootTest, ScenesAlreadyLoadedAreNotLoadedAgain) {
    RegisterTestScenes();
    runtime.scenes().LoadSceneAsync(BootMaster::mainSceneName);
    runtime.scenes().LoadSceneAsync(BootMaster::flatscreenUiSceneName);
    // Loading is asynchronous, so a frame has to pass before the builders have run. The counts are
    // checked at once, so that a 1 at the end means no second load.
    Frames(1);
    ASSERT_EQ(worldBuilds, 1);
    ASSERT_EQ(uiBuilds, 1);

    CreateBoot();
    ASSERT_TRUE(RunUntilPlaying());
    EXPECT_EQ(worldBuilds, 1);
    EXPECT_EQ(uiBuilds, 1);
    EXPECT_EQ(hub->worldMaster, world);
}

TEST_F(BootTest, WorldWithoutSaveSystemStartsANewBuild) {
    worldWithSaveSystem = false;
    CreateBoot();
    RegisterTestScenes();
    engine::Log::SetEcho(false);
    engine::LogCapture capture;
    // A fixed number of frames instead of RunUntilPlaying, because this boot ends in the save menu
    // and not in play.
    Frames(60);
    engine::Log::SetEcho(true);
    ASSERT_NE(world, nullptr);

    EXPECT_TRUE(capture.Contains(engine::LogLevel::Warning, "no save system"));
    EXPECT_EQ(fake.log.Count("SaveSystem.ResetBoot"), 0);
    EXPECT_TRUE(saveMenu.open);
    EXPECT_EQ(world->saveData.corners.size(), 1u);
    EXPECT_FALSE(world->shouldBeLoading());
    EXPECT_EQ(Kestrow::RenderSettings::msaaCount, 1);
}

TEST_F(BootTest, MissingInterfaceSceneStopsTheBootWithAMessage) {
    // Only the world scene gets a builder here, so the boot cannot find a UiMaster and has to stop
    // with an error before it starts on the saves.
    runtime.scenes().Register(BootMaster::mainSceneName, [](engine::Scene& scene) {
        engine::GameObject::Create("World", nullptr, &scene).AddComponent<WorldMaster>();
    });
    CreateBoot();
    engine::Log::SetEcho(false);
    engine::LogCapture capture;
    Frames(10);
    engine::Log::SetEcho(true);
    EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "UiMaster"));
    EXPECT_EQ(fake.log.Count("SaveSystem.ResetBoot"), 0);
}

TEST_F(BootTest, EnablingSetsTheLineWidthsAndSampleCount) {
    // Set before CreateBoot, because the widths are worked out when the component is enabled.
    // Scale 3 would give 3 without the cap; the capped 2 fills the last three components while the
    // first stays 1.
    engine::Screen::dpi = 480.0f;  // scale 3: the width is capped at 2
    Kestrow::RenderSettings::msaaCount = 4;
    CreateBoot();
    EXPECT_EQ(engine::Shader::GetGlobalVector("_AaLineBoth"), glm::vec4(1.0f, 2.0f, 2.0f, 2.0f));
    EXPECT_EQ(Kestrow::RenderSettings::msaaCount, 1);
    engine::Screen::dpi = 96.0f;
    // Turning the component off and on runs the enabling code again, which picks up the new dpi.
    boot->SetEnabled(false);
    boot->SetEnabled(true);
    EXPECT_EQ(engine::Shader::GetGlobalVector("_AaLineBoth"), glm::vec4(1.0f));
}

TEST(DoFullscreenTest, PicksTheLargestModeWhateverTheOrder) {
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    BootMaster::ResetForTests();
    std::vector<BootMaster::Resolution> chosen;
    // The hook captures a local by reference, so ResetForTests at the end has to drop it before
    // chosen goes out of scope.
    BootMaster::setFullScreenResolution = [&](BootMaster::Resolution r) { chosen.push_back(r); };

    // The largest mode stands in the middle, so simply taking the first or the last one would
    // fail.
    BootMaster::displayModes = [] {
        return std::vector<BootMaster::Resolution>{{2560, 1440}, {3840, 2160}, {1280, 720}};
    };
    BootMaster::DoFullscreen();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].width, 3840);
    EXPECT_TRUE(engine::Screen::fullScreen);

    engine::Screen::fullScreen = false;
    BootMaster::displayModes = [] { return std::vector<BootMaster::Resolution>{}; };
    BootMaster::DoFullscreen();
    EXPECT_EQ(chosen.size(), 1u);  // nothing to choose from: only full screen on
    EXPECT_TRUE(engine::Screen::fullScreen);
    BootMaster::ResetForTests();
}

// ---- Sign-in ----

class FakeUser : public sdk::IUser {
public:
    explicit FakeUser(int64_t id) : id(id) {}
    int64_t UserID() const override { return id; }
    std::string DisplayName() const override { return "user"; }
    bool Authenticated() const override { return true; }
    int64_t id;
};

// SignIn records the options and hands back a started request without finishing it. The same
// object stays in pending, so the test decides when and how it ends. Swapping user makes User()
// report somebody else from then on.
class FakeSdk : public sdk::Noop::NoopPlatformSDK {
public:
    std::shared_ptr<const sdk::IUser> user;
    std::vector<sdk::SignInOptions> requests;
    std::shared_ptr<sdk::Internal::AsyncRequest> pending;

    std::shared_ptr<const sdk::IUser> User() const override { return user; }
    std::shared_ptr<sdk::IAsyncRequest> SignIn(sdk::SignInOptions options) override {
        requests.push_back(options);
        pending = std::make_shared<sdk::Internal::AsyncRequest>();
        pending->Start();
        return pending;
    }
};

class SignInTest : public BootFixture {
protected:
    // The factory has to be registered before Init, which creates the SDK from it. The cast holds
    // because FakeSdk is the type the factory makes. backend is a plain pointer to an object the
    // platform owns, to be used only until the reset in the destructor.
    SignInTest() {
        sdk::Platform::ResetForTests();
        sdk::Platform::RegisterPlatformSDK([] { return std::make_unique<FakeSdk>(); }, "FakeSdk");
        engine::Log::SetEcho(false);
        sdk::Platform::Init(nullptr);
        engine::Log::SetEcho(true);
        backend = static_cast<FakeSdk*>(sdk::Platform::SDK());
    }
    ~SignInTest() override { sdk::Platform::ResetForTests(); }

    // Needs CreateBoot first, since both objects hang below boot. The object of the core is
    // inactive while its fields are set, otherwise AddComponent would enable it with bootMaster
    // still unset.
    BootGameCore& AddPrompt() {
        engine::GameObject& promptObject = engine::GameObject::Create("Prompt", &boot->transform());
        prompt = &promptObject.AddComponent<engine::ui::CanvasGroup>();
        // Fields first, then enable, as a loaded scene does.
        engine::GameObject& coreObject = engine::GameObject::Create("SignIn", &boot->transform());
        coreObject.SetActive(false);
        core = &coreObject.AddComponent<BootGameCore>();
        core->bootMaster = boot;
        core->promptCanvasGroup = prompt;
        boot->bootGameCore = core;
        coreObject.SetActive(true);
        return *core;
    }
    // The frame between press and release lets the sign-in code see the key go down; the release
    // makes the next call count as a new press.
    void PressAnyButton() {
        const engine::RawEvent down = engine::RawEvent::Key(engine::KeyCode::Tab, true);
        const engine::RawEvent up = engine::RawEvent::Key(engine::KeyCode::Tab, false);
        engine::input::ProcessFrame({&down, 1});
        Frames(1);
        engine::input::ProcessFrame({&up, 1});
    }
    // The user is set before Success, because the completion handlers run inside that call and
    // must find the new user in place. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void Complete(bool success, int64_t userId) {
        ASSERT_TRUE(backend->pending);
        if (success) {
            backend->user = std::make_shared<FakeUser>(userId);
            backend->pending->Success();
        } else {
            backend->pending->Fail(std::string("no"));
        }
    }

    FakeSdk* backend = nullptr;
    BootGameCore* core = nullptr;
    engine::ui::CanvasGroup* prompt = nullptr;
};

constexpr sdk::SignInOptions kSilentWithGuests = sdk::SignInOptions::TrySilent | sdk::SignInOptions::AllowGuests;

TEST_F(SignInTest, OnlyTheFirstRequestAsksForASilentSignIn) {
    ASSERT_NE(backend, nullptr);
    CreateBoot();
    AddPrompt();
    core->StartNewSignIn();
    Frames(2);
    EXPECT_TRUE(backend->requests.empty());  // waits for a button
    EXPECT_TRUE(prompt->gameObject().activeSelf());

    PressAnyButton();
    ASSERT_EQ(backend->requests.size(), 1u);
    EXPECT_EQ(backend->requests[0], kSilentWithGuests);
    PressAnyButton();  // one request at a time
    EXPECT_EQ(backend->requests.size(), 1u);

    // The state changes within this call, without a frame in between. After the failure the code
    // waits for a button again, and the next request goes out without TrySilent.
    Complete(false, 0);
    EXPECT_TRUE(core->_signInFailedOnce);
    EXPECT_EQ(core->state, BootGameCore::State::WaitingForSignIn);
    PressAnyButton();
    ASSERT_EQ(backend->requests.size(), 2u);
    EXPECT_EQ(backend->requests[1], sdk::SignInOptions::AllowGuests);

    Complete(true, 42);
    EXPECT_EQ(core->state, BootGameCore::State::SignedIn);
    EXPECT_EQ(sdk::PlatformManager::LastSignedInUserID, std::optional<int64_t>(42));
    EXPECT_FALSE(core->promptState.targetBool());
    EXPECT_FALSE(core->_userPrompted);
    // The target turns false at once, but the prompt object goes inactive only after its state has
    // been ticked; 60 frames allow 1 second for that.
    for (int i = 0; i < 60; i++) {  // no hub in this scene: tick its list by hand
        Frames(1);
        UiMaster::TickStates();
    }
    EXPECT_FALSE(prompt->gameObject().activeSelf());
}

TEST_F(SignInTest, UserChangeSignsOutOnceAndBootsTheSavesAgain) {
    CreateBoot();
    AddPrompt();
    RegisterTestScenes();
    core->StartNewSignIn();
    PressAnyButton();
    Complete(true, 42);
    ASSERT_TRUE(RunUntilPlaying());
    ASSERT_EQ(fake.log.Count("SaveSystem.ResetBoot"), 1);
    // After the sign-out only the MouseAndTouch bit may remain: the Settings bit is dropped, the
    // other one is kept.
    hub->menuState = MenuState::Settings | MenuState::MouseAndTouch;
    log().Clear();

    engine::LogCapture capture;
    // The user is swapped with no request made, so the change has to be noticed during the frames
    // that follow.
    backend->user = std::make_shared<FakeUser>(7);
    Frames(5);
    EXPECT_EQ(core->state, BootGameCore::State::WaitingForSignIn);
    EXPECT_EQ(hub->menuState, MenuState::MouseAndTouch);
    EXPECT_EQ(
        Calls({"SideMenuNavigator.", "SettingsNavigator.", "GridButtons.", "ShadingButtons.", "PaletteMenu.",
               "LoadingUi.ShowLogo", "Dim.SetState"}),
        (Strings{"SideMenuNavigator.ResetNavigation", "SettingsNavigator.ResetNavigation", "GridButtons.DisableGrid",
                 "ShadingButtons.Button_Lit", "PaletteMenu.ResetPickers", "LoadingUi.ShowLogo", "Dim.SetState(2)"}));
    EXPECT_TRUE(core->promptState.targetBool());
    EXPECT_EQ(fake.log.Count("SaveSystem.ResetBoot"), 0);  // waits for the new user

    PressAnyButton();
    ASSERT_EQ(backend->requests.size(), 2u);
    // No request has failed in this test, yet TrySilent is gone: having asked once is enough to
    // drop it.
    EXPECT_EQ(backend->requests[1], sdk::SignInOptions::AllowGuests);
    Complete(true, 7);
    Frames(10);
    EXPECT_EQ(fake.log.Count("SaveSystem.ResetBoot"), 1);
    EXPECT_TRUE(fake.log.Contains("LoadingUi.StartLoading"));
    // These further 2 seconds give a repeated sign-out time to show up in the log. The loop below
    // adds 1 for each matching entry, since a true comparison counts as 1.
    Frames(120);
    int signedOut = 0;
    for (const engine::LogEntry& e : capture.Entries()) signedOut += e.text == "Signed Out!";
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(core->state, BootGameCore::State::SignedIn);
}

}  // namespace
}  // namespace Kestrow::Testing
