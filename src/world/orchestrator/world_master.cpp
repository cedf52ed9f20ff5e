#include "world/orchestrator/world_master.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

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

constexpr std::string_view stateNames[WorldMaster::stateCount] = {
    "DoNothing",
    "StartLoad",
    "PreLoad",
    "LoadCleanupQubes0",
    "LoadCleanupProps0",
    "ResetPropAnimator",
    "AwaitDim",
    "BeginLoadGraph",
    "LoadGraph",
    "LoadGraphFocus",
    "LoadOthers",
    "LoadCleanupQubes1",
    "LoadCleanupProps1",
    "LoadGraph1",
    "LoadGridFocus",
    "LoadCentralGridBit",
    "LoadWaveFunctionCollapse0",
    "LoadApplyModules",
    "LoadBakeShadows0",
    "NormalStart",
    "GraphFocus",
    "GridFocus",
    "Graph",
    "BakeShadow0",
    "WaveFunctionCollapse0",
    "WaveFunctionCollapse1",
    "BakeShadow1",
    "WaveFunctionCollapseDecor",
    "BakeShadow2",
    "WaveFunctionCollapseReset",
    "Sandbanker",
    "GraphRefillPools",
    "FinishBigMesh0",
    "Props",
    "PropAchievements",
    "FinishBigMesh1",
    "BakeShadow3",
    "SpawnBirds",
    "CleanupRemovedQubes",
    "CleanupProps",
    "ResetPropPlacer",
    "TrimBigMeshTris",
    "IterateRefillWorldMeshPools",
    "SaveToUrl",
    "GridBits",
    "RefreshSaveSystem",
    "Done",
};

// A required reference that is not set fails its step like an error would: logged, not advanced.
struct MissingReference : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T>
T& Need(T* reference, const char* name) {
    if (!reference) throw MissingReference(std::string(name) + " is not set");
    return *reference;
}

// Without a running engine (tools, tests) new worlds still get a start position.
engine::Random& GeneralRandom() {
    if (engine::Runtime* runtime = engine::Runtime::TryCurrent()) return runtime->random();
    static engine::Random fallback(1);
    return fallback;
}

using S = WorldMaster::State;

constexpr S Next(S s) { return static_cast<S>(static_cast<uint8_t>(s) + 1); }

}  // namespace

std::string_view WorldMaster::StateName(State state) {
    const int index = static_cast<int>(state);
    if (index < 0 || index >= stateCount) return {};
    return stateNames[index];
}

int64_t UtcNowTicks() {
    using namespace std::chrono;
    const int64_t nanos = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return nanos / 100 + 621355968000000000LL;
}

WorldMaster::WorldMaster() : keepGoingFn(&UniversalStopwatch::KeepGoing) {
    WantCallbacks(kUpdate | kLateUpdate);
}

WorldMaster::~WorldMaster() = default;

// --- Budget --------------------------------------------------------------------------------

bool WorldMaster::KeepGoing() const { return UniversalStopwatch::KeepGoing(); }

void WorldMaster::StartCounting() { UniversalStopwatch::StartCounting(); }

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
    if (state == State::Done) state = State::NormalStart;
    // Only a component that has been live has an object to search under.
    if (!awoken) return;
    std::vector<IOnOnEnable*> listeners;
    gameObject().GetComponentsInChildren<IOnOnEnable>(true, listeners);
    for (IOnOnEnable* listener : listeners) {
        try {
            listener->OnOnEnable(*this);
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("WorldMaster: OnOnEnable failed: ") + e.what());
        }
    }
}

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

void WorldMaster::OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) {
    gameObject().SetActive(false);
}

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
    StartCounting();
    UpdateSmoothingFactors(engine::Time::unscaledDeltaTime());

    if (state >= State::NormalStart) {
        if (waveFunctionCollapse) Guarded(0, "WaveFunctionCollapse.LaterUpdate", [&] { waveFunctionCollapse->LaterUpdate(); });
        if (saveSystem) {
            const float now = static_cast<float>(engine::Time::unscaledTime());
            if (AutosaveDue(now)) Guarded(1, "SaveSystem.MaybeSaveCurrent", [&] { saveSystem->MaybeSaveCurrent(); });
            Guarded(2, "SaveSystem.MaybeSaveSettings", [&] { saveSystem->MaybeSaveSettings(settingsSaveMargin); });
        }
    }

    stepFailed = false;
    while (KeepGoing()) {
        if (!Iterate()) break;
    }
    // A failed step ends the frame's world work; it runs again next frame.
    if (stepFailed) return;

    if (state >= State::NormalStart && waveFunctionCollapse) {
        Guarded(3, "WaveFunctionCollapse.LaterUpdate", [&] { waveFunctionCollapse->LaterUpdate(); });
    }
    if (flock) Guarded(4, "BirdFlock.OnUpdate", [&] { flock->OnUpdate(); });
    if (butterflyFlock) Guarded(5, "ButterflyFlock.OnUpdate", [&] { butterflyFlock->OnUpdate(); });
    if (manySoundsManager) Guarded(6, "ManySoundsManager.OnUpdate", [&] { manySoundsManager->OnUpdate(); });
}

void WorldMaster::LateUpdate() {
    if (propMeshAnimator) Guarded(7, "PropMeshAnimator.OnLateUpdate", [&] { propMeshAnimator->OnLateUpdate(); });
    if (bigMeshMaster) Guarded(8, "BigMeshMaster.OnLateUpdate", [&] { bigMeshMaster->OnLateUpdate(keepGoingFn); });
}

// --- Changes, loads and saves --------------------------------------------------------------

void WorldMaster::ResetState() {
    if (state >= State::StartLoad && state < State::NormalStart) {
        pendingNormalStart = true;
        return;
    }
    state = State::NormalStart;
}

void WorldMaster::SetDirty() {
    const float now = static_cast<float>(engine::Time::unscaledTime());
    if (!anyChange) {
        anyChange = true;
        lastStartChangeTime = now;
    }
    lastChangeTime = now;
}

SettingsData* WorldMaster::settingsData() { return saveSystem ? &saveSystem->settingsData() : nullptr; }

bool WorldMaster::AutosaveRuleHolds(float now, float lastChange, float lastStartChange) {
    return (lastChange > 0.0f && now > lastChange + autosaveAfterLastChange &&
            now > lastStartChange + autosaveAfterFirstChangeMin) ||
           now > lastStartChange + autosaveAfterFirstChangeMax;
}

void WorldMaster::Load(const SaveData& source) {
    if (&source != &saveData) saveData.ReadNonImageDataFrom(source);
    anyChange = false;
    state = State::StartLoad;
    lastChangeTime = -1.0f;
}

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
    saveData.corners.swap(scratchSaveData.corners);
    saveData.voxels.swap(scratchSaveData.voxels);
    Load(saveData);
    return true;
}

void WorldMaster::NothingToLoadAtStartup() {
    saveData.Clear();
    onCameraLoad.Invoke(saveData);
    if (shadowBaker) shadowBaker->Load(saveData);
    state = State::BeginLoadGraph;
}

void WorldMaster::New() { New(saveData); }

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

bool WorldMaster::PopulateSaveData(SaveData& record, MetaSave* metaSave) {
    try {
        onCameraSave.Invoke(record);
        if (shadowBaker) shadowBaker->Save(record);
        if (saveCamera) saveCamera->Save(record);
        Need(graph, "graph").Save(record);
        record.lastWriteTime = UtcNowTicks();
        std::string code = Need(textSaveSystem, "textSaveSystem").SaveToString(record.corners, record.voxels);
        record.saveString = code;
        lastSaveString = std::move(code);
        return true;
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("WorldMaster: filling a save record failed: ") + e.what());
        return false;
    }
}

std::string WorldMaster::GetSaveString() {
    // Filled aside, so that copying the code never disturbs the working record.
    try {
        scratchSaveData.Clear();
        Need(graph, "graph").Save(scratchSaveData);
        std::string code = Need(textSaveSystem, "textSaveSystem").SaveToString(scratchSaveData.corners, scratchSaveData.voxels);
        lastSaveString = code;
        return code;
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("WorldMaster: making the share code failed: ") + e.what());
        return std::string();
    }
}

bool WorldMaster::MaybeUpdateGameVersionInSettingsData() {
    SettingsData* settings = settingsData();
    if (!settings) return false;
    const std::string& version = engine::Application::version;
    if (settings->lastRunVersion == version) return false;
    engine::Log::Info("Updating settingsData.lastRunVersion to " + version);
    settings->lastRunVersion = version;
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
        if (state != before) failureLoggedFor = -1;
        return more;
    } catch (const std::exception& e) {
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

bool WorldMaster::Step() {
    const State current = state;
    const State next = static_cast<int>(current) < stateCount - 1 ? Next(current) : current;
    // "Until false" states stay while their callee reports more work. A callee that moved the
    // pipeline itself is left where it put it.
    auto until = [this, current](bool more, State to) {
        if (!more && state == current) state = to;
        return true;
    };

    switch (state) {
    case S::StartLoad:
        state = S::PreLoad;
        return true;
    case S::PreLoad: {
        ISandbanker& banks = Need(sandbanker, "sandbanker");
        IBirdFlock& birds = Need(flock, "flock");
        IButterflyFlock& butterflies = Need(butterflyFlock, "butterflyFlock");
        IPropPlacer& props = Need(propPlacer, "propPlacer");
        IShadowBaker& shadows = Need(shadowBaker, "shadowBaker");
        Maker& history = Need(maker, "maker");
        banks.Clear();
        birds.OnReset();
        butterflies.OnReset();
        props.OnReset();
        shadows.Load(saveData);
        history.ClearUndoQueue();
        state = S::LoadCleanupQubes0;
        return true;
    }
    case S::LoadCleanupQubes0:
    case S::LoadCleanupQubes1:
    case S::CleanupRemovedQubes:
        return until(Need(moduleBuilder, "moduleBuilder").IterateDeconstructQubes(), next);
    case S::LoadCleanupProps0:
    case S::LoadCleanupProps1:
    case S::CleanupProps:
        return until(Need(propPlacer, "propPlacer").IterateDeconstructProps(), next);
    case S::ResetPropAnimator:
        Need(propMeshAnimator, "propMeshAnimator").OnReset();
        state = S::AwaitDim;
        return true;
    case S::AwaitDim:
        if (!awaitingDim) state = S::BeginLoadGraph;
        return true;
    case S::BeginLoadGraph:
        Need(graph, "graph").BeginLoad(saveData);
        state = S::LoadGraph;
        return true;
    case S::LoadGraph:
        return until(Need(graph, "graph").IterateLoad(saveData), S::LoadGraphFocus);
    case S::LoadGraphFocus:
    case S::GraphFocus:
        return until(Need(graph, "graph").IterateFocus(), next);
    case S::LoadOthers:
        onCameraLoad.Invoke(saveData);
        state = S::LoadCleanupQubes1;
        return true;
    case S::LoadGraph1:
    case S::GridFocus:
        return until(Need(grid, "grid").IterateFocus(), next);
    case S::LoadGridFocus:
    case S::Graph:
        return until(Need(graph, "graph").Iterate(), next);
    case S::LoadCentralGridBit:
        return until(Need(grid, "grid").IterateGenerateCenter(), S::LoadWaveFunctionCollapse0);
    case S::LoadWaveFunctionCollapse0:
    case S::WaveFunctionCollapse0:
        return until(Need(waveFunctionCollapse, "waveFunctionCollapse").Iterate0(), next);
    case S::LoadApplyModules:
        return until(Need(waveFunctionCollapse, "waveFunctionCollapse").IterateApplyModules(), S::LoadBakeShadows0);
    case S::LoadBakeShadows0: {
        IShadowBaker& shadows = Need(shadowBaker, "shadowBaker");
        shadows.SetFramingDirty();
        shadows.BakeShadow();
        // A load needs none of the rebuild's refocusing: the load states did it.
        state = S::WaveFunctionCollapse1;
        return true;
    }
    case S::NormalStart:
        Need(shadowBaker, "shadowBaker").OnBuilt();
        state = S::GraphFocus;
        return true;
    case S::BakeShadow0: {
        IShadowBaker& shadows = Need(shadowBaker, "shadowBaker");
        shadows.SetFramingDirty();
        shadows.BakeShadow();
        state = S::WaveFunctionCollapse0;
        return true;
    }
    case S::WaveFunctionCollapse1:
        return until(Need(waveFunctionCollapse, "waveFunctionCollapse").Iterate1(), S::BakeShadow1);
    case S::BakeShadow1:
    case S::BakeShadow2:
    case S::BakeShadow3:
        Need(shadowBaker, "shadowBaker").BakeShadow();
        state = next;
        return true;
    case S::WaveFunctionCollapseDecor:
        return until(Need(waveFunctionCollapse, "waveFunctionCollapse").IterateDecor(), S::BakeShadow2);
    case S::WaveFunctionCollapseReset:
        Need(waveFunctionCollapse, "waveFunctionCollapse").ResetPropagationCounter();
        state = S::Sandbanker;
        return true;
    case S::Sandbanker:
        return until(Need(sandbanker, "sandbanker").Iterate(), S::GraphRefillPools);
    case S::GraphRefillPools:
        return until(Need(graph, "graph").IterateRefillPools(), S::FinishBigMesh0);
    case S::FinishBigMesh0:
    case S::FinishBigMesh1: {
        IBigMeshMaster& meshes = Need(bigMeshMaster, "bigMeshMaster");
        // With the budget spent the upload would do nothing; it waits for the next frame.
        if (!KeepGoing()) return true;
        return until(meshes.OnLateUpdate(keepGoingFn), next);
    }
    case S::Props:
        return until(Need(moduleBuilder, "moduleBuilder").Iterate(), S::PropAchievements);
    case S::PropAchievements:
        if (propAchievements) propAchievements->TriggerAchievements();
        state = S::FinishBigMesh1;
        return true;
    case S::SpawnBirds:
        return until(Need(flock, "flock").IterateBirdCreation(), S::CleanupRemovedQubes);
    case S::ResetPropPlacer:
        Need(propPlacer, "propPlacer").OnDoneResetting();
        state = S::TrimBigMeshTris;
        return true;
    case S::TrimBigMeshTris:
        return until(Need(bigMeshMaster, "bigMeshMaster").TrimIterate(), S::IterateRefillWorldMeshPools);
    case S::IterateRefillWorldMeshPools:
        return until(Need(worldMeshes, "worldMeshes").IterateRefillPools(keepGoingFn), S::SaveToUrl);
    case S::SaveToUrl:
        state = S::GridBits;
        return true;
    case S::GridBits:
        return until(Need(grid, "grid").IterateBits(keepGoingFn), S::RefreshSaveSystem);
    case S::RefreshSaveSystem:
        return until(Need(saveSystem, "saveSystem").IterateRefresh(keepGoingFn), S::Done);
    case S::Done:
        if (pendingNormalStart) {
            // The change that came while loading: rebuild now that the load is whole.
            pendingNormalStart = false;
            state = S::NormalStart;
            return true;
        }
        return false;
    case S::DoNothing:
    default:
        // Nothing to do and nothing to advance to: the budget loop polls until the frame's time
        // is spent.
        return true;
    }
}

}  // namespace Kestrow
