// Cost of the orchestrator's own bookkeeping: one pass through the rebuild states with callees that
// have no work, and a frame in Done.
#include <benchmark/benchmark.h>

#include "tests/support/fakes/persistence_fakes.h"
#include "tests/support/runtime_if_none.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_meshes.h"

namespace {

using namespace Kestrow;

struct Idle : IGraph,
              IGridGenerator,
              IWaveFunctionCollapse,
              IModuleBuilder,
              IPropPlacer,
              IPropMeshAnimator,
              ISandbanker,
              IBigMeshMaster,
              IShadowBaker,
              IBirdFlock,
              IButterflyFlock,
              Kestrow::Fakes::SaveMenuCallsAtRest<ISaveSystem> {
    // settingsData() hands out a reference to this, so it must live as long as the stub.
    SettingsData settings;
    // Graph
    void OnStart() override {}
    void BeginLoad(const SaveData&) override {}
    bool IterateLoad(const SaveData&) override { return false; }
    bool IterateFocus() override { return false; }
    bool Iterate() override { return false; }
    bool IterateRefillPools() override { return false; }
    void Save(SaveData&) override {}
    void SetEmptyBoundsCenter(glm::ivec2) override {}
    Voxel* AddVoxel(glm::ivec2, uint8_t, VoxelType, bool) override { return nullptr; }
    void RemoveVoxel(Voxel&) override {}
    void PaintVoxel(Voxel&, VoxelType) override {}
    void ApplyAction(const Action&, bool) override {}
    bool IsCoordinateAllowed(glm::ivec2, int32_t) const override { return true; }
    bool anyVoxels() const override { return false; }
    VoxelType GetVoxelType(const Voxel&) const override { return VoxelType::Red; }
    uint8_t GetVoxelHeight(const Voxel&) const override { return 0; }
    // Clearing matters because the caller owns the vector: entries from an earlier use would
    // otherwise pass for voxels of this empty graph.
    void GetVoxelsForClear(std::vector<VoxelAt>& out) const override { out.clear(); }
    // Grid
    bool IterateGenerateCenter() override { return false; }
    bool IterateBits(const KeepGoingTest&) override { return false; }
    Quads::Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest&) override { return Quads::Vert{}; }
    // Solver
    void LaterUpdate() override {}
    bool Iterate0() override { return false; }
    bool Iterate1() override { return false; }
    bool IterateApplyModules() override { return false; }
    bool IterateDecor() override { return false; }
    void ResetPropagationCounter() override {}
    void IteratePropagationCount() override {}
    // Builder, props, banks, meshes
    bool IterateDeconstructQubes() override { return false; }
    void OnReset() override {}
    bool IterateDeconstructProps() override { return false; }
    void OnDoneResetting() override {}
    void OnLateUpdate() override {}
    void Clear() override {}
    bool OnLateUpdate(const KeepGoingTest&) override { return false; }
    bool TrimIterate() override { return false; }
    // Shadows, birds
    void BakeShadow() override {}
    void SetFramingDirty() override {}
    void OnBuilt() override {}
    void Load(const SaveData&) override {}
    glm::vec2 currentAngle() const override { return glm::vec2(0.5f); }
    void SetAngle(glm::vec2) override {}
    void SetX(float) override {}
    void SetY(float) override {}
    void RotateAngle(glm::vec2) override {}
    bool IterateBirdCreation() override { return false; }
    void OnUpdate() override {}
    void UprootRadius(glm::vec3, float, float) override {}
    void UprootAllBirds() override {}
    // Saves
    SettingsData& settingsData() override { return settings; }
    void SetSettingsDirty() override {}
    bool MaybeSaveSettings(float) override { return false; }
    bool MaybeSaveCurrent() override { return false; }
    bool IterateRefresh(const KeepGoingTest&) override { return false; }
    void ResetBoot() override {}
    bool IterateBoot(const KeepGoingTest&) override { return false; }
    // The answer is fixed, so calls to IterateBoot or ResetBoot do not change it.
    BootState bootState() const override { return BootState::MoveAllCurrentToPool; }
    MetaSave* currentMetaSave() override { return nullptr; }
    bool LoadSave(MetaSave&) override { return false; }
    void MaybeSaveAndUnloadCurrent() override {}
    bool IsMetaSaveLoading(MetaSave&) override { return false; }
};

// Wires a real master, maker and mesh store to the one idle object. The master and maker hold
// addresses of members of this struct, so a copied or moved Rig would still point into the old
// one; build it in place. The runtime is declared first so that it exists before the meshes and
// outlives them.
struct Rig {
    kestrow_test::RuntimeIfNone runtime;  // the grid's bits and meshes are scene objects
    Idle idle;
    WorldMeshes meshes;
    Maker maker;
    WorldMaster master;
    Rig() {
        master.graph = &idle;
        master.grid = &idle;
        master.waveFunctionCollapse = &idle;
        master.moduleBuilder = &idle;
        master.propPlacer = &idle;
        master.propMeshAnimator = &idle;
        master.sandbanker = &idle;
        master.bigMeshMaster = &idle;
        master.shadowBaker = &idle;
        master.flock = &idle;
        master.butterflyFlock = &idle;
        master.saveSystem = &idle;
        master.worldMeshes = &meshes;
        master.maker = &maker;
        maker.master = &master;
        // The test never asks for a stop, and the call comes before any timed loop, so what it
        // does here is not measured.
        meshes.IterateRefillPools([] { return true; });
    }
};

void BM_RebuildPassWithIdleServices(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        // Each pass has to start over: without this, later iterations would begin where Iterate
        // last returned false and measure almost nothing.
        rig.master.ResetState();
        // The body is empty because the call in the condition does the work. The pass ends at the
        // first false.
        while (rig.master.Iterate()) {
        }
        benchmark::DoNotOptimize(rig.master.state);
    }
    // The factor is written by hand, not counted: 1000 iterations report 27000 items. Change it
    // when the number of steps in a pass changes, or the items per second will be wrong.
    state.SetItemsProcessed(state.iterations() * 27);  // steps per pass
}
BENCHMARK(BM_RebuildPassWithIdleServices);

void BM_FrameUpdateWhenDone(benchmark::State& state) {
    Rig rig;
    // Jumps straight to Done without a rebuild pass. It is set once and not restored, so the
    // figure describes Done only while the two calls below leave the state alone.
    rig.master.state = WorldMaster::State::Done;
    for (auto _ : state) {
        // One iteration is one frame, with both halves in frame order.
        rig.master.Update();
        rig.master.LateUpdate();
    }
}
BENCHMARK(BM_FrameUpdateWhenDone);

}  // namespace
