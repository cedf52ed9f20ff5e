#pragma once
// What the world asks of persistence: the save system (slots, settings, boot), the share code and
// the thumbnail camera. The records themselves (SaveData, SettingsData) are the formats' own.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/game_object.h"
#include "engine/render/texture.h"
#include "engine/routines.h"
#include "persistence/save_data.h"
#include "persistence/settings_data.h"
#include "platform/async_request.h"
#include "platform/file_io.h"

namespace Kestrow::Ui {
class ObjExporter;  // held by the orchestrator only
}

namespace Kestrow {

class ISaveSystem;

// One save slot: a component on a pooled scene object that the save system owns. Visible slots
// are the children of the save system's container in display order; idle ones wait in its pool.
class MetaSave : public engine::Component {
public:
    // Always exactly one of these.
    enum class State : int32_t {
        Unclear = 1,
        NeedsUpdating = 2,
        UpToDate = 4,
        NotYetSaved = 8,
        NewFromDuplicate = 16,
        FailedToLoad = 32,
        DidNotExistOnDisk = 64,
        Deleted = 128,
        ReturnedToPool = 256,
    };
    static constexpr int32_t BrokenMask = 480;
    static constexpr int32_t InvisibleMask = 483;
    static constexpr int32_t ShouldBeInPoolMask = 448;
    static constexpr int textureSize = 512;

    MetaSave() : identity(nextIdentity++) {}
    // A copy of the template is a new slot: it takes none of the template's record, texture or
    // requests.
    MetaSave(const MetaSave& other) : engine::Component(other), identity(nextIdentity++) {}

    std::string path;      // the file in the container, or "no path" before the first write
    std::string fileName;  // the last component of path
    bool isBin = false;    // path ends with ".binplenq"
    bool isXml() const { return !isBin; }
    std::shared_ptr<engine::Texture2D> texture;  // the decoded thumbnail
    int64_t lastFileWriteTime = 0;               // sort key: UTC ticks of the record's last save
    SaveData saveData;
    // Unscaled seconds; -1: never.
    float lastDiskSyncTime = -1.0f;
    float lastTextureLoadTime = -1.0f;
    float lastSaveDataTime = -1.0f;
    bool existsOnDisk = false;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequestT<CorvaneStudios::CorvaneSDK::Bytes>> loadRequest;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequest> saveRequest;
    bool isLoading() const { return loadRequest && !loadRequest->IsCompleted(); }
    bool isSaving() const { return saveRequest && !saveRequest->IsCompleted(); }

    // The record holds what is not on disk yet: a write that failed, or changes made while a
    // write was under way. The save system writes it again; it is never counted up to date.
    bool unsavedChanges = false;
    float lastWriteFailTime = -1.0f;

    engine::Event<> onStateChange;
    engine::Event<int> onIndexChange;  // the new display position
    State state = State::Unclear;

    bool isBroken() const { return (static_cast<int32_t>(state) & BrokenMask) != 0; }
    bool shouldBeVisible() const { return (static_cast<int32_t>(state) & InvisibleMask) == 0; }
    bool shouldBeInPool() const { return (static_cast<int32_t>(state) & ShouldBeInPoolMask) != 0; }

    // Display order: slots that are not broken first, then the newest save first, then the slot
    // made first (the order is total).
    int CompareTo(const MetaSave& other) const {
        if (isBroken() != other.isBroken()) return isBroken() ? 1 : -1;
        if (lastFileWriteTime != other.lastFileWriteTime) return lastFileWriteTime > other.lastFileWriteTime ? -1 : 1;
        if (identity != other.identity) return identity < other.identity ? -1 : 1;
        return 0;
    }

    // Writes the slot through the save system among its parents (not as the last save).
    void SaveThis();

    uint64_t instanceId() const { return identity; }
    // Raised every time the pool hands the slot out again, so that the answer to a request made
    // for its previous use is not taken for this one.
    uint32_t generation = 0;

private:
    static inline uint64_t nextIdentity = 1;
    uint64_t identity;
};

// The asset holding the default build that a first run starts from.
struct SaveDataScripableObject {
    SaveData saveData;
};

class ISaveCamera {
public:
    virtual ~ISaveCamera() = default;
    // Renders the build's thumbnail into the record as JPEG bytes.
    virtual void Save(SaveData& saveData) = 0;
};

class ITextSaveSystem {
public:
    virtual ~ITextSaveSystem() = default;
    virtual std::string SaveToString(const std::vector<SaveData::C>& corners,
                                     const std::vector<SaveData::V>& voxels) = 0;
    // False when the text is not a valid code; the lists may then hold part of it, so callers
    // parse into lists of their own and keep them only on success.
    virtual bool LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                                std::vector<SaveData::V>& voxels) = 0;
};

class ISaveSystem {
public:
    using KeepGoingTest = std::function<bool()>;

    enum class BootState : int32_t {
        MoveAllCurrentToPool = 0,
        BeginLoadSettings = 1,
        LoadSettingsBytes = 2,
        CreateNewSettings = 3,
        TryLoadLastSave = 4,
        IterateLastMetaSave = 5,
        LoadSaveList = 6,
        IterateAllSaves = 7,
        ValidLastSave = 8,  // currentMetaSave holds the last save, loaded
        NoValidLastSave = 9,
        NewFromDefaultSave = 10,  // the default build copied into a new slot, loaded, marked changed
    };

    // The refresh of the slot list against the container's files; the save menu waits for Done.
    enum class State : int32_t {
        DoNothing = 0,
        BeginRefreshSaves = 1,
        ListFiles = 2,
        ProcessStrings = 3,
        CheckExistingMetaSaves = 4,
        CreateNewMetaFiles = 5,
        ProcessAllMetaFiles = 6,
        Done = 7,
    };
    // There is no slot limit.
    static constexpr int32_t maxSaveGameCount = std::numeric_limits<int32_t>::max();

    virtual ~ISaveSystem() = default;

    virtual SettingsData& settingsData() = 0;
    // Records that the settings changed (their change time, and the first-change time).
    virtual void SetSettingsDirty() = 0;
    // Writes the settings file when the first unsaved change is more than margin seconds old.
    virtual bool MaybeSaveSettings(float margin) = 0;
    // With WorldMaster::anyChange set: fills the current slot (WorldMaster::PopulateSaveData),
    // writes it, refreshes its thumbnail, clears anyChange. When PopulateSaveData says the record
    // could not be filled, nothing is written and anyChange stays. A write that later fails must
    // mark the world changed again, so that the next autosave retries it.
    virtual bool MaybeSaveCurrent() = 0;
    // One step of the slot list refresh; true while more remains.
    virtual bool IterateRefresh(const KeepGoingTest& keepGoing) = 0;

    virtual void ResetBoot() = 0;
    // One step of the save boot; true while steps remain. Ends in ValidLastSave, NoValidLastSave
    // or NewFromDefaultSave.
    virtual bool IterateBoot(const KeepGoingTest& keepGoing) = 0;
    virtual BootState bootState() const = 0;
    virtual MetaSave* currentMetaSave() = 0;

    // Makes the slot current (saving and unloading the one before), logs "Loading: " + path and
    // hands its record to WorldMaster::Load.
    virtual bool LoadSave(MetaSave& metaSave) = 0;
    virtual void MaybeSaveAndUnloadCurrent() = 0;
    virtual bool IsMetaSaveLoading(MetaSave& metaSave) = 0;

    // --- What the save menu and the side menu call ---------------------------------------------

    virtual State refreshState() const = 0;
    // The refresh waits for the disk: stepping it again before the next frame changes nothing.
    virtual bool refreshWaiting() const { return false; }
    // Restarts a refresh that is under way (or done) at its beginning.
    virtual void StartRefreshSaves() = 0;
    // The slots in display order (hidden ones included) and their counts.
    virtual int GetMetaSaveCount() const = 0;
    virtual MetaSave* GetMetaSave(int index) const = 0;
    virtual int validMetaSaveCount() const = 0;     // slots shown
    virtual int totalSaveGameCount() const = 0;     // slot files in the container
    virtual int activeRequestsCounter() const = 0;  // writes and deletes under way
    // Fills the current build's slot (making it when the world changed) and puts it first.
    virtual void OnSaveMenuOpen() = 0;
    // A copy of the slot, written as a new file, shown just after it.
    virtual void DuplicateSave(MetaSave& oldMetaSave) = 0;
    // False (logged) for a slot without a file. Deleting the current build leaves a new random
    // world on screen (wasCurrent).
    virtual bool DeleteMetaSaveFromDisk(MetaSave& metaSave, bool& wasCurrent) = 0;
    // False (logged) while the slot is being read or written; true once a write or the naming of
    // a new file has started.
    virtual bool SaveMetaSaveToDisk(MetaSave& metaSave, bool setAsLastSave) = 0;
    // A routine for the caller to run once per frame: saves the build and the settings, waits
    // (bounded) until every write has finished, then calls back.
    virtual engine::Routine SaveAndQuit(std::function<void()> callback) = 0;

    virtual engine::Event<MetaSave&>& onNewMetaSave() = 0;            // a slot object was made
    virtual engine::Event<int>& onTotalSaveGameCountUpdate() = 0;     // the count of slot files
    virtual engine::Event<int, int>& onSaveRequestCountChange() = 0;  // (old, new) writes under way
};

inline void MetaSave::SaveThis() {
    if (ISaveSystem* saves = gameObject().GetComponentInParent<ISaveSystem>(true))
        saves->SaveMetaSaveToDisk(*this, false);
}

}  // namespace Kestrow
