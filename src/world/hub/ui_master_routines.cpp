// The routines that switch builds: a save slot, a new build, a pasted share code, and the finish
// that every one of them ends in. Engine routines, one step per frame.
#include <vector>

#include "engine/log.h"
#include "services/presentation/presentation_services.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

void UiMaster::LoadMetaSave(MetaSave& metaSave) { StartCoroutine(LoadMetaSaveRoutine(&metaSave)); }

void UiMaster::StartNew() { StartCoroutine(StartNewRoutine()); }

void UiMaster::StartFinishLoading(bool playNewSound) { StartCoroutine(FinishLoadingRoutine(playNewSound)); }

bool UiMaster::LoadString(const std::string& saveString) {
    if (!worldMaster || !worldMaster->textSaveSystem) {
        engine::Log::Error("LoadString: no world to load the share code into");
        return false;
    }
    // Parse aside: a code that does not parse must leave the working record alone, since a load
    // reads it and the save menu may stay open over the build it holds.
    std::vector<SaveData::C> corners;
    std::vector<SaveData::V> voxels;
    if (!worldMaster->textSaveSystem->LoadFromString(saveString, corners, voxels)) return false;
    SaveData& record = worldMaster->saveData;
    record.Clear();
    record.corners = std::move(corners);
    record.voxels = std::move(voxels);
    StartCoroutine(LoadStringRoutine());
    return true;
}

engine::Routine UiMaster::LoadMetaSaveRoutine(MetaSave* metaSave) {
    ISaveSystem* saves = worldMaster ? worldMaster->saveSystem : nullptr;
    if (saveMenu) saveMenu->Close();
    if (saveMenuMusic) saveMenuMusic->StopPlaying(0.3f);
    if (!saves) {
        engine::Log::Error("LoadMetaSave: the world has no save system");
        co_return;
    }
    if (metaSave == saves->currentMetaSave()) {
        if (dim) dim->SetState(IDim::State::Clear);
        co_return;
    }
    if (dim) dim->SetState(IDim::State::Dark);
    if (loadingUi) loadingUi->StartLoading();
    worldMaster->awaitingDim = true;
    saves->MaybeSaveAndUnloadCurrent();
    co_yield false;

    while (saves->IsMetaSaveLoading(*metaSave)) co_yield false;
    if (!saves->LoadSave(*metaSave)) {
        SlotCouldNotBeRead();
        co_return;
    }
    StartFinishLoading(false);
}

// An unreadable slot is not made current and the world keeps what it shows, so no later autosave
// can write an empty build over the file. The player is told and gets the save menu back.
void UiMaster::SlotCouldNotBeRead() {
    engine::Log::Warning("LoadMetaSave: the save could not be read");
    onMessage.Invoke("Menu/Messages/SaveNotReadable", messageColorWarning);
    if (loadingUi) loadingUi->StopLoadingNow();
    worldMaster->awaitingDim = false;
    if (dim) dim->SetState(IDim::State::Clear);
    if (saveMenu) saveMenu->OpenWithoutRefresh();
}

engine::Routine UiMaster::StartNewRoutine() {
    if (!worldMaster) co_return;
    if (saveMenu) saveMenu->Close();
    if (sideMenu) sideMenu->Close();
    if (dim) dim->SetState(IDim::State::Dark);
    if (loadingUi) loadingUi->StartLoading();
    worldMaster->awaitingDim = true;
    if (worldMaster->saveSystem) worldMaster->saveSystem->MaybeSaveAndUnloadCurrent();
    co_yield false;

    worldMaster->New();
    worldMaster->Load(worldMaster->saveData);
    StartFinishLoading(true);
}

engine::Routine UiMaster::LoadStringRoutine() {
    if (!worldMaster) co_return;
    worldMaster->awaitingDim = true;
    if (saveMenu) saveMenu->Close();
    if (dim) dim->SetState(IDim::State::Dark);
    if (loadingUi) loadingUi->StartLoading();
    if (worldMaster->saveSystem) worldMaster->saveSystem->MaybeSaveAndUnloadCurrent();
    co_yield false;

    worldMaster->Load(worldMaster->saveData);
    StartFinishLoading(false);
}

engine::Routine UiMaster::FinishLoadingRoutine(bool playNewSound) {
    if (!worldMaster) co_return;
    while (dim && dim->awaitingDarkDim()) co_yield false;
    worldMaster->awaitingDim = false;

    while (worldMaster->shouldBeLoading()) co_yield false;
    if (loadingUi) loadingUi->StopLoading();

    while (loadingUi && loadingUi->isLoading()) co_yield false;
    if (dim) dim->SetState(IDim::State::Clear);
    worldMaster->isDimmed = false;
    if (saveMenu) saveMenu->SnapScrolls();
    if (IMenuMusic* music = playNewSound ? newGameMusic : loadGameMusic) music->StartPlaying();
    engine::Log::Info("Loading finished");
}

}  // namespace Kestrow
