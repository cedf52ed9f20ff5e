#pragma once
// A world scene whose pipeline services are stand-ins: each does its bookkeeping and nothing more,
// so the boot, the interface and the orchestrator can be run from the boot scene to the first frame
// of play without geometry, files or sound. The graph and the sun keep what was loaded and write
// it back; share codes are refused.
#include <string>
#include <string_view>
#include <vector>

#include "core/material_master.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/scene.h"
#include "game/game_world.h"
#include "game/scenes.h"
#include "presentation/life/bird_flock.h"
#include "presentation/life/butterfly_flock.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/material_master_link.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_master_services.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::StandIns {

// Keeps the loaded build as it came, so that a save writes back what was loaded.
class Graph : public engine::Component, public IGraph {
public:
    void OnStart() override {}
    void BeginLoad(const SaveData& saveData) override {
        corners = saveData.corners;
        voxels = saveData.voxels;
    }
    bool IterateLoad(const SaveData& saveData) override { return false; }
    bool IterateFocus() override { return false; }
    bool Iterate() override { return false; }
    bool IterateRefillPools() override { return false; }
    void Save(SaveData& saveData) override {
        saveData.corners = corners;
        saveData.voxels = voxels;
    }
    void SetEmptyBoundsCenter(glm::ivec2 hexPos) override {}
    bool CheckVoxel(glm::ivec2, int32_t) const override { return false; }
    Voxel* AddVoxel(glm::ivec2, uint8_t, VoxelType, bool) override { return nullptr; }
    void RemoveVoxel(Voxel&) override {}
    void PaintVoxel(Voxel&, VoxelType) override {}
    void ApplyAction(const Action&, bool) override {}
    bool IsCoordinateAllowed(glm::ivec2, int32_t) const override { return false; }
    bool anyVoxels() const override { return !voxels.empty(); }
    VoxelType GetVoxelType(const Voxel&) const override { return VoxelType{}; }
    uint8_t GetVoxelHeight(const Voxel&) const override { return 0; }
    void GetVoxelsForClear(std::vector<VoxelAt>& out) const override { out.clear(); }

private:
    std::vector<SaveData::C> corners;
    std::vector<SaveData::V> voxels;
};

class GridGenerator : public engine::Component, public IGridGenerator {
public:
    bool IterateFocus() override { return false; }
    bool IterateGenerateCenter() override { return false; }
    bool IterateBits(const KeepGoingTest&) override { return false; }
    Quads::Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest&) override {
        Quads::Vert vert;
        vert.hexPos = hexPos;
        vert.quadCount = -1;  // no grid here
        return vert;
    }
};

class WaveFunctionCollapse : public engine::Component, public IWaveFunctionCollapse {
public:
    void LaterUpdate() override {}
    bool Iterate0() override { return false; }
    bool Iterate1() override { return false; }
    bool IterateApplyModules() override { return false; }
    bool IterateDecor() override { return false; }
    void ResetPropagationCounter() override {}
    void IteratePropagationCount() override {}
};

class ModuleBuilder : public engine::Component, public IModuleBuilder {
public:
    void OnStart() override {}
    bool IterateDeconstructQubes() override { return false; }
    bool Iterate() override { return false; }
};

class PropPlacer : public engine::Component, public IPropPlacer {
public:
    void OnReset() override {}
    bool IterateDeconstructProps() override { return false; }
    void OnDoneResetting() override {}
};

class PropMeshAnimator : public engine::Component, public IPropMeshAnimator {
public:
    void OnReset() override {}
    void OnLateUpdate() override {}
};

class Sandbanker : public engine::Component, public ISandbanker {
public:
    void OnStart() override {}
    void Clear() override {}
    bool Iterate() override { return false; }
};

class BigMeshMaster : public engine::Component, public IBigMeshMaster {
public:
    void OnStart() override {}
    bool OnLateUpdate(const KeepGoingTest&) override { return false; }
    bool TrimIterate() override { return false; }
};

// Keeps the sun angles of the loaded build and writes them back.
class ShadowBaker : public engine::Component, public IShadowBaker {
public:
    void OnStart() override {}
    void BakeShadow() override {}
    void SetFramingDirty() override {}
    void OnBuilt() override {}
    void Load(const SaveData& saveData) override {
        sunH = SunFromByte(saveData.sun.h);
        sunR = SunFromByte(saveData.sun.r);
    }
    void Save(SaveData& saveData) override {
        saveData.sun.h = SunToByte(sunH);
        saveData.sun.r = SunToByte(sunR);
    }
    glm::vec2 currentAngle() const override { return {sunR, sunH}; }
    void SetAngle(glm::vec2 angle) override { sunR = angle.x, sunH = angle.y; }
    void SetX(float x) override { sunR = x; }
    void SetY(float y) override { sunH = y; }
    void RotateAngle(glm::vec2 delta) override { SetAngle(currentAngle() + delta); }

private:
    float sunH = 0.5f;
    float sunR = 0.5f;
};

// Share codes are not readable yet: every code is refused, and a build gives the empty code.
class TextSaveSystem : public engine::Component, public ITextSaveSystem {
public:
    std::string SaveToString(const std::vector<SaveData::C>&, const std::vector<SaveData::V>&) override {
        return std::string();
    }
    bool LoadFromString(std::string_view, std::vector<SaveData::C>&, std::vector<SaveData::V>&) override {
        return false;
    }
};

// The assets the world scene refers to: the palette and the mesh pools.
class WorldAssets : public engine::Component {
public:
    WorldAssets() = default;
    WorldAssets(const WorldAssets&) = delete;
    Palette palette;
    WorldMeshes worldMeshes;
};

// The world scene "Kestrow" over the stand-ins, with the program's own placeholders for the
// flocks and the save slots.
inline void BuildWorldScene(engine::Scene& scene) {
    auto child = [](const char* name, engine::GameObject& parent) -> engine::GameObject& {
        return engine::GameObject::Create(name, &parent.transform());
    };
    engine::GameObject& root = engine::GameObject::Create("World", nullptr, &scene);
    WorldMaster& world = root.AddComponent<WorldMaster>();
    world.isDimmed = true;
    world.defaultSaveData = &Game::DefaultBuild();

    WorldAssets& assets = root.AddComponent<WorldAssets>();
    assets.palette = Game::MakePalette();
    world.palette = &assets.palette;
    world.worldMeshes = &assets.worldMeshes;

    engine::GameObject& materials = child("Materials", root);
    MaterialMaster& mm = materials.AddComponent<MaterialMaster>();
    MaterialMasterLink& link = materials.AddComponent<MaterialMasterLink>();
    link.materials = &mm;
    world.materialMaster = &link;

    engine::GameObject& makerObject = child("Maker", root);
    Maker& maker = makerObject.AddComponent<Maker>();
    maker.master = &world;
    world.maker = &maker;

    engine::GameObject& services = child("Services", root);
    world.graph = &services.AddComponent<Graph>();
    world.grid = &services.AddComponent<GridGenerator>();
    world.waveFunctionCollapse = &services.AddComponent<WaveFunctionCollapse>();
    world.moduleBuilder = &services.AddComponent<ModuleBuilder>();
    world.propPlacer = &services.AddComponent<PropPlacer>();
    world.propMeshAnimator = &services.AddComponent<PropMeshAnimator>();
    world.sandbanker = &services.AddComponent<Sandbanker>();
    world.bigMeshMaster = &services.AddComponent<BigMeshMaster>();
    world.shadowBaker = &services.AddComponent<ShadowBaker>();
    // The flocks themselves: without props they have no spots, so they never make a bird.
    world.flock = &services.AddComponent<Life::BirdFlock>();
    world.butterflyFlock = &services.AddComponent<Life::ButterflyFlock>();
    world.textSaveSystem = &services.AddComponent<TextSaveSystem>();
    Game::AddSaveSystem(services, world);
}

}  // namespace Kestrow::StandIns
