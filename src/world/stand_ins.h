#pragma once
// The least the program needs of the services that are not built yet, so that it boots, loads the
// default build and reaches its first frame of play. Each does its bookkeeping and nothing more: no
// geometry, no files, no sound. The scenes swap them for the real components as those arrive.
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"
#include "world/ui_master.h"
#include "world/update_state.h"
#include "world/world_master_services.h"

namespace Kestrow {
class WorldMaster;
}

namespace Kestrow::StandIns {

// ---- World ----

// Keeps the loaded build as it came, so that a save writes back what was loaded.
class Graph : public engine::Component, public IGraph {
public:
    void OnStart() override {}
    void BeginLoad(const SaveData& saveData) override;
    bool IterateLoad(const SaveData& saveData) override { return false; }
    bool IterateFocus() override { return false; }
    bool Iterate() override { return false; }
    bool IterateRefillPools() override { return false; }
    void Save(SaveData& saveData) override;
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
    Quads::Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest&) override;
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

// ---- Presentation ----

// Keeps the sun angles of the loaded build and writes them back.
class ShadowBaker : public engine::Component, public IShadowBaker {
public:
    void OnStart() override {}
    void BakeShadow() override {}
    void SetFramingDirty() override {}
    void OnBuilt() override {}
    void Load(const SaveData& saveData) override;
    void Save(SaveData& saveData) override;

private:
    float sunH = 0.5f;
    float sunR = 0.5f;
};

class BirdFlock : public engine::Component, public IBirdFlock {
public:
    void OnReset() override {}
    bool IterateBirdCreation() override { return false; }
    void OnUpdate() override {}
};

class ButterflyFlock : public engine::Component, public IButterflyFlock {
public:
    void OnReset() override {}
    void OnUpdate() override {}
};

class MenuMusic : public engine::Component, public IMenuMusic {
public:
    bool playing = false;
    void StartPlaying() override { playing = true; }
    void StopPlaying(float seconds) override { playing = false; }
};

// ---- Persistence ----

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

// Slots in memory only. The boot always ends by keeping the default build: it is copied into a new
// slot and loaded, as a first run does. Nothing touches the disk.
class SaveSystem : public engine::Component, public ISaveSystem {
public:
    WorldMaster* master = nullptr;
    SettingsData settings = SettingsData::NewForFirstRun();

    SaveSystem() = default;
    SaveSystem(const SaveSystem&) = delete;

    SettingsData& settingsData() override { return settings; }
    void SetSettingsDirty() override {}
    bool MaybeSaveSettings(float) override { return false; }
    bool MaybeSaveCurrent() override;
    bool IterateRefresh(const KeepGoingTest&) override { return false; }
    void ResetBoot() override;
    bool IterateBoot(const KeepGoingTest&) override;
    BootState bootState() const override { return state; }
    MetaSave* currentMetaSave() override { return current; }
    bool LoadSave(MetaSave& metaSave) override;
    void MaybeSaveAndUnloadCurrent() override;
    bool IsMetaSaveLoading(MetaSave&) override { return false; }

private:
    BootState state = BootState::MoveAllCurrentToPool;
    std::vector<std::unique_ptr<MetaSave>> slots;
    MetaSave* current = nullptr;
};

// ---- Interface ----

// One opacity value; dark and dim are the same here. Nothing is drawn, so it changes at once (the
// target still changes first, so listeners to it hear about every state).
class Dim : public engine::Component, public IDim {
public:
    UpdateState alpha{1.0f};
    State current = State::Dark;

    void SetState(State state) override;
    bool awaitingDarkDim() const override;
    UpdateState& alphaState() override { return alpha; }
};

// Nothing to animate: it opens and closes at once.
class LoadingUi : public engine::Component, public ILoadingUi {
public:
    bool open = false;

    void StartLoading() override { open = true; }
    void StopLoading() override { open = false; }
    void StopLoadingNow() override { open = false; }
    void ShowLogo() override { open = true; }
    bool isLoading() const override { return open; }
};

class SaveMenu : public engine::Component, public ISaveMenu {
public:
    bool isOpen = false;
    void ResetSaveCardOrder() override {}
    void OpenWithoutRefresh() override { isOpen = true; }
    void Close() override { isOpen = false; }
    void SnapScrolls() override {}
};

class SideMenu : public engine::Component, public ISideMenu {
public:
    void Close() override {}
};

class MenuNavigator : public engine::Component, public IMenuNavigator {
public:
    void ResetNavigation() override {}
};

class PaletteMenu : public engine::Component, public IPaletteMenu {
public:
    uint8_t selectedPicker = noPicker;
    void ResetPickers() override { selectedPicker = noPicker; }
};

class GridButtons : public engine::Component, public IGridButtons {
public:
    void DisableGrid() override {}
};

// Selects the lit shading mode at set-up and publishes it again in the hub's updates until the
// world has started and written its own start value, as the real panel's fade does; otherwise
// every building would be drawn faded until the panel exists.
class ShadingButtons : public engine::Component, public IShadingButtons, public UiMaster::IUiSetup {
public:
    ShadingButtons() = default;
    ShadingButtons(const ShadingButtons&) = delete;

    void Button_Lit() override;
    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster&) override;

private:
    engine::ScopedConnection firstUpdate;
};

}  // namespace Kestrow::StandIns
