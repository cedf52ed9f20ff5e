#pragma once
// The orchestrator of the world scene. It owns the references to every world service and drives
// all building and loading as a pipeline of 47 states, one unit of work per step, as many steps
// per frame as fit into the 8 ms budget. Every change (an edit, undo or redo, a camera pan over an
// empty world) restarts the pipeline at NormalStart; a load restarts it at StartLoad. It also keeps
// the per-frame smoothing factors, decides when the build is autosaved and fills save records.
//
// Failures never leave here: a step that throws is logged (once per state), is not advanced and
// runs again next frame.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "services/input/input_services.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "world/boot/scene_processing.h"
#include "world/orchestrator/world_master_services.h"

namespace engine {
class Camera;
}

namespace Kestrow {

class Maker;
class UiMaster;
class WorldMeshes;
struct MiscReferences;
struct Palette;
namespace Modules {
class ModuleLibrary;
}

class WorldMaster : public engine::Component, public SceneProcessing::IOnScenePostProcess {
public:
    enum class State : uint8_t {
        DoNothing = 0,
        StartLoad = 1,
        PreLoad = 2,
        LoadCleanupQubes0 = 3,
        LoadCleanupProps0 = 4,
        ResetPropAnimator = 5,
        AwaitDim = 6,
        BeginLoadGraph = 7,
        LoadGraph = 8,
        LoadGraphFocus = 9,
        LoadOthers = 10,
        LoadCleanupQubes1 = 11,
        LoadCleanupProps1 = 12,
        LoadGraph1 = 13,
        LoadGridFocus = 14,
        LoadCentralGridBit = 15,
        LoadWaveFunctionCollapse0 = 16,
        LoadApplyModules = 17,
        LoadBakeShadows0 = 18,
        NormalStart = 19,
        GraphFocus = 20,
        GridFocus = 21,
        Graph = 22,
        BakeShadow0 = 23,
        WaveFunctionCollapse0 = 24,
        WaveFunctionCollapse1 = 25,
        BakeShadow1 = 26,
        WaveFunctionCollapseDecor = 27,
        BakeShadow2 = 28,
        WaveFunctionCollapseReset = 29,
        Sandbanker = 30,
        GraphRefillPools = 31,
        FinishBigMesh0 = 32,
        Props = 33,
        PropAchievements = 34,
        FinishBigMesh1 = 35,
        BakeShadow3 = 36,
        SpawnBirds = 37,
        CleanupRemovedQubes = 38,
        CleanupProps = 39,
        ResetPropPlacer = 40,
        TrimBigMeshTris = 41,
        IterateRefillWorldMeshPools = 42,
        SaveToUrl = 43,
        GridBits = 44,
        RefreshSaveSystem = 45,
        Done = 46,
    };
    static constexpr int stateCount = 47;
    static std::string_view StateName(State state);  // "AwaitDim"; "" outside the table

    // Called on every component under the orchestrator's object when the orchestrator is enabled.
    class IOnOnEnable {
    public:
        virtual ~IOnOnEnable() = default;
        virtual void OnOnEnable(WorldMaster& worldMaster) = 0;
    };

    static constexpr float autosaveAfterLastChange = 2.0f;
    static constexpr float autosaveAfterFirstChangeMin = 10.0f;
    static constexpr float autosaveAfterFirstChangeMax = 15.0f;
    static constexpr float settingsSaveMargin = 10.0f;

    WorldMaster();
    ~WorldMaster() override;

    // --- References (set where the world is put together; uiMaster by the boot) -----------

    UiMaster* uiMaster = nullptr;
    IGridGenerator* grid = nullptr;
    Maker* maker = nullptr;
    IGraph* graph = nullptr;
    const Modules::ModuleLibrary* moduleLibrary = nullptr;
    WorldMeshes* worldMeshes = nullptr;
    IWaveFunctionCollapse* waveFunctionCollapse = nullptr;
    IAoBaker* aoBaker = nullptr;
    IHoverHightlight* hoverHightlight = nullptr;
    IMaterialMaster* materialMaster = nullptr;
    IClickEffect* clickEffect = nullptr;
    IVoxelBobEffect* voxelBobEffect = nullptr;
    IModuleBuilder* moduleBuilder = nullptr;
    ITextSaveSystem* textSaveSystem = nullptr;
    HoverData hoverData;
    IPropPlacer* propPlacer = nullptr;
    IBorderDrawer* borderDrawer = nullptr;
    IBirdFlock* flock = nullptr;
    ISandbanker* sandbanker = nullptr;
    AudioSourcePool* audioSourcePool = nullptr;
    IUiAudio* uiAudioSourcePool = nullptr;
    ISaveCamera* saveCamera = nullptr;
    IScreenshotCamera* screenshotCamera = nullptr;
    const SaveDataScripableObject* defaultSaveData = nullptr;
    IPropMeshAnimator* propMeshAnimator = nullptr;
    const MiscReferences* miscReferences = nullptr;
    IButterflyFlock* butterflyFlock = nullptr;
    IShadowBaker* shadowBaker = nullptr;
    IManySoundsManager* manySoundsManager = nullptr;
    const Palette* palette = nullptr;
    TexturePngMaster* texturePngMaster = nullptr;
    ISaveSystem* saveSystem = nullptr;
    IBigMeshMaster* bigMeshMaster = nullptr;
    Ui::ObjExporter* objExporter = nullptr;
    IPropAchievements* propAchievements = nullptr;  // optional
    // The world camera. The orbit camera places it; the interface reaches it through the hub.
    engine::Camera* mainCamera = nullptr;

    // --- State ---------------------------------------------------------------------------

    std::string lastSaveString;
    SaveData saveData;  // the working record: what a load reads

    // Per-frame smoothing factors e^(-k dt), k = 5, 11, 17, 21 per second of unscaled time.
    // A smoothed value moves as value = target + (value - target) * factor.
    static inline float expTSlow = 0.0f;
    static inline float expTMid = 0.0f;
    static inline float expTFast = 0.0f;
    static inline float expTFaster = 0.0f;

    engine::Event<SaveData&> onCameraLoad;  // restore the camera from the record
    engine::Event<SaveData&> onCameraSave;  // write the camera into the record

    bool isDimmed = true;     // hidden behind the first load's dim; only ever cleared
    bool awaitingDim = true;  // the pipeline waits in AwaitDim while set
    State state = State::DoNothing;
    bool anyChange = false;
    float lastChangeTime = -1.0f;       // unscaled seconds
    float lastStartChangeTime = -1.0f;  // first change since anyChange was last false

    // A change asked for while a load runs; the pipeline starts it once the load is done.
    bool pendingNormalStart = false;

    bool shouldBeLoading() const { return state < State::NormalStart; }

    // --- Budget ----------------------------------------------------------------------------

    bool KeepGoing() const;
    bool keeepGoing() const { return KeepGoing(); }
    // The budget test as a function value, for routines that take one.
    const KeepGoingTest& keepGoingTest() const { return keepGoingFn; }
    void StartCounting();

    // --- Life cycle ------------------------------------------------------------------------

    // Before OnStart, and again when the boot is re-enabled: a finished pipeline rebuilds once,
    // then every IOnOnEnable under the orchestrator's object (inactive ones too, depth first).
    void OnOnEnable();
    // The start-up of each service that is set, in a fixed order.
    void OnStart();
    // Once per frame while enabled, and after every update of the frame.
    void Update() override;
    void LateUpdate() override;
    // Stored inactive when its scene is prepared, so nothing runs before the boot starts it.
    void OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) override;
    void OnScenePostProcess(bool isBuild) { OnScenePostProcess(isBuild, SceneProcessing::kCurrentPlatform); }

    // --- Changes, loads and saves -----------------------------------------------------------

    // A rebuild from NormalStart. While a load runs it waits for the load to finish instead: the
    // load's work list is the edit history, which a rebuild would leave half applied.
    void ResetState();
    void SetDirty();
    SettingsData* settingsData();  // nullptr without a save system

    void Load(const SaveData& source);
    // Parses a share code; the working record changes only when it parses.
    bool Load(std::string_view saveString);
    void NothingToLoadAtStartup();
    void New();
    void New(SaveData& record);
    // Fills a slot's record. False when it could not be filled whole (no graph, a failing part):
    // the save system must not write it then.
    bool PopulateSaveData(SaveData& record, MetaSave* metaSave);
    std::string GetSaveString();
    bool MaybeUpdateGameVersionInSettingsData();

    // One pipeline step; true: call again this frame if the budget allows.
    bool Iterate();

    // The autosave rule (strict comparisons): 2 s after the last change once 10 s have passed
    // since the first unsaved change, and at the latest 15 s after the first.
    static bool AutosaveRuleHolds(float now, float lastChangeTime, float lastStartChangeTime);
    bool AutosaveDue(float now) const { return AutosaveRuleHolds(now, lastChangeTime, lastStartChangeTime); }

    static void UpdateSmoothingFactors(float unscaledDeltaTime);
    static void ResetForTests();

    // The names of the references that are not set, in field order ("clickEffect"). Services not
    // built yet show here until the scene that builds the world sets them.
    std::vector<std::string_view> UnsetReferences() const;

    // The last Iterate failed; the rest of that frame's update was skipped.
    bool lastStepFailed() const { return stepFailed; }

protected:
    void Awake() override { awoken = true; }

private:
    // One step; may throw (a callee's error, or a required reference that is not set).
    bool Step();
    // Runs one of the per-frame calls outside the pipeline, logging its first failure in a row.
    template <class F>
    void Guarded(int site, const char* what, F&& call);

    KeepGoingTest keepGoingFn;
    KeepGoingTest growInBudget;
    SaveData scratchSaveData;
    int failureLoggedFor = -1;  // the state whose failure was logged and has not advanced since
    bool stepFailed = false;
    std::array<bool, 12> siteFailing{};
    bool awoken = false;
};

// Now as UTC ticks: 100 ns since 0001-01-01.
int64_t UtcNowTicks();

}  // namespace Kestrow
