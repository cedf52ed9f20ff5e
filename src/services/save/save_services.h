#pragma once
// What the world asks of persistence: the save system (slots, settings, boot), the share code and
// the thumbnail camera. The records themselves (SaveData, SettingsData) are the formats' own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/save_data.h"
#include "persistence/settings_data.h"

namespace Kestrow {

class ObjExporter;  // held by the orchestrator only

// One save slot; the save system owns them.
class MetaSave {
public:
    virtual ~MetaSave() = default;
    SaveData saveData;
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
    virtual std::string SaveToString(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels) = 0;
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
        ValidLastSave = 8,       // currentMetaSave holds the last save, loaded
        NoValidLastSave = 9,
        NewFromDefaultSave = 10,  // the default build copied into a new slot, loaded, marked changed
    };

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
};

}  // namespace Kestrow
