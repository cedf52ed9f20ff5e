/*
 * Runs a whole boot against fakes. RegisterTestScenes stores two builders, CreateBoot adds the
 * BootMaster, and ticking the runtime then loads the scenes, at which point the builders wire a
 * WorldMaster and a UiMaster to the fakes. The fakes share one log, so tests can check the order
 * of calls across them. Statics outlive a test, so they are reset both before and after it.
 * Switches such as worldWithSaveSystem have to be set before the scene that reads them is built.
 */
#pragma once
// A boot over test scenes: the world scene holds a WorldMaster wired to the recording fakes, the
// interface scene a UiMaster wired to the interface fakes, and every fake writes to one log.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/render_settings.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "platform/platform.h"
#include "platform/platform_manager.h"
#include "tests/support/fakes/fake_world.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "tests/support/fakes/ui_fakes.h"
#include "util/scene/fast_coroutines.h"
#include "world/boot/boot_master.h"
#include "world/boot/scene_processing.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Testing {

inline void ResetHubStatics() {
    UiMaster::ResetForTests();
    BootMaster::ResetForTests();
    BootGameCore::ResetForTests();
    FastCoroutines::ResetForTests();
    WorldMaster::ResetForTests();
    Kestrow::RenderSettings::ResetForTests();
    engine::input::ResetForTests();
    engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml");
    CorvaneStudios::CorvaneSDK::PlatformManager::ResetForTests();
}

// Every reference of `from` set on `to`.
inline void CopyReferences(const WorldMaster& from, WorldMaster& to) {
    // Copied field by field, so a reference added to WorldMaster needs a line here too, or the
    // world in the scene keeps its default for it. World state such as saveData and isDimmed is
    // left out.
    to.grid = from.grid;
    to.maker = from.maker;
    to.graph = from.graph;
    to.moduleLibrary = from.moduleLibrary;
    to.worldMeshes = from.worldMeshes;
    to.waveFunctionCollapse = from.waveFunctionCollapse;
    to.aoBaker = from.aoBaker;
    to.hoverHightlight = from.hoverHightlight;
    to.materialMaster = from.materialMaster;
    to.clickEffect = from.clickEffect;
    to.voxelBobEffect = from.voxelBobEffect;
    to.moduleBuilder = from.moduleBuilder;
    to.textSaveSystem = from.textSaveSystem;
    to.propPlacer = from.propPlacer;
    to.borderDrawer = from.borderDrawer;
    to.flock = from.flock;
    to.sandbanker = from.sandbanker;
    to.audioSourcePool = from.audioSourcePool;
    to.uiAudioSourcePool = from.uiAudioSourcePool;
    to.saveCamera = from.saveCamera;
    to.screenshotCamera = from.screenshotCamera;
    to.defaultSaveData = from.defaultSaveData;
    to.propMeshAnimator = from.propMeshAnimator;
    to.miscReferences = from.miscReferences;
    to.butterflyFlock = from.butterflyFlock;
    to.shadowBaker = from.shadowBaker;
    to.manySoundsManager = from.manySoundsManager;
    to.palette = from.palette;
    to.texturePngMaster = from.texturePngMaster;
    to.saveSystem = from.saveSystem;
    to.bigMeshMaster = from.bigMeshMaster;
    to.objExporter = from.objExporter;
    to.propAchievements = from.propAchievements;
}

class BootFixture : public ::testing::Test {
protected:
    BootFixture() {
        clock.stepPerRead = 50;  // the idle pipeline polls the budget; let it run out
        ResetHubStatics();
        for (Fakes::Recorder* r : std::initializer_list<Fakes::Recorder*>{
                 &dim, &loading, &saveMenu, &sideMenu, &sideNavigator, &settingsNavigator, &paletteMenu, &gridButtons,
                 &shadingButtons, &newMusic, &loadMusic, &saveMenuMusic}) {
            r->log = &log();
        }
        // The navigator and music fakes are each used for several members, so every one gets its
        // own name. It becomes the start of its log entries, as in
        // SideMenuNavigator.ResetNavigation.
        sideNavigator.name = "SideMenuNavigator";
        settingsNavigator.name = "SettingsNavigator";
        newMusic.name = "NewGameMusic";
        loadMusic.name = "LoadGameMusic";
        saveMenuMusic.name = "SaveMenuMusic";
        fake.defaultSaveData.saveData.corners.push_back(SaveData::C{3, 4, 1});
        fake.defaultSaveData.saveData.voxels.push_back(SaveData::V{15, 0});
    }
    // The body runs before the members are destroyed, so the runtime and the fakes still exist
    // while the statics are reset.
    ~BootFixture() override { ResetHubStatics(); }

    Fakes::CallLog& log() { return fake.log; }

    // The two scenes as builders, as the program registers its own.
    void RegisterTestScenes() {
        engine::SceneManager& scenes = runtime.scenes();
        scenes.Register(BootMaster::mainSceneName, [this](engine::Scene& scene) {
            worldBuilds++;
            engine::GameObject& root = engine::GameObject::Create("World", nullptr, &scene);
            world = &root.AddComponent<WorldMaster>();
            CopyReferences(fake.master, *world);
            // Starts dimmed because RunUntilPlaying takes a cleared isDimmed as the sign that play
            // has begun.
            world->isDimmed = true;
            if (!worldWithSaveSystem) world->saveSystem = nullptr;
            // These fakes must point back at the world in the scene, not at fake.master, which
            // here only lends its references.
            fake.saveSystem.master = world;
            fake.maker.master = world;
        });
        scenes.Register(BootMaster::flatscreenUiSceneName, [this](engine::Scene& scene) {
            uiBuilds++;
            // The roots are laid out to test the search for the hub: an early root with a hub of
            // its own, one without, then the wanted hub on a child object, and a last root without
            // any. Taking the first match, the last root, or only the roots' own components would
            // each give the wrong result.
            engine::GameObject& decoy = engine::GameObject::Create("Decoy", nullptr, &scene);
            decoyHub = &decoy.AddComponent<UiMaster>();
            engine::GameObject::Create("NoHub", nullptr, &scene);
            engine::GameObject& root = engine::GameObject::Create("Ui", nullptr, &scene);
            engine::GameObject& holder = engine::GameObject::Create("Holder", &root.transform());
            hub = &holder.AddComponent<UiMaster>();
            engine::GameObject::Create("Last", nullptr, &scene);
            WireHub(*hub);
        });
        SceneProcessing::InstallScenePostProcess(scenes);
    }

    void WireHub(UiMaster& h) {
        h.saveMenu = &saveMenu;
        h.sideMenu = &sideMenu;
        h.sideMenuNavigator = &sideNavigator;
        h.settingsMenuNavigator = &settingsNavigator;
        h.paletteMenu = &paletteMenu;
        h.gridButton = &gridButtons;
        h.shadingButtons = &shadingButtons;
        h.newGameMusic = &newMusic;
        h.loadGameMusic = &loadMusic;
        h.saveMenuMusic = &saveMenuMusic;
    }

    // Adding the component to an active object enables it at once, before dim and loadingUi are
    // set; they are in place by the first frame. Scenes can still be registered after this call,
    // as long as no frame has run.
    BootMaster& CreateBoot() {
        engine::GameObject& root = engine::GameObject::Create("Boot");
        boot = &root.AddComponent<BootMaster>();
        boot->dim = &dim;
        boot->loadingUi = &loading;
        return *boot;
    }

    void Frames(int n) {
        for (int i = 0; i < n; i++) runtime.Tick(1.0f / 60.0f);
    }
    // Frames until the first frame of play (the finish routine cleared isDimmed), at most `limit`.
    bool RunUntilPlaying(int limit = 600) {
        // Tested before each tick, so a world already in play costs no frame, and once more after
        // the last. world is null until its builder has run. The default of 600 frames is 10
        // seconds of game time.
        for (int i = 0; i < limit; i++) {
            if (world && !world->isDimmed) return true;
            runtime.Tick(1.0f / 60.0f);
        }
        return world && !world->isDimmed;
    }

    // The log entries of the given names (prefix match), in order.
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& c : log().calls) {
            for (const char* p : prefixes) {
                // rfind from position 0 can match only at the start of the entry. The break keeps
                // an entry that fits two prefixes from being listed twice.
                if (c.rfind(p, 0) == 0) {
                    out.push_back(c);
                    break;
                }
            }
        }
        return out;
    }

    // Declared first because the runtime is constructed from it; members are built in this order
    // and destroyed in reverse.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    Fakes::FakeWorld fake;
    Fakes::FakeDim dim;
    Fakes::FakeLoadingUi loading;
    Fakes::FakeSaveMenu saveMenu;
    Fakes::FakeSideMenu sideMenu;
    Fakes::FakeMenuNavigator sideNavigator;
    Fakes::FakeMenuNavigator settingsNavigator;
    Fakes::FakePaletteMenu paletteMenu;
    Fakes::FakeGridButtons gridButtons;
    Fakes::FakeShadingButtons shadingButtons;
    Fakes::FakeMenuMusic newMusic;
    Fakes::FakeMenuMusic loadMusic;
    Fakes::FakeMenuMusic saveMenuMusic;

    // These point to components that belong to scene objects, and they stay null until the
    // builders or CreateBoot have run.
    WorldMaster* world = nullptr;
    UiMaster* hub = nullptr;
    UiMaster* decoyHub = nullptr;
    BootMaster* boot = nullptr;
    int worldBuilds = 0;
    int uiBuilds = 0;
    bool worldWithSaveSystem = true;
};

}  // namespace Kestrow::Testing
