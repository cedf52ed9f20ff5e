/*
 * Builds a complete world out of fakes, so that a test can step the pipeline and then read from
 * one ordered list what was called. The constructor points the fakes at the shared log, hands
 * their addresses to the WorldMaster, and links the master back to the save system and the maker.
 * A test then scripts the fakes and drives master.Iterate() itself or through RunSteps. The parts
 * are members of one struct joined by raw pointers, so the object must stay where it was
 * constructed.
 */
#pragma once
// A WorldMaster and a Maker wired to a full set of recording fakes, all writing to one log.
#include "tests/support/fakes/call_log.h"
#include "tests/support/fakes/persistence_fakes.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "tests/support/fakes/world_fakes.h"
#include "tests/support/runtime_if_none.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::Fakes {

struct FakeWorld {
    kestrow_test::RuntimeIfNone runtime;  // the mesh pool's objects are scene objects
    CallLog log;

    FakeGraph graph;
    FakeGrid grid;
    FakeWaveFunctionCollapse solver;
    FakeModuleBuilder moduleBuilder;
    FakePropPlacer propPlacer;
    FakePropMeshAnimator propMeshAnimator;
    FakeSandbanker sandbanker;
    FakeBigMeshMaster bigMeshMaster;
    FakeMaterialMaster materialMaster;
    FakePropAchievements propAchievements;

    FakeAoBaker aoBaker;
    FakeBirdFlock flock;
    FakeButterflyFlock butterflyFlock;
    FakeBorderDrawer borderDrawer;
    FakeHoverHightlight hoverHightlight;
    FakeScreenshotCamera screenshotCamera;
    FakeClickEffect clickEffect;
    FakeManySoundsManager manySoundsManager;
    FakeShadowBaker shadowBaker;
    FakeUiAudio uiAudio;

    FakeSaveCamera saveCamera;
    FakeTextSaveSystem textSaveSystem;
    FakeSaveSystem saveSystem;
    SaveDataScripableObject defaultSaveData;

    // Declared after the fakes, so these three are destroyed first, while the objects the master
    // points to still exist.
    WorldMeshes worldMeshes;
    WorldMaster master;
    Maker maker;

    FakeWorld() {
        // A fake left out of this list keeps a null log: it still works, but its calls are missing
        // from the order that tests check.
        for (Recorder* r : std::initializer_list<Recorder*>{
                 &graph,          &grid,          &solver,          &moduleBuilder,    &propPlacer,  &propMeshAnimator,
                 &sandbanker,     &bigMeshMaster, &materialMaster,  &propAchievements, &aoBaker,     &flock,
                 &butterflyFlock, &borderDrawer,  &hoverHightlight, &screenshotCamera, &clickEffect, &manySoundsManager,
                 &shadowBaker,    &uiAudio,       &saveCamera,      &textSaveSystem,   &saveSystem}) {
            r->log = &log;
        }
        master.grid = &grid;
        master.maker = &maker;
        master.graph = &graph;
        master.worldMeshes = &worldMeshes;
        master.waveFunctionCollapse = &solver;
        master.aoBaker = &aoBaker;
        master.hoverHightlight = &hoverHightlight;
        master.materialMaster = &materialMaster;
        master.clickEffect = &clickEffect;
        master.moduleBuilder = &moduleBuilder;
        master.textSaveSystem = &textSaveSystem;
        master.propPlacer = &propPlacer;
        master.borderDrawer = &borderDrawer;
        master.flock = &flock;
        master.sandbanker = &sandbanker;
        master.uiAudioSourcePool = &uiAudio;
        master.saveCamera = &saveCamera;
        master.screenshotCamera = &screenshotCamera;
        master.defaultSaveData = &defaultSaveData;
        master.propMeshAnimator = &propMeshAnimator;
        master.butterflyFlock = &butterflyFlock;
        master.shadowBaker = &shadowBaker;
        master.manySoundsManager = &manySoundsManager;
        master.saveSystem = &saveSystem;
        master.bigMeshMaster = &bigMeshMaster;
        master.propAchievements = &propAchievements;
        // Without this link the fake save system declines to save and never reaches the master's
        // Load or PopulateSaveData.
        saveSystem.master = &master;
        maker.master = &master;
    }
    // A copy's pointers would still lead to the source object's log, fakes and master.
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    // Runs pipeline steps until the state is `until` or `limit` steps have run; returns the
    // states visited, one entry per step (the state the step ran in).
    std::vector<int> RunSteps(WorldMaster::State until, int limit = 10000) {
        std::vector<int> visited;
        // The state is tested before the step, so `until` is absent from the result, and starting
        // in it gives an empty list. A run cut short by `limit` is told apart by master.state,
        // which then still differs from `until`.
        for (int i = 0; i < limit && master.state != until; i++) {
            visited.push_back(static_cast<int>(master.state));
            master.Iterate();
        }
        return visited;
    }
};

}  // namespace Kestrow::Fakes
