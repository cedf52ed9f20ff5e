// The program's own boot and interface scenes, booted headless from the boot scene to the first
// frame of play beside a world of stand-ins; and the program's scene registration.
#include <gtest/gtest.h>

#include "core/layer_master.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/ui/font.h"
#include "game/game_program.h"
#include "game/scenes.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "stand_in_world.h"
#include "tests/support/temp_data.h"
#include "ui/screen_services.h"
#include "world/boot/boot_master.h"
#include "world/boot/scene_processing.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::GameTest {
namespace {

namespace sdk = CorvaneStudios::CorvaneSDK;

// Looks through the scene's roots in order and returns the first match. It gives null both when
// the scene is not loaded and when it holds no T, so the boot test can call it every frame before
// the world exists.
template <class T>
T* FindIn(engine::SceneManager& scenes, const char* sceneName) {
    engine::Scene* scene = scenes.GetSceneByName(sceneName);
    if (!scene) return nullptr;
    for (engine::GameObject* root : scene->GetRootGameObjects()) {
        // The true takes in inactive objects; the hubs are stored inactive, and a search of active
        // ones would miss them.
        if (T* t = root->GetComponentInChildren<T>(true)) return t;
    }
    return nullptr;
}

// The program's start-up with the world scene of stand-ins in place of the real one.
void StartWithStandInWorld(engine::SceneManager& scenes) {
    LayerMaster::RegisterProjectLayers();
    engine::ui::Font::SetAssetDir(KESTROW_ASSET_DIR);  // as the program's start-up does
    scenes.Register(Game::kBootSceneName,
                    [](engine::Scene& scene) { Game::BuildBootScene(scene, KESTROW_ASSET_DIR, false); });
    scenes.Register(BootMaster::mainSceneName, &StandIns::BuildWorldScene);
    scenes.Register(BootMaster::flatscreenUiSceneName,
                    [](engine::Scene& s) { Game::BuildFlatscreenUiScene(s, KESTROW_ASSET_DIR); });
    // Has to be in place before the load below, so that the boot scene and those loaded after it
    // pass through it.
    SceneProcessing::InstallScenePostProcess(scenes);
    // The boot scene is the one load asked for here; the other two are just registered, and come
    // up during the caller's ticks.
    scenes.LoadSceneAsync(Game::kBootSceneName, engine::LoadSceneMode::Additive);
}

// Clears the program's statics before and after each test, as the tests share one process. The
// destructor's body runs while the runtime still exists, since members are destroyed after it.
class ProgramScenesTest : public ::testing::Test {
protected:
    ProgramScenesTest() {
        // Microseconds per read: 8 ms of budget is 160 reads here, against 80 at ProgramRun's step
        // of 100.
        clock.stepPerRead = 50;
        Game::ResetForTests();
        sdk::Platform::ResetForTests();
        engine::Log::SetEcho(false);
        // After the platform reset above, so that the reset does not act on the fresh
        // registration.
        sdk::RegisterPlatformServices();
        data.Use();
    }
    ~ProgramScenesTest() override {
        engine::Log::SetEcho(true);
        sdk::Platform::ResetForTests();
        Game::ResetForTests();
    }
    // Declared before the runtime, which is built on this clock and must be destroyed before it.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    kestrow_test::TempDataFolder data;
};

TEST_F(ProgramScenesTest, BootsToTheFirstFrameOfPlay) {
    // Starts before the first load, so errors during the boot are counted too.
    engine::LogCapture capture;
    StartWithStandInWorld(runtime.scenes());
    WorldMaster* world = nullptr;
    int frame = 0;
    for (; frame < 600; frame++) {
        runtime.Tick(1.0f / 60.0f);
        // Looked up anew each frame: it is null until the boot has loaded the world scene.
        world = FindIn<WorldMaster>(runtime.scenes(), BootMaster::mainSceneName);
        if (world && !world->isDimmed) break;
    }
    ASSERT_NE(world, nullptr);
    EXPECT_FALSE(world->isDimmed) << "no first frame of play after " << frame << " frames";
    // The break leaves frame at the index of the last tick, so 29, the highest that passes, means
    // 30 ticks.
    EXPECT_LT(frame, 30);  // frame-driven: no waiting on fades headless

    UiMaster* hub = FindIn<UiMaster>(runtime.scenes(), BootMaster::flatscreenUiSceneName);
    ASSERT_NE(hub, nullptr);
    // The two hubs come from separate scenes, so the links between them can only be made once both
    // are loaded.
    EXPECT_EQ(hub->worldMaster, world);
    EXPECT_EQ(world->uiMaster, hub);
    ASSERT_NE(BootMaster::instance, nullptr);
    EXPECT_FALSE(BootMaster::instance->audioListener->enabled());

    // The default build was kept and loaded.
    ASSERT_EQ(world->saveData.corners.size(), Game::DefaultBuild().saveData.corners.size());
    EXPECT_EQ(world->saveData.corners[0], Game::DefaultBuild().saveData.corners[0]);
    EXPECT_EQ(world->state, WorldMaster::State::Done);

    // The boot scene's dim and loading indicator now sit in the interface, cleared and closed.
    auto* dim = dynamic_cast<Ui::Dim*>(hub->dim);
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->transform().IsChildOf(hub->transform()));
    // The dim sits directly before its sibling: with the sibling at index 3, the dim is at 2.
    EXPECT_EQ(dim->transform().GetSiblingIndex() + 1, hub->dimSibling->GetSiblingIndex());
    // The target is where the fade is heading, so this holds even while the value is still on its
    // way.
    EXPECT_EQ(dim->alpha.target(), 0.0f);
    EXPECT_FALSE(hub->loadingUi->isLoading());
    EXPECT_TRUE(dynamic_cast<engine::Component*>(hub->loadingUi)->transform().parent() == hub->loadingCanvas);

    // Shading and world colours are published: nothing is drawn faded.
    EXPECT_EQ(engine::Shader::GetGlobalVector(IShadingButtons::shadingGlobal), glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(engine::Shader::HasGlobalVector("_GroundColor"));
    EXPECT_TRUE(engine::Shader::HasGlobalVector("_ShadingTexLightStack"));
    EXPECT_EQ(capture.Count(engine::LogLevel::Error), 0);
    // The count above tells that something failed; this adds the text of each error to the test's
    // output.
    for (const engine::LogEntry& e : capture.Entries()) {
        if (e.level == engine::LogLevel::Error) ADD_FAILURE() << e.text;
    }

    // Play goes on: the idle pipeline costs one step a frame, nothing fails.
    for (int i = 0; i < 60; i++) runtime.Tick(1.0f / 60.0f);
    EXPECT_EQ(world->state, WorldMaster::State::Done);
    // The capture was never cleared, so this count covers the boot and the second of play after
    // it.
    EXPECT_EQ(capture.Count(engine::LogLevel::Error), 0);
}

TEST_F(ProgramScenesTest, HubsAreStoredInactiveWhenTheirScenesAreLoaded) {
    Game::GameConfig config;
    config.assetDir = KESTROW_ASSET_DIR;
    config.drawScreen = false;
    Game::RegisterScenes(runtime.scenes(), config);
    // Both scenes are loaded without the boot scene, so the hubs are seen as loading leaves them,
    // before a boot has switched them on.
    runtime.scenes().LoadSceneAsync(BootMaster::mainSceneName);
    runtime.scenes().LoadSceneAsync(BootMaster::flatscreenUiSceneName);
    runtime.Tick(1.0f / 60.0f);
    WorldMaster* world = FindIn<WorldMaster>(runtime.scenes(), BootMaster::mainSceneName);
    UiMaster* hub = FindIn<UiMaster>(runtime.scenes(), BootMaster::flatscreenUiSceneName);
    ASSERT_TRUE(world && hub);
    // activeSelf is the object's own flag, so an inactive parent could not make this pass.
    EXPECT_FALSE(world->gameObject().activeSelf());
    EXPECT_FALSE(hub->gameObject().activeSelf());
    EXPECT_FALSE(hub->hasStarted);
}

TEST_F(ProgramScenesTest, PlatformFilterKeepsOrRemovesObjects) {
    using SceneProcessing::TargetPlatformFlags;
    runtime.scenes().Register("Filtered", [](engine::Scene& scene) {
        engine::GameObject& keep = engine::GameObject::Create("DesktopOnly", nullptr, &scene);
        // The flags are a set and one match is enough: on Linux the object stays although Windows
        // is named too.
        keep.AddComponent<SceneProcessing::PlatformDependent>().targetPlatformFlags =
            TargetPlatformFlags::Windows | TargetPlatformFlags::Linux;
        engine::GameObject& drop = engine::GameObject::Create("PhoneOnly", nullptr, &scene);
        drop.AddComponent<SceneProcessing::PlatformDependent>().targetPlatformFlags =
            TargetPlatformFlags::Android | TargetPlatformFlags::IOS;
        // Its own flag would keep it on Linux, but its parent goes and must take it along.
        engine::GameObject::Create("PhoneChild", &drop.transform())
            .AddComponent<SceneProcessing::PlatformDependent>()
            .targetPlatformFlags = TargetPlatformFlags::Linux;
    });
    SceneProcessing::InstallScenePostProcess(runtime.scenes());
    runtime.scenes().LoadSceneAsync("Filtered");
    runtime.Tick(1.0f / 60.0f);
    engine::Scene* scene = runtime.scenes().GetSceneByName("Filtered");
    ASSERT_NE(scene, nullptr);
    // One root left of two also shows that the child was not moved up to the root when its parent
    // was removed.
    ASSERT_EQ(scene->rootCount(), 1);
    EXPECT_EQ(scene->GetRoot(0).name, "DesktopOnly");
    // On a kept object the filter component stays, but switched off.
    EXPECT_FALSE(scene->GetRoot(0).GetComponent<SceneProcessing::PlatformDependent>()->enabled());
}

}  // namespace
}  // namespace Kestrow::GameTest
