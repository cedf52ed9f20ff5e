/*
 * Builds and rebuilds the world as a chain of states, doing one unit of work per step for as long
 * as the frame's budget lasts. Update starts the count and loops over Iterate, which runs Step and
 * turns an exception into a logged failure; Step looks the state up in a table, calls its function
 * and moves on when that has no more work. Loads and changes do no building themselves: they set
 * the state, and the loop carries on from there. The states are compared by number, so their order
 * in the enum and in the table matters.
 */
#include "world/orchestrator/world_master.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/universal_stopwatch.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {

namespace {

// A required reference that is not set fails its step like an error would: logged, not advanced.
struct MissingReference : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The exception ends in the catch of Iterate, PopulateSaveData or GetSaveString, and the name is
// what makes the log line useful.
template <class T>
T& Need(T* reference, const char* name) {
    if (!reference) throw MissingReference(std::string(name) + " is not set");
    return *reference;
}

// Without a running engine (tools, tests) new worlds still get a start position.
engine::Random& GeneralRandom() {
    if (engine::Runtime* runtime = engine::Runtime::TryCurrent()) return runtime->random();
    // Seeded once per process, so without a runtime successive calls walk along one fixed sequence
    // and every run repeats it.
    static engine::Random fallback(1);
    return fallback;
}

using S = WorldMaster::State;

// --- The pipeline ----------------------------------------------------------------------------
// Each call does one unit of its state's work and returns whether more remains; a state marked
// "until" stays while it does.

bool PreLoad(WorldMaster& w) {
    // All six references are fetched before the first is used. If one is missing, the step throws
    // with nothing cleared yet, and the retry in the next frame starts from the same point.
    ISandbanker& banks = Need(w.sandbanker, "sandbanker");
    IBirdFlock& birds = Need(w.flock, "flock");
    IButterflyFlock& butterflies = Need(w.butterflyFlock, "butterflyFlock");
    IPropPlacer& props = Need(w.propPlacer, "propPlacer");
    IShadowBaker& shadows = Need(w.shadowBaker, "shadowBaker");
    Maker& history = Need(w.maker, "maker");
    banks.Clear();
    birds.OnReset();
    butterflies.OnReset();
    props.OnReset();
    shadows.Load(w.saveData);
    history.ClearUndoQueue();
    return false;
}
// Serves three states: two in a load, before and after the graph is read (3 and 11), and
// CleanupRemovedQubes (38), which loads and changes both pass through.
bool DeconstructQubes(WorldMaster& w) { return Need(w.moduleBuilder, "moduleBuilder").IterateDeconstructQubes(); }
bool DeconstructProps(WorldMaster& w) { return Need(w.propPlacer, "propPlacer").IterateDeconstructProps(); }
bool ResetPropAnimator(WorldMaster& w) {
    Need(w.propMeshAnimator, "propMeshAnimator").OnReset();
    return false;
}
// The flag is only read here. While it is set the load stays in this state, and the budget loop
// keeps asking until the frame's time is spent.
bool AwaitingDim(WorldMaster& w) { return w.awaitingDim; }
bool BeginLoadGraph(WorldMaster& w) {
    Need(w.graph, "graph").BeginLoad(w.saveData);
    return false;
}
bool LoadGraph(WorldMaster& w) { return Need(w.graph, "graph").IterateLoad(w.saveData); }
bool FocusGraph(WorldMaster& w) { return Need(w.graph, "graph").IterateFocus(); }
bool LoadCamera(WorldMaster& w) {
    w.onCameraLoad.Invoke(w.saveData);
    return false;
}
bool FocusGrid(WorldMaster& w) { return Need(w.grid, "grid").IterateFocus(); }
bool IntegrateGraph(WorldMaster& w) { return Need(w.graph, "graph").Iterate(); }
bool GenerateCentralGridBit(WorldMaster& w) { return Need(w.grid, "grid").IterateGenerateCenter(); }
bool Solve0(WorldMaster& w) { return Need(w.waveFunctionCollapse, "waveFunctionCollapse").Iterate0(); }
bool ApplyModules(WorldMaster& w) { return Need(w.waveFunctionCollapse, "waveFunctionCollapse").IterateApplyModules(); }
// The first bake of a load and of a change goes through here, because the graph may have taken a
// new extent by then; the later bakes of the same run use BakeShadow and leave the framing alone.
bool ReframeAndBakeShadow(WorldMaster& w) {
    IShadowBaker& shadows = Need(w.shadowBaker, "shadowBaker");
    shadows.SetFramingDirty();
    shadows.BakeShadow();
    return false;
}
bool ShadowsBuilt(WorldMaster& w) {
    Need(w.shadowBaker, "shadowBaker").OnBuilt();
    return false;
}
bool Solve1(WorldMaster& w) { return Need(w.waveFunctionCollapse, "waveFunctionCollapse").Iterate1(); }
bool BakeShadow(WorldMaster& w) {
    Need(w.shadowBaker, "shadowBaker").BakeShadow();
    return false;
}
bool Decorate(WorldMaster& w) { return Need(w.waveFunctionCollapse, "waveFunctionCollapse").IterateDecor(); }
bool ResetPropagation(WorldMaster& w) {
    Need(w.waveFunctionCollapse, "waveFunctionCollapse").ResetPropagationCounter();
    return false;
}
bool GrowSandbanks(WorldMaster& w) { return Need(w.sandbanker, "sandbanker").Iterate(); }
bool RefillGraphPools(WorldMaster& w) { return Need(w.graph, "graph").IterateRefillPools(); }
bool UploadBigMeshes(WorldMaster& w) {
    IBigMeshMaster& meshes = Need(w.bigMeshMaster, "bigMeshMaster");
    // With the budget spent the upload would do nothing; it waits for the next frame.
    if (!w.KeepGoing()) return true;
    return meshes.OnLateUpdate(w.keepGoingTest());
}
bool PlaceProps(WorldMaster& w) { return Need(w.moduleBuilder, "moduleBuilder").Iterate(); }
// An unset reference is allowed here, unlike in the other steps that use one: the state then
// passes without doing anything.
bool TriggerPropAchievements(WorldMaster& w) {
    if (w.propAchievements) w.propAchievements->TriggerAchievements();
    return false;
}
bool SpawnBirds(WorldMaster& w) { return Need(w.flock, "flock").IterateBirdCreation(); }
bool DoneResettingProps(WorldMaster& w) {
    Need(w.propPlacer, "propPlacer").OnDoneResetting();
    return false;
}
bool TrimBigMeshes(WorldMaster& w) { return Need(w.bigMeshMaster, "bigMeshMaster").TrimIterate(); }
bool RefillWorldMeshPools(WorldMaster& w) {
    return Need(w.worldMeshes, "worldMeshes").IterateRefillPools(w.keepGoingTest());
}
bool GrowGridBits(WorldMaster& w) { return Need(w.grid, "grid").IterateBits(w.keepGoingTest()); }
bool RefreshSaveSystem(WorldMaster& w) { return Need(w.saveSystem, "saveSystem").IterateRefresh(w.keepGoingTest()); }
bool StartPendingChange(WorldMaster& w) {
    // The change that came while loading: rebuild now that the load is whole.
    if (w.pendingNormalStart) {
        // Cleared before the restart, or Done would start the rebuild again each time it was
        // reached. Step notices that the state has changed, so it does not apply the row's next
        // state, and it returns true: the rebuild can begin in this same frame if budget is left.
        w.pendingNormalStart = false;
        w.state = S::NormalStart;
    }
    return false;
}

// One row of the pipeline. The result of the call counts only where until is set: LoadGraph stays
// in its state while its call returns true, but PreLoad moves on after one call whatever that
// returns. To insert a state, its row must sit at the state's own number, and the row before it
// must name it as next.
struct Stage {
    S state;
    std::string_view name;
    bool (*call)(WorldMaster&);  // nullptr: the state does nothing
    bool until;                  // stays while the call reports more work
    S next;
};

// A load runs 1 to 18 and goes on at 25; a change runs 19 to 46.
constexpr Stage stages[WorldMaster::stateCount] = {
    {S::DoNothing, "DoNothing", nullptr, false, S::DoNothing},
    {S::StartLoad, "StartLoad", nullptr, false, S::PreLoad},
    {S::PreLoad, "PreLoad", &PreLoad, false, S::LoadCleanupQubes0},
    {S::LoadCleanupQubes0, "LoadCleanupQubes0", &DeconstructQubes, true, S::LoadCleanupProps0},
    {S::LoadCleanupProps0, "LoadCleanupProps0", &DeconstructProps, true, S::ResetPropAnimator},
    {S::ResetPropAnimator, "ResetPropAnimator", &ResetPropAnimator, false, S::AwaitDim},
    {S::AwaitDim, "AwaitDim", &AwaitingDim, true, S::BeginLoadGraph},
    {S::BeginLoadGraph, "BeginLoadGraph", &BeginLoadGraph, false, S::LoadGraph},
    {S::LoadGraph, "LoadGraph", &LoadGraph, true, S::LoadGraphFocus},
    {S::LoadGraphFocus, "LoadGraphFocus", &FocusGraph, true, S::LoadOthers},
    {S::LoadOthers, "LoadOthers", &LoadCamera, false, S::LoadCleanupQubes1},
    {S::LoadCleanupQubes1, "LoadCleanupQubes1", &DeconstructQubes, true, S::LoadCleanupProps1},
    {S::LoadCleanupProps1, "LoadCleanupProps1", &DeconstructProps, true, S::LoadGraph1},
    // These two are named for each other's work: LoadGraph1 focuses the grid and LoadGridFocus
    // integrates the graph. The names are kept, so a state reads the same wherever it is named.
    {S::LoadGraph1, "LoadGraph1", &FocusGrid, true, S::LoadGridFocus},
    {S::LoadGridFocus, "LoadGridFocus", &IntegrateGraph, true, S::LoadCentralGridBit},
    {S::LoadCentralGridBit, "LoadCentralGridBit", &GenerateCentralGridBit, true, S::LoadWaveFunctionCollapse0},
    {S::LoadWaveFunctionCollapse0, "LoadWaveFunctionCollapse0", &Solve0, true, S::LoadApplyModules},
    {S::LoadApplyModules, "LoadApplyModules", &ApplyModules, true, S::LoadBakeShadows0},
    // A load needs none of the rebuild's refocusing: the load states did it.
    {S::LoadBakeShadows0, "LoadBakeShadows0", &ReframeAndBakeShadow, false, S::WaveFunctionCollapse1},
    {S::NormalStart, "NormalStart", &ShadowsBuilt, false, S::GraphFocus},
    {S::GraphFocus, "GraphFocus", &FocusGraph, true, S::GridFocus},
    {S::GridFocus, "GridFocus", &FocusGrid, true, S::Graph},
    {S::Graph, "Graph", &IntegrateGraph, true, S::BakeShadow0},
    {S::BakeShadow0, "BakeShadow0", &ReframeAndBakeShadow, false, S::WaveFunctionCollapse0},
    {S::WaveFunctionCollapse0, "WaveFunctionCollapse0", &Solve0, true, S::WaveFunctionCollapse1},
    {S::WaveFunctionCollapse1, "WaveFunctionCollapse1", &Solve1, true, S::BakeShadow1},
    {S::BakeShadow1, "BakeShadow1", &BakeShadow, false, S::WaveFunctionCollapseDecor},
    {S::WaveFunctionCollapseDecor, "WaveFunctionCollapseDecor", &Decorate, true, S::BakeShadow2},
    {S::BakeShadow2, "BakeShadow2", &BakeShadow, false, S::WaveFunctionCollapseReset},
    {S::WaveFunctionCollapseReset, "WaveFunctionCollapseReset", &ResetPropagation, false, S::Sandbanker},
    {S::Sandbanker, "Sandbanker", &GrowSandbanks, true, S::GraphRefillPools},
    {S::GraphRefillPools, "GraphRefillPools", &RefillGraphPools, true, S::FinishBigMesh0},
    {S::FinishBigMesh0, "FinishBigMesh0", &UploadBigMeshes, true, S::Props},
    {S::Props, "Props", &PlaceProps, true, S::PropAchievements},
    {S::PropAchievements, "PropAchievements", &TriggerPropAchievements, false, S::FinishBigMesh1},
    {S::FinishBigMesh1, "FinishBigMesh1", &UploadBigMeshes, true, S::BakeShadow3},
    {S::BakeShadow3, "BakeShadow3", &BakeShadow, false, S::SpawnBirds},
    {S::SpawnBirds, "SpawnBirds", &SpawnBirds, true, S::CleanupRemovedQubes},
    {S::CleanupRemovedQubes, "CleanupRemovedQubes", &DeconstructQubes, true, S::CleanupProps},
    {S::CleanupProps, "CleanupProps", &DeconstructProps, true, S::ResetPropPlacer},
    {S::ResetPropPlacer, "ResetPropPlacer", &DoneResettingProps, false, S::TrimBigMeshTris},
    {S::TrimBigMeshTris, "TrimBigMeshTris", &TrimBigMeshes, true, S::IterateRefillWorldMeshPools},
    {S::IterateRefillWorldMeshPools, "IterateRefillWorldMeshPools", &RefillWorldMeshPools, true, S::SaveToUrl},
    {S::SaveToUrl, "SaveToUrl", nullptr, false, S::GridBits},
    {S::GridBits, "GridBits", &GrowGridBits, true, S::RefreshSaveSystem},
    {S::RefreshSaveSystem, "RefreshSaveSystem", &RefreshSaveSystem, true, S::Done},
    {S::Done, "Done", &StartPendingChange, false, S::Done},
};

// The table is indexed directly with the state's number, so a row in the wrong place would run
// another state's work. A row left out at the end is caught too: it is filled with zeros, and its
// state 0 does not match its index.
constexpr bool EveryStateInItsRow() {
    for (int i = 0; i < WorldMaster::stateCount; i++) {
        if (static_cast<int>(stages[i].state) != i) return false;
    }
    return true;
}
static_assert(EveryStateInItsRow());

}  // namespace

// Gives an empty view for a number outside the table. The other views point at string literals, so
// they stay valid for the whole run.
std::string_view WorldMaster::StateName(State state) {
    const int index = static_cast<int>(state);
    if (index < 0 || index >= stateCount) return {};
    return stages[index].name;
}

// Counts in steps of 100 ns from a fixed offset: one second after the system clock's epoch is
// 1,000,000,000 ns, which adds 10,000,000 to it. The division drops what is below 100 ns.
int64_t UtcNowTicks() {
    using namespace std::chrono;
    const int64_t nanos = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return nanos / 100 + 621355968000000000LL;
}

WorldMaster::WorldMaster()
    : keepGoingFn(&UniversalStopwatch::KeepGoing), growInBudget([] {
          // A quarter of 8 ms, so this test says no once 2 ms have passed since the frame's count
          // began. An edit that started the count earlier in the frame uses up part of those 2 ms.
          return UniversalStopwatch::ElapsedMilliseconds() < UniversalStopwatch::budgetMilliseconds / 4;
      }) {
    WantCallbacks(kUpdate | kLateUpdate);
}

WorldMaster::~WorldMaster() = default;

// --- Budget --------------------------------------------------------------------------------

bool WorldMaster::KeepGoing() const { return UniversalStopwatch::KeepGoing(); }

void WorldMaster::StartCounting() { UniversalStopwatch::StartCounting(); }

// Each factor is a decay over dt: 1 when no time has passed, and closer to 0 the longer the frame.
// For dt = 0.1 the slow one is exp(-0.5), about 0.61, and the fastest exp(-2.1), about 0.12. Two
// half frames multiply to the same value as one whole frame, so the result does not depend on the
// frame rate.
void WorldMaster::UpdateSmoothingFactors(float dt) {
    expTSlow = std::exp(-5.0f * dt);
    expTMid = std::exp(-11.0f * dt);
    expTFast = std::exp(-17.0f * dt);
    expTFaster = std::exp(-21.0f * dt);
}

void WorldMaster::ResetForTests() {
    expTSlow = 0.0f;
    expTMid = 0.0f;
    expTFast = 0.0f;
    expTFaster = 0.0f;
    UniversalStopwatch::ResetForTests();
}

// --- Life cycle ----------------------------------------------------------------------------

void WorldMaster::OnOnEnable() {
    // A finished world is rebuilt when it is enabled again. Any other state is left alone, so a
    // load or rebuild that was under way goes on from where it stopped.
    if (state == State::Done) state = State::NormalStart;
    // Only a component that has been live has an object to search under.
    if (!awoken) return;
    std::vector<IOnOnEnable*> listeners;
    gameObject().GetComponentsInChildren<IOnOnEnable>(true, listeners);
    for (IOnOnEnable* listener : listeners) {
        // Caught for each listener, so one that fails is logged and the ones after it are still
        // called.
        try {
            listener->OnOnEnable(*this);
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("WorldMaster: OnOnEnable failed: ") + e.what());
        }
    }
}

// Starts the services in a fixed order, the materials first. Unset ones are skipped, and one that
// throws is logged under its name without keeping the rest from starting; it is not tried again
// here.
void WorldMaster::OnStart() {
    auto start = [](auto* service, const char* name) {
        if (!service) return;
        try {
            service->OnStart();
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("WorldMaster: ") + name + ".OnStart failed: " + e.what());
        }
    };
    start(materialMaster, "MaterialMaster");
    start(aoBaker, "AoBaker");
    start(borderDrawer, "BorderDrawer");
    start(graph, "Graph");
    start(hoverHightlight, "HoverHightlight");
    start(moduleBuilder, "ModuleBuilder");
    start(sandbanker, "Sandbanker");
    start(screenshotCamera, "ScreenshotCamera");
    start(shadowBaker, "ShadowBaker");
    start(bigMeshMaster, "BigMeshMaster");
    start(propAchievements, "PropAchievements");
}

// Both arguments are ignored: the object is switched off whatever the platform and whether or not
// this is a build.
void WorldMaster::OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) {
    gameObject().SetActive(false);
}

// Keeps one failing service from stopping the frame, and keeps the log short. Each call site has
// its own number and its own flag: a call that fails in frames 1 to 3, works in frame 4 and fails
// in frame 5 is logged in frames 1 and 5. A new site needs a number no other site uses, within the
// size of siteFailing, or the two would hide each other's errors.
template <class F>
void WorldMaster::Guarded(int site, const char* what, F&& call) {
    try {
        call();
        siteFailing[static_cast<size_t>(site)] = false;
    } catch (const std::exception& e) {
        if (!siteFailing[static_cast<size_t>(site)]) {
            engine::Log::Error(std::string("WorldMaster: ") + what + " failed: " + e.what());
        }
        siteFailing[static_cast<size_t>(site)] = true;
    }
}

void WorldMaster::Update() {
    // Must come before the first budget test, which would otherwise measure against the count of
    // an earlier frame.
    StartCounting();
    UpdateSmoothingFactors(engine::Time::unscaledDeltaTime());
    // The props that have grown in are handed over in a quarter of the budget while the world is
    // being built, so that a town's worth of them neither holds its building back nor pushes a
    // frame past the budget, and in the whole budget once it is built.
    if (propMeshAnimator) {
        Guarded(9, "PropMeshAnimator.OnUpdate",
                [&] { propMeshAnimator->OnUpdate(state == State::Done ? keepGoingFn : growInBudget); });
    }

    // True from state 19 on, so neither autosave nor settings are written while a load is still
    // putting the world together in states 1 to 18.
    if (state >= State::NormalStart) {
        if (waveFunctionCollapse)
            Guarded(0, "WaveFunctionCollapse.LaterUpdate", [&] { waveFunctionCollapse->LaterUpdate(); });
        if (saveSystem) {
            const float now = static_cast<float>(engine::Time::unscaledTime());
            if (AutosaveDue(now)) Guarded(1, "SaveSystem.MaybeSaveCurrent", [&] { saveSystem->MaybeSaveCurrent(); });
            // Not tied to AutosaveDue: settings can change without any edit to the world.
            Guarded(2, "SaveSystem.MaybeSaveSettings", [&] { saveSystem->MaybeSaveSettings(settingsSaveMargin); });
        }
    }

    // Cleared here as well as in Iterate, because the loop may not run at all when the budget is
    // already spent. Last frame's failure would then also skip the updates below.
    stepFailed = false;
    // Ends when the budget is spent or when Iterate returns false, which means either an idle Done
    // or a failed step. Several short states can pass in one frame.
    while (KeepGoing()) {
        if (!Iterate()) break;
    }
    // A failed step ends the frame's world work; it runs again next frame.
    if (stepFailed) return;

    // The state is read again because the loop may have moved it: a load that went from 18 to 25
    // in this frame did not qualify above but does now. The call has a site number of its own, so
    // its failures are logged apart from those of the earlier one.
    if (state >= State::NormalStart && waveFunctionCollapse) {
        Guarded(3, "WaveFunctionCollapse.LaterUpdate", [&] { waveFunctionCollapse->LaterUpdate(); });
    }
    if (flock) Guarded(4, "BirdFlock.OnUpdate", [&] { flock->OnUpdate(); });
    if (butterflyFlock) Guarded(5, "ButterflyFlock.OnUpdate", [&] { butterflyFlock->OnUpdate(); });
    if (manySoundsManager) Guarded(6, "ManySoundsManager.OnUpdate", [&] { manySoundsManager->OnUpdate(); });
}

// Runs in every state and also after a failed step. The mesh upload is given the same budget test
// as the pipeline, so it gets only what Update left of the frame.
void WorldMaster::LateUpdate() {
    if (propMeshAnimator) Guarded(7, "PropMeshAnimator.OnLateUpdate", [&] { propMeshAnimator->OnLateUpdate(); });
    if (bigMeshMaster) Guarded(8, "BigMeshMaster.OnLateUpdate", [&] { bigMeshMaster->OnLateUpdate(keepGoingFn); });
}

// The pointers have different types, so they are listed as const void* beside their names and
// tested in one loop. Nothing is logged or thrown; the caller gets the names. A reference added to
// the class is reported only once it has a row here.
std::vector<std::string_view> WorldMaster::UnsetReferences() const {
    const std::pair<const void*, std::string_view> references[] = {
        {uiMaster, "uiMaster"},
        {grid, "grid"},
        {maker, "maker"},
        {graph, "graph"},
        {moduleLibrary, "moduleLibrary"},
        {worldMeshes, "worldMeshes"},
        {waveFunctionCollapse, "waveFunctionCollapse"},
        {aoBaker, "aoBaker"},
        {hoverHightlight, "hoverHightlight"},
        {materialMaster, "materialMaster"},
        {clickEffect, "clickEffect"},
        {voxelBobEffect, "voxelBobEffect"},
        {moduleBuilder, "moduleBuilder"},
        {textSaveSystem, "textSaveSystem"},
        {propPlacer, "propPlacer"},
        {borderDrawer, "borderDrawer"},
        {flock, "flock"},
        {sandbanker, "sandbanker"},
        {audioSourcePool, "audioSourcePool"},
        {uiAudioSourcePool, "uiAudioSourcePool"},
        {saveCamera, "saveCamera"},
        {screenshotCamera, "screenshotCamera"},
        {defaultSaveData, "defaultSaveData"},
        {propMeshAnimator, "propMeshAnimator"},
        {miscReferences, "miscReferences"},
        {butterflyFlock, "butterflyFlock"},
        {shadowBaker, "shadowBaker"},
        {manySoundsManager, "manySoundsManager"},
        {palette, "palette"},
        {texturePngMaster, "texturePngMaster"},
        {saveSystem, "saveSystem"},
        {bigMeshMaster, "bigMeshMaster"},
        {objExporter, "objExporter"},
        {propAchievements, "propAchievements"},
        {mainCamera, "mainCamera"},
    };
    std::vector<std::string_view> unset;
    for (const auto& [reference, name] : references) {
        if (!reference) unset.push_back(name);
    }
    return unset;
}

// --- Changes, loads and saves --------------------------------------------------------------

void WorldMaster::ResetState() {
    // A rebuild must not start over a half-read graph, so during states 1 to 18 the change is only
    // remembered, and Done picks it up. At any later state the rebuild restarts at once: a change
    // made in state 33 goes straight back to 19, and the work of the states between is run again.
    if (state >= State::StartLoad && state < State::NormalStart) {
        pendingNormalStart = true;
        return;
    }
    state = State::NormalStart;
}

// The first change after a load or save sets both times, while the ones that follow move only the
// last. That lets the autosave rule measure both how long the world has been quiet and how long
// changes have been waiting. Unscaled time keeps slow motion from stretching either wait.
void WorldMaster::SetDirty() {
    const float now = static_cast<float>(engine::Time::unscaledTime());
    if (!anyChange) {
        anyChange = true;
        lastStartChangeTime = now;
    }
    lastChangeTime = now;
}

SettingsData* WorldMaster::settingsData() { return saveSystem ? &saveSystem->settingsData() : nullptr; }

// Holds in two cases: the world has been quiet long enough and the first change is old enough, or
// the first change has reached the maximum age, however recent the last one is. Without the second
// case, steady editing would put the save off for good. The -1 that Load stores in lastChangeTime
// rules out the first case; the second goes by time alone and does not ask whether there is a
// change.
bool WorldMaster::AutosaveRuleHolds(float now, float lastChange, float lastStartChange) {
    return (lastChange > 0.0f && now > lastChange + autosaveAfterLastChange &&
            now > lastStartChange + autosaveAfterFirstChangeMin) ||
           now > lastStartChange + autosaveAfterFirstChangeMax;
}

// Only prepares the load; the pipeline does the work from StartLoad on, and a load already running
// starts over. The address test lets callers that have filled saveData in place pass it without it
// being read into itself. A freshly loaded world counts as unchanged.
void WorldMaster::Load(const SaveData& source) {
    if (&source != &saveData) saveData.ReadNonImageDataFrom(source);
    anyChange = false;
    state = State::StartLoad;
    lastChangeTime = -1.0f;
}

// Turns a share code into a load. A reader that throws and one that returns false end the same
// way: false is returned, and the working record, the state and the change times stay as they
// were.
bool WorldMaster::Load(std::string_view saveString) {
    if (!textSaveSystem) {
        engine::Log::Error("WorldMaster: no share code reader is set");
        return false;
    }
    // Parsed aside: a code that does not parse must not touch the record a load may be reading.
    scratchSaveData.corners.clear();
    scratchSaveData.voxels.clear();
    bool parsed = false;
    try {
        parsed = textSaveSystem->LoadFromString(saveString, scratchSaveData.corners, scratchSaveData.voxels);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("WorldMaster: reading a share code failed: ") + e.what());
        parsed = false;
    }
    if (!parsed) {
        engine::Log::Warning("WorldMaster: the text is not a valid share code");
        return false;
    }
    saveData.Clear();
    // Swapping hands the parsed lists over without copying them. The record is cleared first, so
    // nothing from the last world is mixed with the code's corners and voxels, and Load then finds
    // its own record and skips the copy.
    saveData.corners.swap(scratchSaveData.corners);
    saveData.voxels.swap(scratchSaveData.voxels);
    Load(saveData);
    return true;
}

// Enters the pipeline at state 7, past the cleanup and the wait for the dim layer. PreLoad is
// skipped with them, so the shadow settings are loaded here from the cleared record. The camera
// callbacks run now and once more when the load reaches LoadOthers.
void WorldMaster::NothingToLoadAtStartup() {
    saveData.Clear();
    onCameraLoad.Invoke(saveData);
    if (shadowBaker) shadowBaker->Load(saveData);
    state = State::BeginLoadGraph;
}

// Fills the working record but leaves the state alone, so the world on screen stays until the
// record is passed to Load.
void WorldMaster::New() { New(saveData); }

// Describes a new world as a single corner with count 0, at a random starting hex moved by a
// random offset: a start of (10, -4) with offsets 3 and -5 gives (13, -9). The three draws are
// kept in separate statements so that their order is fixed; changing it would give other worlds
// for the same seed.
void WorldMaster::New(SaveData& record) {
    record.Clear();
    engine::Random& random = GeneralRandom();
    const int n = random.Range(0, 40);
    const glm::ivec2 start = GridGenerator::GetStartingHex(n);
    const int dx = random.Range(-12, 12);
    const int dy = random.Range(-12, 12);
    SaveData::C corner;
    corner.x = start.x + dx;
    corner.y = start.y + dy;
    corner.count = 0;
    record.corners.push_back(corner);
}

// Fills the record from the live world. The graph has to be saved before the code is made, since
// the code is built from the record's corners and voxels. The shadow baker and the save camera may
// be unset, but the graph and the text save system are required. On failure the record may be left
// partly filled, so it should be used only when this returns true.
bool WorldMaster::PopulateSaveData(SaveData& record, MetaSave* metaSave) {
    try {
        onCameraSave.Invoke(record);
        if (shadowBaker) shadowBaker->Save(record);
        if (saveCamera) saveCamera->Save(record);
        Need(graph, "graph").Save(record);
        record.lastWriteTime = UtcNowTicks();
        std::string code = Need(textSaveSystem, "textSaveSystem").SaveToString(record.corners, record.voxels);
        record.saveString = code;
        // Moved last, after the record has its copy; a failure before this leaves lastSaveString
        // at the previous code.
        lastSaveString = std::move(code);
        return true;
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("WorldMaster: filling a save record failed: ") + e.what());
        return false;
    }
}

// Takes only the graph's corners and voxels, without camera, shadows or write time. On failure it
// returns an empty string and keeps the old lastSaveString. The scratch record is shared with the
// share code reader, so its contents do not last from one call to the next.
std::string WorldMaster::GetSaveString() {
    // Filled aside, so that copying the code never disturbs the working record.
    try {
        scratchSaveData.Clear();
        Need(graph, "graph").Save(scratchSaveData);
        std::string code =
            Need(textSaveSystem, "textSaveSystem").SaveToString(scratchSaveData.corners, scratchSaveData.voxels);
        lastSaveString = code;
        return code;
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("WorldMaster: making the share code failed: ") + e.what());
        return std::string();
    }
}

// Returns true only when the stored version differed and was replaced. The settings are marked as
// changed here, not written.
bool WorldMaster::MaybeUpdateGameVersionInSettingsData() {
    SettingsData* settings = settingsData();
    if (!settings) return false;
    const std::string& version = engine::Application::version;
    if (settings->lastRunVersion == version) return false;
    engine::Log::Info("Updating settingsData.lastRunVersion to " + version);
    settings->lastRunVersion = version;
    // The pointer is set at this point, since settingsData returns null without a save system.
    saveSystem->SetSettingsDirty();
    return true;
}

// --- Pipeline ------------------------------------------------------------------------------

bool WorldMaster::Iterate() {
    const State before = state;
    const char* error = nullptr;
    std::string message;
    try {
        const bool more = Step();
        stepFailed = false;
        // Leaving the state makes its next failure count as new. A step that recovers but stays in
        // its state does not log again.
        if (state != before) failureLoggedFor = -1;
        return more;
    } catch (const std::exception& e) {
        // Copied because the exception, and the text that what() points to, are gone once the
        // catch block ends.
        message = e.what();
        error = message.c_str();
    } catch (...) {
        error = "unknown error";
    }
    stepFailed = true;
    if (failureLoggedFor != static_cast<int>(before)) {
        failureLoggedFor = static_cast<int>(before);
        engine::Log::Error("WorldMaster: step " + std::string(StateName(before)) + " failed: " + error);
    }
    return false;
}

// Returns whether the loop may go on, which is not the same as whether the state has more work: a
// state that has just finished also returns true, so the next one can start in the same frame.
bool WorldMaster::Step() {
    const int index = static_cast<int>(state);
    // Outside the table there is nothing to do and nothing to advance to: the budget loop polls
    // until the frame's time is spent.
    if (index < 0 || index >= stateCount) return true;
    const Stage& stage = stages[index];
    // Remembered because the call may set the state itself, as StartPendingChange does.
    const State current = state;
    // A row without a function counts as having no more work, so StartLoad and SaveToUrl pass in
    // one step. DoNothing names itself as next and stays.
    const bool more = stage.call && stage.call(*this);
    // A callee that moved the pipeline itself is left where it put it.
    if (state == current && !(stage.until && more)) state = stage.next;
    // Only Done ends the budget loop, and not when a change that waited for the load has just
    // started.
    return !(current == State::Done && state == State::Done);
}

}  // namespace Kestrow
