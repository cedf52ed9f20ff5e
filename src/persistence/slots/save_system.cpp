/*
 * Keeps the saved builds of a storage container as pooled slot objects and reads, names, writes,
 * copies and deletes them, along with the settings file. IterateBoot and IterateRefresh take one
 * small step per call, so a caller can spread them over frames. Edits pass from the world into the
 * current slot's record and on through SaveMetaSaveToDisk to Write, after a name search when the
 * slot has no file. Requests end in handlers that may run at once or frames later, so slot
 * handlers compare generations first. Update advances name searches and repeats failed writes;
 * quitting drives the same steps against a deadline.
 */
#include "persistence/slots/save_system.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/game_object.h"
#include "engine/image/image.h"
#include "engine/log.h"
#include "engine/time.h"
#include "platform/platform.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

namespace sdk = CorvaneStudios::CorvaneSDK;

namespace {

using Bytes = sdk::Bytes;

constexpr const char* noStorage = "No storage container \"storage\" is available";

// Calls fn once the request has completed (at once when it already has).
template <class R>
void WhenDone(const std::shared_ptr<R>& request, std::function<void()> fn) {
    // fn may run inside this call, so whatever it reads must be set up beforehand. It may also
    // empty the caller's pointer that request refers to, as OnRead does with slot.loadRequest, so
    // request is not used after fn.
    if (request->IsCompleted()) {
        fn();
        return;
    }
    request->OnComplete(std::move(fn));
}

bool Succeeded(const sdk::IAsyncRequest& request) { return request.State() == sdk::AsyncRequestState::Success; }

std::string ErrorOf(const sdk::IAsyncRequest& request) {
    const sdk::RequestError* error = request.Error();
    return error ? error->message : std::string("no reason given");
}

// A file that is not there, as opposed to one that could not be read.
bool NotFound(const sdk::IAsyncRequest& request) {
    const sdk::RequestError* error = request.Error();
    return error && error->kind == sdk::RequestErrorKind::NotFound;
}

// Takes both kinds of separator: "a/b\\c" gives "c", and a path that ends in a separator gives an
// empty name.
std::string LastComponent(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

const char* StateName(MetaSave::State state) {
    switch (state) {
    case MetaSave::State::Unclear: return "Unclear";
    case MetaSave::State::NeedsUpdating: return "NeedsUpdating";
    case MetaSave::State::UpToDate: return "UpToDate";
    case MetaSave::State::NotYetSaved: return "NotYetSaved";
    case MetaSave::State::NewFromDuplicate: return "NewFromDuplicate";
    case MetaSave::State::FailedToLoad: return "FailedToLoad";
    case MetaSave::State::DidNotExistOnDisk: return "DidNotExistOnDisk";
    case MetaSave::State::Deleted: return "Deleted";
    case MetaSave::State::ReturnedToPool: return "ReturnedToPool";
    }
    return "?";
}

}  // namespace

// A slot without a file being given a free name: one candidate per frame, asked of the container.
struct SaveSystem::Naming {
    MetaSave* slot = nullptr;
    // The slot's generation when the search began; a different value later means that the object
    // now serves another save.
    uint32_t generation = 0;
    bool setAsLastSave = false;
    // Empty until the first step, which seeds it. It is kept between steps so that a taken name is
    // followed by the next in the sequence.
    std::optional<SlotNameGenerator> names;
    std::string candidate;
    std::shared_ptr<sdk::IAsyncRequestT<bool>> exists;
};

SaveSystem::SaveSystem() { WantCallbacks(kUpdate); }

// Completion handlers hold alive weakly and return once it has expired, so a request that outlives
// this object does not reach into it.
SaveSystem::~SaveSystem() { *alive = false; }

SaveSystem& SaveSystem::AddTo(engine::GameObject& parent) {
    engine::GameObject& object = engine::GameObject::Create("SaveSystem", &parent.transform());
    SaveSystem& saves = object.AddComponent<SaveSystem>();
    engine::GameObject& pool = engine::GameObject::Create("MetaSavePool", &object.transform());
    pool.SetActive(false);
    // This first child of the pool is the template that GetNewMetaSave clones. It stays at index 0
    // and is not handed out itself.
    engine::GameObject::Create("MetaSave", &pool.transform()).AddComponent<MetaSave>();
    saves.metaSavePool = &pool;
    saves.metaSaveContainer = &engine::GameObject::Create("MetaSaves", &object.transform());
    return saves;
}

std::shared_ptr<sdk::IStorageContainer> SaveSystem::Container() {
    // A storage function that has been set takes the place of the platform's backend. The result
    // may be null; callers then use a NoopAsyncRequest built with the noStorage text, so that the
    // rest of their steps need no separate path.
    if (storage) return storage();
    sdk::IPlatformSDK* backend = sdk::Platform::SDK();
    return backend ? backend->Storage(sdk::ContainerID(std::string(SaveFiles::container))) : nullptr;
}

float SaveSystem::Now() const { return static_cast<float>(engine::Time::unscaledTime()); }

void SaveSystem::ChangeRequestCount(int delta) {
    const int old = activeRequests;
    // The count covers writes, deletes and settings saves, but not reads. Each increase is matched
    // by one decrease in the request's completion handler.
    activeRequests += delta;
    requestCountChange.Invoke(old, activeRequests);
}

bool SaveSystem::WorldLoading() const { return worldMaster && worldMaster->shouldBeLoading(); }

void SaveSystem::Log(const std::string& text) const { engine::Log::Info("SaveSystem: " + text); }

// --- Slot objects --------------------------------------------------------------------------------

int SaveSystem::GetMetaSaveCount() const { return metaSaveContainer ? metaSaveContainer->transform().childCount() : 0; }

MetaSave* SaveSystem::GetMetaSave(int i) const {
    // Returns null for an index outside the container, which lets the refresh steps use it as
    // their end test.
    if (!metaSaveContainer || i < 0 || i >= GetMetaSaveCount()) return nullptr;
    return metaSaveContainer->transform().GetChild(i).gameObject().GetComponent<MetaSave>();
}

MetaSave& SaveSystem::GetNewMetaSave(MetaSave::State state, const std::string& path) {
    engine::Transform& pool = metaSavePool->transform();
    MetaSave* slot = nullptr;
    // A count of 1 means that only the template is left, so a new object is cloned from it and
    // given a texture of its own. A reused slot keeps its object and texture and has its record
    // and bookkeeping reset instead.
    if (pool.childCount() <= 1) {
        const MetaSave* slotTemplate = pool.GetChild(0).gameObject().GetComponent<MetaSave>();
        slot = engine::Instantiate(*slotTemplate, &metaSaveContainer->transform());
        slot->texture = std::make_shared<engine::Texture2D>(MetaSave::textureSize, MetaSave::textureSize);
        slot->texture->name = "SaveThumbnail";
        newMetaSave.Invoke(*slot);
    } else {
        slot = pool.GetChild(pool.childCount() - 1).gameObject().GetComponent<MetaSave>();
        if (!slot->shouldBeInPool())
            engine::Log::Error(std::string("MetaSave is not in the pool: ") + StateName(slot->state));
        // Makes handlers from the slot's earlier use harmless: a read begun at generation 4 that
        // ends after the slot has become generation 5 is dropped by OnRead.
        slot->generation++;
        slot->lastFileWriteTime = 0;
        slot->existsOnDisk = false;
        // The value -1 lies before any time the clock gives, so a new record or thumbnail counts
        // as newer than what the slot had.
        slot->lastDiskSyncTime = slot->lastTextureLoadTime = slot->lastSaveDataTime = -1.0f;
        slot->path.clear();
        slot->fileName.clear();
        slot->saveData = SaveData();
        slot->unsavedChanges = false;
        slot->lastWriteFailTime = -1.0f;
        slot->loadRequest.reset();
        slot->saveRequest.reset();
    }
    slot->isBin = SaveFiles::IsBinary(path);
    slot->path = path;
    slot->fileName = LastComponent(path);
    slot->transform().SetParent(&metaSaveContainer->transform(), false);
    slot->transform().SetAsLastSibling();
    // The state comes last, so that listeners to onStateChange find the path, the file name and
    // the parent already in place.
    ChangeState(*slot, state);
    return *slot;
}

// State changes go through here so that validCount, the object's active flag and its parent stay
// in step with the state. Visibility is compared before and after, so entering the same state
// twice does not count the slot twice. Listeners run before a newly broken slot's record is
// cleared and before a pooled slot is moved.
void SaveSystem::ChangeState(MetaSave& slot, MetaSave::State state) {
    const bool wasVisible = slot.shouldBeVisible();
    const bool wasBroken = slot.isBroken();
    slot.state = state;
    slot.onStateChange.Invoke();
    if (!wasBroken && slot.isBroken()) slot.saveData.Clear();
    const bool visible = slot.shouldBeVisible();
    slot.gameObject().SetActive(visible);
    if (visible != wasVisible) validCount += visible ? 1 : -1;
    if (slot.shouldBeInPool()) {
        // A pooled slot must not stay the current build, since its object may soon be handed out
        // for another save.
        if (&slot == current) current = nullptr;
        slot.unsavedChanges = false;
        slot.transform().SetParent(&metaSavePool->transform(), false);
    }
}

void SaveSystem::SetSiblingIndex(MetaSave& slot, int i) {
    // A negative index is the complement of an insertion place, as a binary search returns it when
    // nothing equal is found: -4 becomes 3.
    if (i < 0) i = ~i;
    slot.transform().SetSiblingIndex(i);
    slot.onIndexChange.Invoke(i);
}

// --- Boot ----------------------------------------------------------------------------------------

void SaveSystem::ResetBoot() {
    // The slots themselves are left in the container; the first boot state moves them out, one per
    // call.
    current = nullptr;
    index = 0;
    boot = BootState::MoveAllCurrentToPool;
    refresh = State::DoNothing;
}

// Takes one step of the boot and returns true while more remains. The settings come first, then
// the last save if they name one that can be read, then the list of files. With a valid last save
// the boot ends early and leaves the list to later refresh steps; otherwise it reads all slots, or
// makes the default build when the list is empty.
bool SaveSystem::IterateBoot(const KeepGoingTest&) {
    switch (boot) {
    case BootState::MoveAllCurrentToPool:
        if (GetMetaSaveCount() > 0) {
            // Takes the last child, which leaves the container in ChangeState, so repeated calls
            // count the container down to 0.
            ChangeState(*GetMetaSave(GetMetaSaveCount() - 1), MetaSave::State::ReturnedToPool);
            return true;
        }
        boot = BootState::BeginLoadSettings;
        return true;

    case BootState::BeginLoadSettings: {
        // An empty pointer means that the question has not been asked yet. Later calls find the
        // request and poll it, and it has to be reset before the state changes because
        // TryLoadLastSave uses the same member.
        if (!boolRequest) {
            settingsFileKept = false;
            settingsKeptLogged = false;
            auto container = Container();
            boolRequest = container ? container->FileExists(std::string(SaveFiles::settingsFile))
                                    : std::make_shared<sdk::Internal::NoopAsyncRequestT<bool>>(noStorage);
        }
        if (!boolRequest->IsCompleted()) return true;
        const bool failed = !Succeeded(*boolRequest);
        const bool exists = !failed && boolRequest->Result();
        if (failed) {
            // Whether a settings file is there cannot be told; whatever is there is left alone.
            settingsFileKept = true;
            engine::Log::Warning("SaveSystem: could not tell whether there is a settings file (" +
                                 ErrorOf(*boolRequest) + "); starting with new settings and leaving the file alone");
        }
        boolRequest.reset();
        boot = exists ? BootState::LoadSettingsBytes : BootState::CreateNewSettings;
        return true;
    }

    case BootState::LoadSettingsBytes: {
        if (!byteRequest) {
            auto container = Container();
            byteRequest = container ? container->LoadBytes(std::string(SaveFiles::settingsFile))
                                    : std::make_shared<sdk::Internal::NoopAsyncRequestT<Bytes>>(noStorage);
        }
        if (!byteRequest->IsCompleted()) return true;
        // Moved out of the member so that a later boot starts a read of its own.
        auto request = std::move(byteRequest);
        if (Succeeded(*request)) {
            SettingsLoad load = LoadSettings(request->TakeResult());
            if (load.decoded) {
                settings = std::move(load.data);
                for (const std::string& w : load.warnings) engine::Log::Warning("SaveSystem: settings file: " + w);
                // The settings are queued for writing even when nothing in them was out of date.
                SetSettingsDirty();
                MaybeUpdateOldSettings();
                boot = BootState::TryLoadLastSave;
                return true;
            }
            engine::Log::Warning("SaveSystem: the settings file is not a settings record (" + load.error +
                                 "); starting with new settings");
        } else if (NotFound(*request)) {
            engine::Log::Info("SaveSystem: the settings file went away; starting with new settings");
        } else {
            // The file is there but could not be read (no permission, a failing disk): it may
            // well hold good settings, so it is never written over in this run.
            settingsFileKept = true;
            engine::Log::Error("SaveSystem: the settings file could not be read (" + ErrorOf(*request) +
                               "); it is kept as it is and the settings are not saved in this run");
        }
        boot = BootState::CreateNewSettings;
        return true;
    }

    case BootState::CreateNewSettings:
        // New settings go straight to the list of files, passing over the step that looks for a
        // last save.
        settings = SettingsData::NewForFirstRun();
        boot = BootState::LoadSaveList;
        return true;

    case BootState::TryLoadLastSave: {
        if (!settings.lastSave || settings.lastSave->empty()) {
            boot = BootState::LoadSaveList;
            return true;
        }
        if (!boolRequest) {
            auto container = Container();
            boolRequest = container ? container->FileExists(*settings.lastSave)
                                    : std::make_shared<sdk::Internal::NoopAsyncRequestT<bool>>(noStorage);
        }
        if (!boolRequest->IsCompleted()) return true;
        // A question that failed counts as no here. The file can still turn up in the listing that
        // follows.
        const bool exists = Succeeded(*boolRequest) && boolRequest->Result();
        boolRequest.reset();
        if (exists) {
            // The slot becomes current before its read starts, because the read may complete
            // inside LoadMetaSaveFromDisk. Being current also keeps it in place when the refresh
            // compares slots with files.
            current = &GetNewMetaSave(MetaSave::State::NeedsUpdating, *settings.lastSave);
            LoadMetaSaveFromDisk(*current);
            boot = BootState::IterateLastMetaSave;
        } else {
            boot = BootState::LoadSaveList;
        }
        return true;
    }

    case BootState::IterateLastMetaSave:
        if (current && current->isLoading()) return true;
        // A read that failed leaves the slot in the container as broken but takes away its place
        // as current, so the boot goes on as if no last save had been named.
        if (!current || current->isBroken()) {
            current = nullptr;
            boot = BootState::LoadSaveList;
        } else {
            boot = BootState::ValidLastSave;
        }
        return true;

    case BootState::LoadSaveList:
        if (refresh == State::DoNothing) {
            refresh = State::BeginRefreshSaves;
            return true;
        }
        // Relies on the order of the State values: the refresh is stepped through listing and
        // filtering only, after which fileList holds nothing but slot paths. An empty list, also
        // after a failed listing, leads to the default build.
        if (refresh <= State::ProcessStrings) {
            IterateRefresh(nullptr);
            return true;
        }
        if (fileList.empty()) {
            MakeDefaultBuild();
        } else {
            boot = BootState::IterateAllSaves;
        }
        return true;

    case BootState::IterateAllSaves:
        if (!IterateRefresh(nullptr)) boot = BootState::NoValidLastSave;
        return true;

    case BootState::ValidLastSave:
    case BootState::NoValidLastSave:
        // After a valid last save the refresh has not begun, so it is started here for the calls
        // that follow the boot. After NoValidLastSave it already stands at Done and is left there.
        if (refresh == State::DoNothing) refresh = State::BeginRefreshSaves;
        return false;

    case BootState::NewFromDefaultSave: refresh = State::Done; return false;
    }
    return false;
}

// LoadSave makes the new slot current and hands its record to the world. The world is marked
// changed after that load, so the build counts as one still to be saved.
void SaveSystem::MakeDefaultBuild() {
    boot = BootState::NewFromDefaultSave;
    MetaSave& slot = GetNewMetaSave(MetaSave::State::NotYetSaved, std::string(SaveFiles::noPath));
    if (worldMaster && worldMaster->defaultSaveData) slot.saveData.CopyFrom(worldMaster->defaultSaveData->saveData);
    LoadSave(slot);
    if (worldMaster) worldMaster->SetDirty();
    // The state is the same as before; setting it again tells listeners about the slot now that
    // its record is filled.
    ChangeState(slot, MetaSave::State::NotYetSaved);
}

// --- Refresh -------------------------------------------------------------------------------------

void SaveSystem::StartRefreshSaves() {
    // Restarts a refresh that is past its beginning, finished ones included. DoNothing is left
    // alone, so a refresh is not started ahead of the boot, and a listing already under way is
    // used instead of being asked for again.
    if (refresh > State::BeginRefreshSaves) refresh = State::BeginRefreshSaves;
}

// Takes one step and returns true until Done. The file list is fetched, stripped of other files
// and matched against the slots; names left over get new slots, and the slots are then sorted. The
// members index and count are the cursor of the running step and change meaning between files and
// slots, so each step sets both before it hands over.
bool SaveSystem::IterateRefresh(const KeepGoingTest&) {
    switch (refresh) {
    case State::DoNothing: return true;

    case State::BeginRefreshSaves:
        // IsMetaSaveLoading compares each slot's last sync with this time to find those not read
        // since the refresh began.
        startRefreshTime = Now();
        refresh = State::ListFiles;
        return true;

    case State::ListFiles: {
        if (!listRequest) {
            auto container = Container();
            listRequest = container
                              ? container->ListFiles()
                              : std::make_shared<sdk::Internal::NoopAsyncRequestT<std::vector<std::string>>>(noStorage);
        }
        if (!listRequest->IsCompleted()) return true;
        // Remembered beyond this step because the emptied list would otherwise look as if every
        // file had been deleted.
        listingFailed = !Succeeded(*listRequest);
        if (listingFailed) {
            engine::Log::Warning("SaveSystem: the saves could not be listed (" + ErrorOf(*listRequest) +
                                 "); the slots stay as they are");
            fileList.clear();
        } else {
            fileList = listRequest->Result();
        }
        listRequest.reset();
        index = 0;
        count = static_cast<int>(fileList.size());
        totalCount = 0;
        refresh = State::ProcessStrings;
        return true;
    }

    case State::ProcessStrings:
        if (index < count) {
            if (SaveFiles::IsSlot(fileList[static_cast<size_t>(index)])) {
                index++;
                totalCount++;
            } else {
                // Erasing brings the next name under the cursor, so index stays. For three files
                // of which the middle one is no slot, index runs 0, 1, 1, 2 while count falls from
                // 3 to 2.
                fileList.erase(fileList.begin() + index);
                count--;
            }
            return true;
        }
        index = 0;
        count = GetMetaSaveCount();
        refresh = State::CheckExistingMetaSaves;
        return true;

    case State::CheckExistingMetaSaves: {
        MetaSave* slot = index < count ? GetMetaSave(index) : nullptr;
        if (slot) {
            const auto listed = std::find(fileList.begin(), fileList.end(), slot->path);
            const bool inList = listed != fileList.end();
            // Names matched to a slot leave the list, so what remains afterwards is exactly what
            // CreateNewMetaFiles has to add. Without this a file would get a second slot.
            if (inList) fileList.erase(listed);
            // A slot whose record is newer than its file (the build on screen, a write under way
            // or failed) keeps its record whatever the listing says.
            const bool keepRecord = slot == current || slot->unsavedChanges || slot->isSaving() || IsNaming(*slot);
            if (slot->state == MetaSave::State::NotYetSaved || inList || keepRecord || listingFailed) {
                if ((inList || slot->state == MetaSave::State::NotYetSaved) && !keepRecord && !slot->isLoading())
                    LoadMetaSaveFromDisk(*slot);
                index++;
            } else {
                // Its file is gone: the slot leaves the container, so the cursor stays.
                slot->lastFileWriteTime = 1;
                ChangeState(*slot, MetaSave::State::DidNotExistOnDisk);
                count--;
            }
            return true;
        }
        index = 0;
        count = static_cast<int>(fileList.size());
        refresh = State::CreateNewMetaFiles;
        return true;
    }

    case State::CreateNewMetaFiles:
        if (index < count) {
            LoadMetaSaveFromDisk(GetNewMetaSave(MetaSave::State::NeedsUpdating, fileList[static_cast<size_t>(index)]));
            index++;
            return true;
        }
        index = 0;
        count = GetMetaSaveCount();
        // The current build goes to the front before the sort, which then leaves index 0 alone.
        if (current) SetSiblingIndex(*current, 0);
        refresh = State::ProcessAllMetaFiles;
        return true;

    case State::ProcessAllMetaFiles: {
        MetaSave* slot = index < count ? GetMetaSave(index) : nullptr;
        if (!slot) {
            refresh = State::Done;
            return true;
        }
        // The order depends on the write time inside the record, so the sort waits at this slot
        // until its read has ended.
        if (slot->isLoading()) return true;
        // An insertion sort by the slot order, the current build staying first.
        const int margin = current ? 1 : 0;
        if (index > margin) {
            // The slots from margin up to index are already in order. With a current build, 5
            // slots and index 3, the search starts at 1 and is given 5 - 3 = 2, the number of
            // slots from the cursor to the end that are not yet sorted.
            const int at = Veln::Utils::ExtraMathScene::BinarySearchComponent(metaSaveContainer->transform(), *slot,
                                                                              margin, GetMetaSaveCount() - index);
            SetSiblingIndex(*slot, at);
        }
        index++;
        return true;
    }

    case State::Done: return false;
    }
    return false;
}

// True when another step would change nothing until a request completes, so a caller can tell
// waiting from work that is left.
bool SaveSystem::refreshWaiting() const {
    if (refresh == State::ListFiles) return listRequest && !listRequest->IsCompleted();
    if (refresh == State::ProcessAllMetaFiles) {
        const MetaSave* slot = index < count ? GetMetaSave(index) : nullptr;
        return slot && slot->isLoading();
    }
    return false;
}

// --- Reading and writing slots -------------------------------------------------------------------

void SaveSystem::LoadMetaSaveFromDisk(MetaSave& slot) {
    // A read and a write of the same slot exclude each other, since a finished read replaces the
    // record that the write was made from.
    if (slot.isLoading()) {
        engine::Log::Error("MetaSave already loading " + slot.path);
        return;
    }
    if (slot.isSaving()) {
        engine::Log::Error("Trying to load MetaSave that is saving " + slot.path);
        return;
    }
    auto container = Container();
    slot.loadRequest = container ? container->LoadBytes(slot.path)
                                 : std::make_shared<sdk::Internal::NoopAsyncRequestT<Bytes>>(noStorage);
    slot.lastDiskSyncTime = Now();
    // The handler carries the generation rather than trusting the pointer alone, because slot
    // objects are reused for other saves.
    const uint32_t generation = slot.generation;
    std::weak_ptr<bool> living = alive;
    MetaSave* target = &slot;
    WhenDone(slot.loadRequest, [this, living, target, generation] {
        if (living.expired()) return;
        OnRead(*target, generation);
    });
}

void SaveSystem::OnRead(MetaSave& slot, uint32_t generation) {
    if (slot.generation != generation || !slot.loadRequest) return;
    // Taking the request out of the slot ends the loading before the outcome is handled, and a
    // second call for the same read returns at the check above.
    const auto request = std::move(slot.loadRequest);
    std::string why;
    bool read = false;
    if (Succeeded(*request)) {
        // Decoding goes into a separate record, so data that turns out bad halfway does not mix
        // with what the slot holds.
        SaveData record;
        read = DecodeSave(slot.path, request->TakeResult(), record, why);
        if (read) {
            slot.saveData = std::move(record);
            // Sorted by the time the record says it was saved, which travels with the file.
            slot.lastFileWriteTime = slot.saveData.lastWriteTime;
            // Set before MaybeUpdateTexture, which skips a thumbnail loaded later than the record.
            slot.lastSaveDataTime = Now();
            MaybeUpdateTexture(slot);
            ChangeState(slot, MetaSave::State::UpToDate);
        }
    } else {
        why = ErrorOf(*request);
    }
    if (!read) {
        engine::Log::Warning("SaveSystem: the save " + slot.path + " could not be read: " + why);
        slot.saveData = SaveData();
        ChangeState(slot, MetaSave::State::FailedToLoad);
    }
    slot.gameObject().SetActive(slot.shouldBeVisible());
    // Set after a failed read too, which lets DeleteMetaSaveFromDisk accept a slot whose file
    // cannot be decoded.
    slot.existsOnDisk = true;
}

// More than a question: during a refresh it may itself start a read of a slot last synced before
// the refresh began. The answer is taken again after that, since the read may have completed at
// once.
bool SaveSystem::IsMetaSaveLoading(MetaSave& slot) {
    if (slot.isLoading()) return true;
    const bool refreshing = refresh != State::Done;
    // Read again what may have changed on disk since the refresh began, unless the record in
    // memory is the newer one.
    if (refreshing && slot.lastDiskSyncTime < startRefreshTime && slot.existsOnDisk && !slot.unsavedChanges &&
        !slot.isSaving() && !IsNaming(slot)) {
        LoadMetaSaveFromDisk(slot);
        return slot.isLoading();
    }
    return false;
}

// True means that a write or a name search has been started, not that the file is on disk;
// OnWritten learns the outcome later. False leaves the slot as it was.
bool SaveSystem::SaveMetaSaveToDisk(MetaSave& slot, bool setAsLastSave) {
    if (slot.isLoading()) {
        engine::Log::Error("Trying to save MetaSave that is loading " + slot.path);
        return false;
    }
    if (slot.isSaving() || IsNaming(slot)) {
        engine::Log::Error("MetaSave already saving " + slot.path);
        return false;
    }
    if (slot.isBroken()) {
        // Its record is empty: writing it would put an empty build over the file.
        engine::Log::Warning("SaveSystem: the save " + slot.path + " is not written: it could not be read");
        return false;
    }
    if (slot.existsOnDisk || (!slot.path.empty() && slot.path != SaveFiles::noPath)) {
        // A slot with a real path but no file yet is written under that path and counted as a new
        // file.
        Write(slot, !slot.existsOnDisk, setAsLastSave);
    } else {
        StartNaming(slot, setAsLastSave);
    }
    return true;
}

void SaveSystem::Write(MetaSave& slot, bool newFile, bool setAsLastSave) {
    slot.lastDiskSyncTime = Now();
    slot.lastFileWriteTime = UtcTicksNow();
    // The time is put into the record before it is encoded, so the file carries the value that
    // later reads sort by.
    slot.saveData.lastWriteTime = slot.lastFileWriteTime;
    std::vector<uint8_t> bytes = slot.isBin ? EncodeSaveBinary(slot.saveData) : EncodeSaveXml(slot.saveData);
    // This write carries everything the record holds now.
    slot.unsavedChanges = false;
    auto container = Container();
    std::shared_ptr<sdk::IAsyncRequest> request = container
                                                      ? container->SaveBytes(slot.path, std::move(bytes))
                                                      : std::make_shared<sdk::Internal::NoopAsyncRequest>(noStorage);
    slot.saveRequest = request;
    // Raised before WhenDone, whose handler may run at once and lower it again.
    ChangeRequestCount(1);
    const uint32_t generation = slot.generation;
    std::weak_ptr<bool> living = alive;
    MetaSave* target = &slot;
    // Held weakly because the request stores the handler: a strong pointer inside it would make
    // the request keep itself alive.
    std::weak_ptr<sdk::IAsyncRequest> weakRequest = request;
    WhenDone(request, [this, living, target, generation, newFile, setAsLastSave, weakRequest] {
        if (living.expired()) return;
        const auto done = weakRequest.lock();
        OnWritten(*target, generation, newFile, setAsLastSave, done && Succeeded(*done), done ? ErrorOf(*done) : "");
    });
}

void SaveSystem::OnWritten(MetaSave& slot, uint32_t generation, bool newFile, bool setAsLastSave, bool succeeded,
                           const std::string& error) {
    // Lowered before the generation check, because the request has ended whatever became of its
    // slot. Otherwise quitting would wait for a write that is long over.
    ChangeRequestCount(-1);
    if (slot.generation != generation) return;  // the slot went back to the pool meanwhile
    slot.saveRequest.reset();
    if (!succeeded) {
        // Nothing of the slot pretends the build is on disk: it keeps its state and, for the
        // build on screen, the world is marked changed so that the autosave writes it again.
        engine::Log::Error("SaveSystem: could not save " + slot.path + ": " + error);
        slot.unsavedChanges = true;
        slot.lastWriteFailTime = Now();
        if (&slot == current && worldMaster) worldMaster->SetDirty();
        return;
    }
    engine::Log::Info("Saved: " + slot.path);
    slot.lastWriteFailTime = -1.0f;
    // newFile was fixed when the write began, so the total rises once for a new file and not at
    // all when an existing one is written over.
    if (newFile) {
        totalCount++;
        totalCountUpdate.Invoke(totalCount);
    }
    slot.existsOnDisk = true;
    if (slot.shouldBeInPool()) return;  // deleted meanwhile: it stays deleted
    ChangeState(slot, MetaSave::State::UpToDate);
    // The user may have moved to another build while the write ran; only the one still on screen
    // becomes the last save.
    if (setAsLastSave && &slot == current && settings.lastSave != slot.path) {
        settings.lastSave = slot.path;
        SetSettingsDirty();
    }
}

// --- Naming new files ----------------------------------------------------------------------------

bool SaveSystem::IsNaming(const MetaSave& slot) const {
    for (const auto& n : namings) {
        // An entry from the object's earlier use has an older generation and does not count, even
        // though the pointer is the same.
        if (n->slot == &slot && n->generation == slot.generation) return true;
    }
    return false;
}

// Looks at names that slots already hold and at names still being asked about, since the container
// knows nothing of a file that is not yet written.
bool SaveSystem::NameInUse(const std::string& name) const {
    for (int i = 0; i < GetMetaSaveCount(); i++) {
        if (const MetaSave* slot = GetMetaSave(i); slot && slot->path == name) return true;
    }
    for (const auto& n : namings) {
        if (n->candidate == name) return true;
    }
    return false;
}

void SaveSystem::StartNaming(MetaSave& slot, bool setAsLastSave) {
    // Generated names carry the binary extension, and Write chooses its encoder by this flag, so a
    // slot that was XML has to be switched over.
    slot.isBin = true;
    auto naming = std::make_unique<Naming>();
    naming->slot = &slot;
    naming->generation = slot.generation;
    naming->setAsLastSave = setAsLastSave;
    namings.push_back(std::move(naming));
    // The first candidate goes out at once, as a routine's first slice would.
    StepNamings();
}

void SaveSystem::StepNamings() {
    // The loop has no step of its own: an erased entry brings the next one to i, and only entries
    // that stay move it on.
    for (size_t i = 0; i < namings.size();) {
        Naming& n = *namings[i];
        bool finished = false;
        // The slot was deleted or reused while its name was being looked for, so there is nothing
        // left to write.
        if (n.slot->generation != n.generation || n.slot->shouldBeInPool()) {
            finished = true;
        } else if (!n.exists) {
            if (!n.names) n.names = nameSeed ? SlotNameGenerator(nameSeed()) : SlotNameGenerator::FromClock();
            // Two new files named in the same tick start from the same seed: a name another slot
            // holds or is trying is passed over, so that neither write replaces the other.
            n.candidate.clear();
            // With equal seeds two searches produce the same first name; the second finds it in
            // the first one's candidate and goes on to its next.
            std::string candidate = n.names->Next();
            while (NameInUse(candidate)) candidate = n.names->Next();
            n.candidate = std::move(candidate);
            auto container = Container();
            n.exists = container ? container->FileExists(n.candidate)
                                 : std::make_shared<sdk::Internal::NoopAsyncRequestT<bool>>(noStorage);
        } else if (n.exists->IsCompleted()) {
            const bool failed = !Succeeded(*n.exists);
            const bool taken = !failed && n.exists->Result();
            if (failed) {
                engine::Log::Warning("SaveSystem: could not tell whether " + n.candidate + " is free (" +
                                     ErrorOf(*n.exists) + "); using it");
            }
            n.exists.reset();
            // A taken name leaves exists empty, so the next step asks about the generator's
            // following name. A failed question counts as not taken.
            if (!taken) {
                MetaSave& slot = *n.slot;
                slot.path = slot.fileName = n.candidate;
                slot.isBin = true;
                // Copied out because erasing the entry destroys n. The slot is a separate object
                // and stays valid for the write.
                const bool setAsLastSave = n.setAsLastSave;
                // Out of the list first: the write looks at the list to tell whether it is saving.
                namings.erase(namings.begin() + static_cast<std::ptrdiff_t>(i));
                Write(slot, true, setAsLastSave);
                continue;
            }
        }
        if (finished) {
            namings.erase(namings.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        i++;
    }
}

// --- The build on screen -------------------------------------------------------------------------

bool SaveSystem::LoadSave(MetaSave& slot) {
    if (&slot == current) return false;
    if (slot.isBroken() || slot.isLoading()) {
        // An unreadable slot never becomes the build on screen, so no autosave can write an
        // empty build over its file.
        engine::Log::Warning("SaveSystem: the save " + slot.path + " cannot be loaded");
        return false;
    }
    // The old build has to be stored before Load replaces the world it is gathered from. This call
    // also leaves current null, as SetCurrentMetaSave expects.
    MaybeSaveAndUnloadCurrent();
    SetCurrentMetaSave(&slot);
    if (settings.lastSave != slot.path) {
        settings.lastSave = slot.path;
        SetSettingsDirty();
    }
    engine::Log::Info("Loading: " + slot.path);
    if (worldMaster) worldMaster->Load(slot.saveData);
    return true;
}

void SaveSystem::SetCurrentMetaSave(MetaSave* slot) {
    if (current && slot) engine::Log::Error("currentMetaSave is not null");
    current = slot;
}

MetaSave& SaveSystem::GetAndMaybeCreateCurrent() {
    if (!current) current = &GetNewMetaSave(MetaSave::State::NotYetSaved, std::string(SaveFiles::noPath));
    return *current;
}

bool SaveSystem::PopulateSaveData(MetaSave& slot) {
    // The world fills the record in place. The new time marks the slot's texture as older than its
    // record, so MaybeUpdateTexture decodes the picture again.
    if (!worldMaster || !worldMaster->PopulateSaveData(slot.saveData, &slot)) return false;
    slot.lastSaveDataTime = Now();
    return true;
}

bool SaveSystem::MaybeUpdateTexture(MetaSave& slot) {
    // Equal times count as out of date, so a record and a texture stamped in the same frame are
    // decoded once more rather than missed. The result is false only for this early exit; true
    // also covers pictures that were absent or unusable.
    if (slot.lastTextureLoadTime > slot.lastSaveDataTime) return false;
    // Stamped before decoding, so a bad picture is not tried again until the record changes.
    slot.lastTextureLoadTime = Now();
    if (!slot.texture || !slot.saveData.bigJpg || slot.saveData.bigJpg->empty()) return true;
    engine::Image image;
    std::string error;
    if (!engine::DecodeJpeg(*slot.saveData.bigJpg, image, &error)) {
        engine::Log::Warning("SaveSystem: the thumbnail of " + slot.path + " could not be read: " + error);
        return true;
    }
    if (image.width != slot.texture->width() || image.height != slot.texture->height()) {
        engine::Log::Warning("SaveSystem: the thumbnail of " + slot.path + " is " + std::to_string(image.width) + "x" +
                             std::to_string(image.height) + ", not " + std::to_string(slot.texture->width()) + "x" +
                             std::to_string(slot.texture->height()));
        return true;
    }
    // The decoded bytes are viewed as four per pixel without copying: a 512 x 512 picture has
    // 1,048,576 bytes and 262,144 pixels. The size check above makes the span fit the texture.
    const std::span<const glm::u8vec4> pixels(reinterpret_cast<const glm::u8vec4*>(image.pixels.data()),
                                              image.pixels.size() / 4);
    slot.texture->SetPixels32(pixels);
    slot.texture->Apply();
    return true;
}

// True means that the edits are in a record that a write will carry. On false anyChange stays as
// it is, so a later call can try again.
bool SaveSystem::MaybeSaveCurrent() {
    if (!worldMaster || !worldMaster->anyChange) return false;
    // A build half loaded into the graph is not the build: it waits until the load is done.
    if (WorldLoading()) return false;
    MetaSave& slot = GetAndMaybeCreateCurrent();
    if (slot.isLoading() || slot.isBroken()) return false;
    // The record is brought up to date even while an older write runs. That write has its own
    // encoded bytes, so changing the record does not disturb it.
    if (!PopulateSaveData(slot)) return false;
    bool started = true;
    if (slot.isSaving() || IsNaming(slot)) {
        // The write under way carries older edits; this record is written as soon as it is done.
        slot.unsavedChanges = true;
    } else {
        started = SaveMetaSaveToDisk(slot, true);
    }
    MaybeUpdateTexture(slot);
    // Cleared only once a write will carry the edits: otherwise the next autosave tries again.
    if (started) worldMaster->anyChange = false;
    return started;
}

void SaveSystem::MaybeSaveAndUnloadCurrent() {
    const bool saved = MaybeSaveCurrent();
    // Drops a current slot that has no file, no unsaved record, no write and no name search. Any
    // one of these keeps it in the container, because a later step still needs its record.
    if (!saved && current && !current->existsOnDisk && !current->unsavedChanges && !current->isSaving() &&
        !IsNaming(*current)) {
        current->saveData.Clear();
        ChangeState(*current, MetaSave::State::DidNotExistOnDisk);
    }
    current = nullptr;
}

void SaveSystem::OnSaveMenuOpen() {
    if (current || (worldMaster && worldMaster->anyChange)) {
        MetaSave& slot = GetAndMaybeCreateCurrent();
        // Brings the card up to date without writing a file. While the world is loading the record
        // is left alone, since gathering it then would store a half-built graph.
        if (!WorldLoading()) PopulateSaveData(slot);
        MaybeUpdateTexture(slot);
        SetSiblingIndex(slot, 0);
    }
    const int position = current ? 1 : 0;
    // Only the slot right after the current build is put in order again; the rest keep their
    // places. With no other slot to compare it with, it stays where it is.
    MetaSave* next = GetMetaSave(position);
    if (next && position + 1 < GetMetaSaveCount()) {
        SetSiblingIndex(*next, Veln::Utils::ExtraMathScene::BinarySearchComponent(metaSaveContainer->transform(), *next,
                                                                                  position, 0));
    }
}

void SaveSystem::DuplicateSave(MetaSave& old) {
    count++;
    // The copy starts without a path, so saving it goes through the name search and the original's
    // file is not written over.
    MetaSave& slot = GetNewMetaSave(MetaSave::State::NewFromDuplicate, std::string(SaveFiles::noPath));
    slot.saveData.CopyFrom(old.saveData);
    // The copy's share code is the build's too; copying it from the card gives the same build.
    slot.saveData.saveString = old.saveData.saveString;
    slot.lastSaveDataTime = Now();
    if (slot.texture && old.texture) {
        // Copying the pixels gives the new card its picture without decoding the JPEG again.
        slot.texture->SetPixels(old.texture->pixels());
        slot.texture->Apply();
        slot.lastTextureLoadTime = Now();
    }
    if (metaSaveContainer && old.transform().parent() == &metaSaveContainer->transform())
        SetSiblingIndex(slot, old.transform().GetSiblingIndex() + 1);
    // The copy is not the build on screen, so it does not become the last save.
    SaveMetaSaveToDisk(slot, false);
}

// The slot disappears at once and the file later, when the request completes. If the delete fails
// this is only logged, and the next listing that shows the file gives it a new slot.
bool SaveSystem::DeleteMetaSaveFromDisk(MetaSave& slot, bool& wasCurrent) {
    wasCurrent = false;
    if (!slot.existsOnDisk) {
        engine::Log::Error("Trying to delete save that does not exist on disk " + slot.path);
        return false;
    }
    if (&slot == current) {
        current = nullptr;
        if (worldMaster) {
            // The world takes the record while it is still filled; it is cleared further down.
            worldMaster->New(slot.saveData);
            worldMaster->Load(slot.saveData);
        }
        wasCurrent = true;
    }
    auto container = Container();
    std::shared_ptr<sdk::IAsyncRequest> request =
        container ? container->Delete(slot.path) : std::make_shared<sdk::Internal::NoopAsyncRequest>(noStorage);
    ChangeRequestCount(1);
    // The handler gets its own copy of the path, since the slot may be serving another save by the
    // time the delete ends.
    const std::string path = slot.path;
    ChangeState(slot, MetaSave::State::Deleted);
    slot.saveData.Clear();
    std::weak_ptr<bool> living = alive;
    std::weak_ptr<sdk::IAsyncRequest> weakRequest = request;
    WhenDone(request, [this, living, weakRequest, path] {
        if (living.expired()) return;
        const auto done = weakRequest.lock();
        if (done && Succeeded(*done)) {
            totalCount--;
            totalCountUpdate.Invoke(totalCount);
        } else {
            engine::Log::Warning("SaveSystem: could not delete " + path + ": " +
                                 (done ? ErrorOf(*done) : std::string()));
        }
        ChangeRequestCount(-1);
    });
    return true;
}

// --- Settings ------------------------------------------------------------------------------------

void SaveSystem::SetSettingsDirty() {
    const float now = Now();
    // Keeps the time of the first unsaved change apart from the latest one. MaybeSaveSettings
    // counts from the first, so a steady run of changes cannot put the write off: with a margin of
    // 5, changes at 10 and 14 are written once 15 has passed.
    if (!settingsPending) settingsStartChangeTime = now;
    settingsPending = true;
    settingsChangeTime = now;
}

bool SaveSystem::MaybeSaveSettings(float margin) {
    if (!settingsPending) return false;
    const float waited = Now() - settingsStartChangeTime;
    // A margin of zero or less writes at once, which quitting uses.
    if (!(waited > margin || margin <= 0.0f)) return false;
    SaveSettings();
    return true;
}

void SaveSystem::SaveSettings() {
    // Cleared before the write starts, so a change made while it runs is marked again and gets a
    // write of its own.
    settingsPending = false;
    settingsSaveTime = Now();
    if (settingsFileKept) {
        if (!settingsKeptLogged) {
            engine::Log::Warning(
                "SaveSystem: the settings are not saved: the settings file could not be read and is kept");
            settingsKeptLogged = true;
        }
        return;
    }
    auto container = Container();
    std::shared_ptr<sdk::IAsyncRequest> request =
        container ? container->SaveBytes(std::string(SaveFiles::settingsFile), EncodeSettingsXml(settings))
                  : std::make_shared<sdk::Internal::NoopAsyncRequest>(noStorage);
    saveSettingsRequest = request;
    ChangeRequestCount(1);
    std::weak_ptr<bool> living = alive;
    std::weak_ptr<sdk::IAsyncRequest> weakRequest = request;
    WhenDone(request, [this, living, weakRequest] {
        if (living.expired()) return;
        const auto done = weakRequest.lock();
        if (done && Succeeded(*done)) {
            engine::Log::Info("Saved Settings");
        } else {
            engine::Log::Warning("SaveSystem: could not save the settings: " + (done ? ErrorOf(*done) : std::string()));
            // A failed write is queued again, and its waiting time starts over from now.
            SetSettingsDirty();
        }
        // A later save may have put its own request here, and that one must stay until its own
        // handler runs.
        if (saveSettingsRequest == done) saveSettingsRequest.reset();
        ChangeRequestCount(-1);
    });
}

void SaveSystem::MaybeUpdateOldSettings() {
    // Raises version 0 to 1 and queues the write; any other version is left as it is.
    if (settings.version != 0) return;
    settings.version = 1;
    SetSettingsDirty();
}

// --- Every frame and quitting --------------------------------------------------------------------

void SaveSystem::Update() {
    // Name searches come first, so a slot whose name has just been settled is already being
    // written when the retries are looked at.
    StepNamings();
    RetryUnsaved(false);
}

// Writes slots whose record is newer than their file. After a failed write a slot waits
// writeRetryDelay unless now is set; one that only received edits during an earlier write has a
// negative fail time and goes out in the next pass.
void SaveSystem::RetryUnsaved(bool now) {
    const float t = Now();
    for (int i = 0; i < GetMetaSaveCount(); i++) {
        MetaSave* slot = GetMetaSave(i);
        if (!slot || !slot->unsavedChanges || slot->isSaving() || slot->isLoading() || slot->isBroken() ||
            IsNaming(*slot))
            continue;
        // The build on screen with edits pending is written by the autosave, with those edits.
        if (slot == current && worldMaster && worldMaster->anyChange) continue;
        if (!now && slot->lastWriteFailTime >= 0.0f && t - slot->lastWriteFailTime < writeRetryDelay) continue;
        SaveMetaSaveToDisk(*slot, slot == current);
    }
}

// Name searches are counted separately because a slot without a name has no write request yet.
bool SaveSystem::HasPendingWrites() const { return activeRequests > 0 || !namings.empty(); }

// Returns whether anything is still under way. It does not advance name searches itself: Update
// does so while frames run, and FinishWritesNow once they have stopped.
bool SaveSystem::StepQuitSaves() {
    // A new file's name is known only once it is written, and it is the last save: the settings
    // go out again with it.
    if (settingsPending && !settingsFileKept && !(saveSettingsRequest && !saveSettingsRequest->IsCompleted()))
        SaveSettings();
    return HasPendingWrites();
}

// The current build goes first, so its edits are in a record before the retries run. The settings
// follow without delay, and failed writes are repeated without waiting.
void SaveSystem::BeginQuitSaves() {
    MaybeSaveCurrent();
    MaybeSaveSettings(0.0f);
    RetryUnsaved(true);
}

// Yields between checks so that frames go on and Update can step the name searches. Both waits
// share one deadline on the real clock, so time spent on a loading build is taken from the time
// for writes. The callback runs even when the deadline has passed.
engine::Routine SaveSystem::SaveAndQuit(std::function<void()> callback) {
    const double deadline = sdk::RealClock::Seconds() + quitWaitSeconds;
    // Edits made while a build loads are saved once it stands.
    while (worldMaster && worldMaster->anyChange && WorldLoading() && sdk::RealClock::Seconds() < deadline)
        co_yield false;
    BeginQuitSaves();
    while (StepQuitSaves() && sdk::RealClock::Seconds() < deadline) co_yield false;
    if (HasPendingWrites()) {
        engine::Log::Error("SaveSystem: quitting with " +
                           std::to_string(activeRequests + static_cast<int>(namings.size())) +
                           " writes unfinished after " + std::to_string(static_cast<int>(quitWaitSeconds)) + " s");
    }
    if (callback) callback();
}

// Blocks until the writes are done or maxSeconds have passed, and returns false if some are left.
// With no frames running it has to step the name searches and the storage requests itself;
// stepRequests, when set, replaces the platform's update.
bool SaveSystem::FinishWritesNow(double maxSeconds) {
    const double deadline = sdk::RealClock::Seconds() + maxSeconds;
    while (StepQuitSaves() && sdk::RealClock::Seconds() < deadline) {
        StepNamings();
        if (stepRequests) stepRequests();
        else sdk::Platform::Update();
        // A short sleep between rounds keeps the wait from using a whole processor core.
        if (HasPendingWrites()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (HasPendingWrites()) {
        engine::Log::Error("SaveSystem: quitting with " +
                           std::to_string(activeRequests + static_cast<int>(namings.size())) +
                           " writes unfinished after " + std::to_string(maxSeconds) + " s");
        return false;
    }
    return true;
}

void SaveSystem::OnApplicationQuit() {
    // The platform shuts down after this and drops what is still queued: everything is written
    // now, the frames having stopped.
    BeginQuitSaves();
    FinishWritesNow(quitWaitSeconds);
    // A failed write is no longer pending, so FinishWritesNow can succeed while a slot still holds
    // unsaved edits; this pass reports those.
    for (int i = 0; i < GetMetaSaveCount(); i++) {
        if (const MetaSave* slot = GetMetaSave(i); slot && slot->unsavedChanges)
            engine::Log::Error("SaveSystem: the build of " + slot->path + " could not be written before quitting");
    }
}

}  // namespace Kestrow
