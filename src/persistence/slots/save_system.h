#pragma once
// The save system: the player's builds as save slots and the settings record, all files of the
// platform storage container "storage". It boots in steps (settings file, last save, slot list,
// default build), refreshes the slot list against the container's files, reads, writes,
// duplicates and deletes slots, autosaves the current build and the settings when the orchestrator
// asks, and finishes every write before the program quits.
//
// A build is never lost to a failing disk: a write that fails keeps its slot as it was (state, on
// disk or not) with its record marked unsaved and tries again, and a slot that cannot be read is
// hidden and never written over. A settings file that exists but cannot be read is kept as it is.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "persistence/save_formats.h"
#include "platform/async_request.h"
#include "platform/storage.h"
#include "services/save/save_services.h"

namespace engine {
class GameObject;
}

namespace Kestrow {

class WorldMaster;

class SaveSystem : public engine::Component, public ISaveSystem {
public:
    // How long after a failed write the slot is written again.
    static constexpr float writeRetryDelay = 10.0f;
    // How long quitting waits for the writes under way, in real seconds.
    static constexpr double quitWaitSeconds = 10.0;

    WorldMaster* worldMaster = nullptr;
    // The pool's first child is the slot template, which is never handed out.
    engine::GameObject* metaSavePool = nullptr;
    engine::GameObject* metaSaveContainer = nullptr;
    // The container "storage" of the platform back end, unless told otherwise.
    std::function<std::shared_ptr<CorvaneStudios::CorvaneSDK::IStorageContainer>()> storage;
    // One step of the platform's request queue, to finish writes at quit without frames.
    std::function<void()> stepRequests;
    // The seed of each new file name's generator; the local date and time unless told.
    std::function<uint32_t()> nameSeed;

    SaveSystem();
    SaveSystem(const SaveSystem&) = delete;
    ~SaveSystem() override;

    // The save system's objects under parent: the hidden pool, whose first child is the slot
    // template, and the container of the slots shown.
    static SaveSystem& AddTo(engine::GameObject& parent);

    // --- Boot and refresh --------------------------------------------------------------------

    void ResetBoot() override;
    bool IterateBoot(const KeepGoingTest& keepGoing) override;
    BootState bootState() const override { return boot; }
    bool IterateRefresh(const KeepGoingTest& keepGoing) override;
    State refreshState() const override { return refresh; }
    bool refreshWaiting() const override;
    void StartRefreshSaves() override;

    // --- Slots ---------------------------------------------------------------------------------

    MetaSave& GetNewMetaSave(MetaSave::State state, const std::string& path);
    void ChangeState(MetaSave& metaSave, MetaSave::State state);
    int GetMetaSaveCount() const override;
    MetaSave* GetMetaSave(int index) const override;
    void SetSiblingIndex(MetaSave& metaSave, int index);
    int validMetaSaveCount() const override { return validCount; }
    int totalSaveGameCount() const override { return totalCount; }
    int activeRequestsCounter() const override { return activeRequests; }

    void LoadMetaSaveFromDisk(MetaSave& metaSave);
    bool SaveMetaSaveToDisk(MetaSave& metaSave, bool setAsLastSave) override;
    bool IsMetaSaveLoading(MetaSave& metaSave) override;

    bool LoadSave(MetaSave& metaSave) override;
    void SetCurrentMetaSave(MetaSave* metaSave);
    MetaSave* currentMetaSave() override { return current; }
    MetaSave& GetAndMaybeCreateCurrent();
    bool PopulateSaveData(MetaSave& metaSave);
    bool MaybeUpdateTexture(MetaSave& metaSave);

    bool MaybeSaveCurrent() override;
    void MaybeSaveAndUnloadCurrent() override;
    void OnSaveMenuOpen() override;
    void DuplicateSave(MetaSave& oldMetaSave) override;
    bool DeleteMetaSaveFromDisk(MetaSave& metaSave, bool& wasCurrent) override;

    // --- Settings ------------------------------------------------------------------------------

    SettingsData& settingsData() override { return settings; }
    void SetSettingsDirty() override;
    bool MaybeSaveSettings(float margin) override;
    void SaveSettings();
    void MaybeUpdateOldSettings();
    // False once the settings file on disk could not be read: it is kept, so nothing is written
    // over it in this run.
    bool settingsWritable() const { return !settingsFileKept; }

    // --- Quitting ------------------------------------------------------------------------------

    engine::Routine SaveAndQuit(std::function<void()> callback) override;
    // Writes, deletes and new files that are still under way, and slots whose record is not on
    // disk yet.
    bool HasPendingWrites() const;
    // Waits without frames, stepping the requests itself, until nothing is pending or maxSeconds
    // of real time have passed; false (logged) when something was still pending.
    bool FinishWritesNow(double maxSeconds);

    engine::Event<MetaSave&>& onNewMetaSave() override { return newMetaSave; }
    engine::Event<int>& onTotalSaveGameCountUpdate() override { return totalCountUpdate; }
    engine::Event<int, int>& onSaveRequestCountChange() override { return requestCountChange; }

protected:
    void Update() override;
    void OnApplicationQuit() override;

private:
    struct Naming;

    std::shared_ptr<CorvaneStudios::CorvaneSDK::IStorageContainer> Container();
    float Now() const;
    void ChangeRequestCount(int delta);
    bool WorldLoading() const;
    // The write itself, under the slot's path.
    void Write(MetaSave& metaSave, bool newFile, bool setAsLastSave);
    void OnWritten(MetaSave& metaSave, uint32_t generation, bool newFile, bool setAsLastSave, bool succeeded,
                   const std::string& error);
    void OnRead(MetaSave& metaSave, uint32_t generation);
    // Starts naming a slot that has no file yet; the name is tried once per frame.
    void StartNaming(MetaSave& metaSave, bool setAsLastSave);
    bool IsNaming(const MetaSave& metaSave) const;
    bool NameInUse(const std::string& name) const;
    void StepNamings();
    // Writes again what a failed write left unsaved; all at once when quitting.
    void RetryUnsaved(bool now);
    // Saves the build and the settings for quitting.
    void BeginQuitSaves();
    // One look while quitting: settings changed by a finished write go out again; true while
    // anything is still being written.
    bool StepQuitSaves();
    void MakeDefaultBuild();
    void ReadSettingsBytes(const CorvaneStudios::CorvaneSDK::Bytes& bytes);
    void Log(const std::string& text) const;

    BootState boot = BootState::MoveAllCurrentToPool;
    State refresh = State::DoNothing;
    SettingsData settings = SettingsData::NewForFirstRun();
    float settingsChangeTime = 0.0f;
    float settingsSaveTime = 0.0f;
    float settingsStartChangeTime = 0.0f;
    bool settingsPending = false;  // changed since the last write
    bool settingsFileKept = false;
    bool settingsKeptLogged = false;
    MetaSave* current = nullptr;
    std::vector<std::string> fileList;
    bool listingFailed = false;  // the last listing could not be made: no slot counts as gone
    float startRefreshTime = 0.0f;
    int index = 0;
    int count = 0;
    int validCount = 0;
    int totalCount = 0;
    int activeRequests = 0;

    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequestT<std::vector<std::string>>> listRequest;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequestT<CorvaneStudios::CorvaneSDK::Bytes>> byteRequest;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequestT<bool>> boolRequest;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequest> saveSettingsRequest;
    std::vector<std::unique_ptr<Naming>> namings;

    engine::Event<MetaSave&> newMetaSave;
    engine::Event<int> totalCountUpdate;
    engine::Event<int, int> requestCountChange;
    // Set while the object lives; request handlers that outlive it check it first.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace Kestrow
