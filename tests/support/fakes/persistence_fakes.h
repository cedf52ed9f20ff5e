/*
 * Keeps saves in memory and moves them between slots and the world without touching a disk.
 * IterateBoot counts down its script, then reports the chosen outcome and, for two of the
 * outcomes, picks the current slot. LoadSave first saves and drops the old slot, then passes the
 * new record to the master's Load; MaybeSaveCurrent goes the other way and has the master fill the
 * current slot's record. Both directions need the master pointer, and saving also needs its
 * anyChange flag.
 */
#pragma once
// Recording stand-ins for the save system, the share code and the thumbnail camera.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "services/save/save_services.h"
#include "tests/support/fakes/call_log.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Fakes {

// Every save gets the same picture: by default only a JPEG's start and end markers.
class FakeSaveCamera : public ISaveCamera, public Recorder {
public:
    std::vector<uint8_t> picture{0xFF, 0xD8, 0xFF, 0xD9};
    void Save(SaveData& saveData) override {
        Record("SaveCamera.Save");
        saveData.bigJpg = picture;
    }
};

// A readable stand-in code: "C x y count ... V t h ...". Anything else does not parse.
class FakeTextSaveSystem : public ITextSaveSystem, public Recorder {
public:
    std::string SaveToString(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels) override {
        Record("TextSaveSystem.SaveToString");
        // One corner at (2, -1) with count 2 and voxels (3, 0) and (3, 1) gives "C 2 -1 2 V 3 0 V
        // 3 1 ". The trailing space does no harm, because the reader skips white space.
        std::ostringstream out;
        for (const SaveData::C& c : corners) out << "C " << c.x << ' ' << c.y << ' ' << c.count << ' ';
        // The int casts print numbers; a uint8_t would be streamed as a character.
        for (const SaveData::V& v : voxels) out << "V " << int(v.t) << ' ' << int(v.h) << ' ';
        return out.str();
    }
    bool LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                        std::vector<SaveData::V>& voxels) override {
        // Parsed entries are appended to both lists, so a caller that wants only this build passes
        // empty ones.
        Record("TextSaveSystem.LoadFromString");
        std::istringstream in{std::string(saveString)};
        std::string tag;
        // Stays false for empty or blank text. An empty build is written as "", so it does not
        // load back.
        bool any = false;
        while (in >> tag) {
            any = true;
            if (tag == "C") {
                SaveData::C c;
                if (!(in >> c.x >> c.y >> c.count)) return false;
                corners.push_back(c);
            } else if (tag == "V") {
                int t = 0, h = 0;
                // Read as int and checked before narrowing, so "V 256 0" is refused instead of
                // wrapping to type 0.
                if (!(in >> t >> h) || t < 0 || t > 255 || h < 0 || h > 255) return false;
                voxels.push_back({static_cast<uint8_t>(t), static_cast<uint8_t>(h)});
            } else {
                // Half-parsed lists are left behind on purpose: callers must not trust them.
                return false;
            }
        }
        return any;
    }
};

// What the save menu and the side menu call of a save system, at rest: no slots, nothing under
// way, and quitting calls back at once. The world never calls these.
template <class Base>
class SaveMenuCallsAtRest : public Base {
public:
    ISaveSystem::State refreshState() const override { return ISaveSystem::State::Done; }
    void StartRefreshSaves() override {}
    int GetMetaSaveCount() const override { return 0; }
    MetaSave* GetMetaSave(int) const override { return nullptr; }
    int validMetaSaveCount() const override { return 0; }
    int totalSaveGameCount() const override { return 0; }
    int activeRequestsCounter() const override { return 0; }
    void OnSaveMenuOpen() override {}
    void DuplicateSave(MetaSave&) override {}
    bool DeleteMetaSaveFromDisk(MetaSave&, bool& wasCurrent) override {
        // The out parameter is written even though nothing is deleted, so the caller never reads
        // an unset value.
        wasCurrent = false;
        return false;
    }
    bool SaveMetaSaveToDisk(MetaSave&, bool) override { return false; }
    engine::Routine SaveAndQuit(std::function<void()> callback) override {
        // The callback is taken by value, so the coroutine frame owns it while the body runs. An
        // empty one is skipped.
        if (callback) callback();
        co_return;
    }
    engine::Event<MetaSave&>& onNewMetaSave() override { return newMetaSave; }
    engine::Event<int>& onTotalSaveGameCountUpdate() override { return totalCount; }
    engine::Event<int, int>& onSaveRequestCountChange() override { return requestCount; }

private:
    engine::Event<MetaSave&> newMetaSave;
    engine::Event<int> totalCount;
    engine::Event<int, int> requestCount;
};

// The save boot scripted to end in one outcome; autosave as the real one: only with anyChange.
class FakeSaveSystem : public SaveMenuCallsAtRest<ISaveSystem>, public Recorder {
public:
    WorldMaster* master = nullptr;
    SettingsData settings = SettingsData::NewForFirstRun();
    // IterateBoot answers true twice and finishes on the third call.
    Repeat boot{2};
    Repeat refresh;
    BootState state = BootState::MoveAllCurrentToPool;
    // The outcome a finished boot reports. NewFromDefaultSave keeps the default build.
    BootState outcome = BootState::NewFromDefaultSave;
    // Held by pointer so that a MetaSave keeps its address when the vector grows; current and
    // lastSave point at these objects.
    std::vector<std::unique_ptr<MetaSave>> slots;
    MetaSave* current = nullptr;
    MetaSave* lastSave = nullptr;  // what ValidLastSave finds
    int writes = 0;
    int settingsWrites = 0;
    bool settingsDirty = false;
    bool failFill = false;  // PopulateSaveData said no

    MetaSave& NewSlot() {
        slots.push_back(std::make_unique<MetaSave>());
        return *slots.back();
    }

    SettingsData& settingsData() override { return settings; }
    void SetSettingsDirty() override {
        Record("SaveSystem.SetSettingsDirty");
        settingsDirty = true;
    }
    bool MaybeSaveSettings(float margin) override {
        Record("SaveSystem.MaybeSaveSettings");
        // One dirty mark gives one write: a second call returns false until SetSettingsDirty is
        // called again.
        if (!settingsDirty) return false;
        settingsDirty = false;
        settingsWrites++;
        return true;
    }
    bool MaybeSaveCurrent() override {
        Record("SaveSystem.MaybeSaveCurrent");
        if (!master || !master->anyChange) return false;
        if (!current) current = &NewSlot();
        // A refusal leaves anyChange set, so the next call tries again with the same slot.
        // failFill then stays true, even after a later success.
        if (!master->PopulateSaveData(current->saveData, current)) {
            failFill = true;
            return false;
        }
        writes++;
        master->anyChange = false;
        return true;
    }
    bool IterateRefresh(const KeepGoingTest& keepGoing) override {
        Record("SaveSystem.IterateRefresh");
        return refresh.Next();
    }
    void ResetBoot() override {
        Record("SaveSystem.ResetBoot");
        // slots and lastSave are kept, so a later boot can still find the earlier save.
        current = nullptr;
        state = BootState::MoveAllCurrentToPool;
    }
    bool IterateBoot(const KeepGoingTest& keepGoing) override {
        Record("SaveSystem.IterateBoot");
        if (boot.Next()) return true;
        state = outcome;
        // Other outcomes change only the state and leave current alone.
        if (outcome == BootState::ValidLastSave) {
            if (!lastSave) lastSave = &NewSlot();
            current = lastSave;
        } else if (outcome == BootState::NewFromDefaultSave && master) {
            MetaSave& slot = NewSlot();
            // The copy comes before LoadSave, which passes this record to the master; later it
            // would load an empty slot.
            if (master->defaultSaveData) slot.saveData.CopyFrom(master->defaultSaveData->saveData);
            LoadSave(slot);
            master->SetDirty();
        }
        return false;
    }
    BootState bootState() const override { return state; }
    MetaSave* currentMetaSave() override { return current; }
    bool LoadSave(MetaSave& metaSave) override {
        Record("SaveSystem.LoadSave");
        // Loading the slot that is already current is refused before anything is saved, unloaded
        // or passed to the master.
        if (&metaSave == current) return false;
        // Runs while current is still the old slot, since MaybeSaveCurrent writes there. Switching
        // first would put the old build into the slot about to be loaded.
        MaybeSaveAndUnloadCurrent();
        current = &metaSave;
        if (master) master->Load(metaSave.saveData);
        return true;
    }
    void MaybeSaveAndUnloadCurrent() override {
        Record("SaveSystem.MaybeSaveAndUnloadCurrent");
        MaybeSaveCurrent();
        // The slot is dropped even when there was nothing to save or the save failed.
        current = nullptr;
    }
    bool IsMetaSaveLoading(MetaSave& metaSave) override {
        Record("SaveSystem.IsMetaSaveLoading");
        return false;
    }
};

}  // namespace Kestrow::Fakes
